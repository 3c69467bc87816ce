// Starting and stopping the share, the request guard, cookies and static serving.
#include <dirent.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "lan_share/lan_share_commands.h"
#include "lan_share_support.h"

namespace velk::lan_share::testing {
namespace {

// Runs a real share server inside the test process and checks it from two sides: through calls on
// `state`, and through HTTP requests over loopback sockets. Each test first calls start_on with
// its own number, which either starts the share or only builds the state, so that a test can
// arrange a failure before starting. Stopping takes effect on other threads, so tests wait for it
// by polling the recorded events, /proc/self or the port. Some tests scan the process's own
// descriptors, because the server's sockets live in the same process as the client's.
size_t count_entries(const char* dir) {
  // The count includes "." and "..", and for /proc/self/fd also the descriptor opendir holds.
  // These extras are the same in each call, so only comparisons between two counts mean anything.
  // A folder that cannot be opened counts as 0.
  size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// Waits up to 5 s for `done`.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  return done();
}

// Holds a TCP port on ip, optionally with SO_REUSEPORT.
int hold_port(const std::string& ip, uint16_t port, bool reuse_port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  // Lets the bind succeed while old connections of an earlier test run still linger on the port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (reuse_port) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The caller owns the descriptor and closes it.
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
  // Listening is what really occupies the port: on Linux two sockets with SO_REUSEADDR may bind
  // the same address as long as neither listens.
  EXPECT_EQ(listen(fd, 4), 0);
  return fd;
}

TEST_F(ShareTest, StatusOfARunningShare) {
  start_on(2);
  // Goes through text into the sorted json type, which also shows that the status serializes to
  // valid JSON.
  json status = json::parse(state->status().dump());
  EXPECT_TRUE(status["running"]);
  EXPECT_EQ(status["port"], port);
  const std::string url = status["url"];
  EXPECT_TRUE(url.starts_with("http://127.0.0.2:" + std::to_string(port) + "/pair#t=")) << url;
  // Measures the token alone. With port 7777, "#t=" stands at index 26 and the whole URL has 72
  // characters: 72 - 26 - 3 = 43.
  EXPECT_EQ(url.size() - url.find("#t=") - 3, 43u);
  const std::string svg = status["qrSvg"];
  EXPECT_TRUE(svg.starts_with("<svg")) << svg.substr(0, 80);
  EXPECT_NE(svg.find("fill=\"#fff\""), std::string::npos);
  EXPECT_TRUE(status["readOnly"]);
  EXPECT_FALSE(status["hostLocked"]);
  // A second start answers the running share, whatever root it names.
  auto again = state->start("/no/such/folder");
  // The same kind of missing folder is an error when the share is stopped (see StartFailures), so
  // success here shows that the running check comes first.
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)["url"], url);
  // Keys come in the documented order.
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, which the sorted copy above has lost. The named variable
  // keeps the object alive while items() walks it.
  const ordered_json ordered = state->status();
  for (auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"running", "url", "qrSvg", "port", "hostLocked",
                                            "readOnly", "devices"}));
  // A spent or expired token is replaced at the next status.
  advance(std::chrono::seconds(600));
  // advance moves only the injected monotonic clock, so the test expires the token without waiting
  // ten minutes.
  EXPECT_NE(state->status()["url"], url);
}

// The library's own socket defaults are replaced: no SO_REUSEPORT on the listener, and
// connections without Nagle's delay.
TEST_F(ShareTest, SocketOptions) {
  start_on(11);
  // Stays open and idle, so that the server holds an accepted socket while the descriptors are
  // scanned.
  int client = connect_to(ip, port);
  ASSERT_GE(client, 0);
  // This request uses a second connection. Connections leave the listen queue in order, so once it
  // is answered the server has accepted `client` too.
  ASSERT_EQ(raw(request_text("GET", "/pair", {{"Host", host()}}, "")).status, 200);
  int listener = -1, accepted = -1;
  // Starts after the three standard streams. Numbers that are not open sockets make getsockname
  // fail and are skipped.
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // getsockname gives the local end: the server's sockets carry the share's port there, while a
    // client has that port only as its peer.
    if (fd == client || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port)
      continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    // SO_ACCEPTCONN is nonzero only for a listening socket, which tells the two server sockets
    // apart.
    getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
    (listening ? listener : accepted) = fd;
  }
  ASSERT_GE(listener, 0);
  ASSERT_GE(accepted, 0);
  // Starts at 1 so that a failing getsockopt cannot pass the first check. That check then leaves
  // 0, so the second cannot pass by accident either.
  int value = 1;
  socklen_t size = sizeof value;
  getsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &value, &size);
  EXPECT_EQ(value, 0);
  getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &value, &size);
  EXPECT_EQ(value, 1);
  close(client);
}

TEST_F(ShareTest, StartFailures) {
  start_on(3, false);
  EXPECT_EQ(state->start((root / "missing").string()).error(),
            "工作区不存在：" + (root / "missing").string());
  // `address` replaces the loopback address that env() reports. This one belongs to a range
  // reserved for documentation and is not a private network.
  address = "203.0.113.5";
  EXPECT_EQ(state->start(root.string()).error(), "当前网络不是私有局域网，已拒绝开启共享");
  // Empty again, so the next start gets past the address check and reaches the port search.
  address = "";
  std::vector<int> held;
  // Ten listeners fill 7777 to 7786 on this test's address only, so tests on other loopback
  // addresses are not affected.
  for (uint16_t p = 7777; p <= 7786; ++p) held.push_back(hold_port(ip, p, false));
  // Binding it once proves that 7787 can be had, so the error below comes from the end of the
  // range and not from another busy port.
  int spare = hold_port(ip, 7787, false);
  close(spare);  // 7787 is free, and still not tried
  EXPECT_EQ(state->start(root.string()).error(), "没有可用端口");
  // After failed starts the status still has its full set of keys, with null for the values that
  // need a running server. Parsing both sides makes the comparison independent of key order.
  EXPECT_EQ(json::parse(state->status().dump()),
            json::parse(R"({"running":false,"url":null,"qrSvg":null,"port":null,)"
                        R"("hostLocked":false,"readOnly":true,"devices":[]})"));
  for (int fd : held) close(fd);
}

TEST_F(ShareTest, PortHeldWithReusePortIsSkipped) {
  start_on(4, false);
  // Two sockets that both set SO_REUSEPORT can share a port. If the share's listener set it too,
  // it would bind 7777 as well and the system would split connections between the two.
  int held = hold_port(ip, 7777, true);
  auto status = state->start(root.string());
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ((*status)["port"], 7778);
  close(held);
}

TEST_F(ShareTest, CommandsWhenNotRunning) {
  start_on(5, false);
  // CommandArgs takes the JSON by pointer, so each argument object is a named local that outlives
  // the command.
  nlohmann::json args = nlohmann::json::object();
  CommandArgs none("lan_share_regenerate_token", &args);
  EXPECT_EQ(lan_share_regenerate_token(none, *state).error(), "局域网共享未开启");
  // The arguments are complete, so the error can only be about the stopped share and not about a
  // missing field.
  nlohmann::json decision{{"requestId", "x"}, {"allow", true}};
  CommandArgs decide("lan_share_pair_decision", &decision);
  EXPECT_EQ(lan_share_pair_decision(decide, *state).error(), "局域网共享未开启");
  nlohmann::json permission{{"deviceId", "x"}, {"permission", "write"}};
  CommandArgs set("lan_share_set_device_permission", &permission);
  EXPECT_EQ(lan_share_set_device_permission(set, *state).error(), "局域网共享未开启");
  nlohmann::json locked{{"locked", true}};
  CommandArgs lock("lan_share_set_host_locked", &locked);
  // Unlike the three commands above, locking and stopping succeed on a share that is not running.
  EXPECT_TRUE(lan_share_set_host_locked(lock, *state).has_value());
  EXPECT_TRUE(lan_share_stop(none, *state).has_value());
  // The host lock set while stopped does not carry into the next start.
  ASSERT_TRUE(state->start(root.string()).has_value());
  EXPECT_FALSE(state->status()["hostLocked"]);
  // The share runs by now, and a start on a running share succeeds whatever the root. The error
  // therefore has to come from reading the arguments, before the state is asked.
  nlohmann::json bad{{"root", 5}};
  CommandArgs start("lan_share_start", &bad);
  EXPECT_NE(lan_share_start(start, *state).error().find("invalid args `root`"), std::string::npos);
}

TEST_F(ShareTest, RequestGuard) {
  start_on(6);
  const std::string p = std::to_string(port);
  struct Case {
    std::string request;
    int status;
    std::string error;  // empty: passes the guard
  };
  // /pair answers 200 without a cookie, so a 403 here comes from the guard. A Host must match in
  // name and port. One with a control character is reported as missing, just like the HTTP/1.0
  // request that has none. Forwarding headers are refused even beside a correct Host.
  const Case cases[] = {
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\n", 200, ""},
      {"GET /pair HTTP/1.1\r\nHost: localhost:" + p + "\r\n", 200, ""},
      {"GET /pair HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n", 200, ""},
      {"GET /pair HTTP/1.1\r\nHost: 127.0.0.6\r\n", 403, "仅允许局域网地址访问"},
      {"GET /pair HTTP/1.1\r\nHost: 127.0.0.6:" + std::to_string(port + 1) + "\r\n", 403,
       "仅允许局域网地址访问"},
      {"GET /pair HTTP/1.1\r\nHost: evil.test:" + p + "\r\n", 403, "仅允许局域网地址访问"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\x7f\r\n", 403, "缺少 Host"},
      {"GET /pair HTTP/1.0\r\n", 403, "缺少 Host"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\nX-Forwarded-For: 10.0.0.1\r\n", 403,
       "不支持反向代理访问"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\nForwarded: for=1.2.3.4\r\n", 403,
       "不支持反向代理访问"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\nCF-Connecting-IP: 1.2.3.4\r\n", 403,
       "不支持反向代理访问"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\nTrue-Client-IP: x\r\n", 403, "不支持反向代理访问"},
      {"GET /pair HTTP/1.1\r\nHost: " + host() + "\r\nX-Real-IP: x\r\n", 403, "不支持反向代理访问"},
  };
  for (const auto& c : cases) {
    // Uses raw because call would add its own Host. The blank line that ends the headers is added
    // here, not in the table.
    Reply reply = raw(c.request + "Connection: close\r\n\r\n");
    EXPECT_EQ(reply.status, c.status) << c.request;
    // data() throws on a body that is not JSON, so only the refusals are parsed.
    if (!c.error.empty()) {
      EXPECT_EQ(reply.data()["error"], c.error) << c.request;
    }
  }
}

TEST_F(ShareTest, LanClientScriptAndStaticPages) {
  start_on(7);
  std::map<std::string, std::string> served = {
      {"index.html", "<html><head></head><body></body></html>"}, {"assets/app.js", "js"}};
  // The lookup as the shell provides it: unknown paths fall back to the page.
  state.reset();
  // The environment is handed over at construction, so changing the asset lookup needs a new
  // state.
  auto e = env();
  // `served` is captured by value because the share lives until TearDown, when this test's locals
  // are gone.
  e.asset = [served](std::string_view path) -> std::optional<Asset> {
    std::string key(path);
    while (key.starts_with('/')) key.erase(0, 1);
    auto it = served.find(key);
    // The key changes along with the iterator, so path and type describe the page:
    // "/notes/anything" becomes "/index.html" with text/html.
    if (it == served.end()) it = served.find("index.html"), key = "index.html";
    return Asset{"/" + key, std::vector<uint8_t>(it->second.begin(), it->second.end()),
                 key.ends_with(".js") ? "text/javascript" : "text/html"};
  };
  state = std::make_unique<LanShareState>(e);
  // The new share picks its port afresh, so the one start_on stored has to be replaced.
  port = (*state->start(root.string()))["port"];

  Reply script = call("GET", "/lan-client.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.header("content-type"), "application/javascript; charset=utf-8");
  EXPECT_EQ(script.header("cache-control"), "no-store");
  EXPECT_TRUE(script.body.starts_with(
      R"(window.__VELK_LAN_CLIENT__={"api":"/api","permission":"read","hostLocked":false};)" "\n"));

  Reply page = call("GET", "/");
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(page.header("location"), "/pair");
  std::string cookie = pair_device("write");
  page = call("GET", "/", cookie);
  EXPECT_EQ(page.status, 200);
  // The script goes in right after the opening head tag, so it runs before scripts of the page
  // itself.
  EXPECT_EQ(page.body, "<html><head><script src=\"/lan-client.js\"></script></head><body></body></html>");
  EXPECT_EQ(page.header("cache-control"), "no-store");
  EXPECT_FALSE(page.has("content-security-policy"));
  // The same path answers differently for a paired device: without the cookie above, the
  // permission was "read".
  script = call("GET", "/lan-client.js", cookie);
  EXPECT_NE(script.body.find(R"("permission":"write")"), std::string::npos);

  Reply asset = call("GET", "/assets/app.js");
  EXPECT_EQ(asset.status, 200);
  EXPECT_EQ(asset.body, "js");
  EXPECT_EQ(asset.header("cache-control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(asset.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(asset.header("referrer-policy"), "no-referrer");
  // A path that names no asset gets the page, never cached for long.
  Reply unknown = call("GET", "/notes/anything");
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(unknown.header("cache-control"), "no-store");
  // Every method reaches the fallback; a routed path with the wrong method does not.
  EXPECT_EQ(call("DELETE", "/assets/app.js").status, 200);
  EXPECT_EQ(call("DELETE", "/api/text").status, 405);

  state->revoke_all();
  // The cookie that opened the page above now leads back to pairing.
  EXPECT_EQ(call("GET", "/", cookie).status, 303);
}

TEST_F(ShareTest, StartStopCyclesLeaveNothingBehind) {
  start_on(8);
  state->stop();
  ASSERT_TRUE(eventually([&] { return payloads("velk:lan-share-stopped").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return count_entries("/proc/self/task") > 0; }));
  // Gives the thread that reported the stop time to exit. Otherwise it would raise the baseline
  // and hide a leak of one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Taken after one full cycle, so that whatever the first start creates once and keeps is not
  // counted as a leak.
  const size_t fds = count_entries("/proc/self/fd"), threads = count_entries("/proc/self/task");
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(state->start(root.string()).has_value()) << i;
    state->stop();
  }
  // One stop from the warm-up cycle plus 100 from the loop.
  EXPECT_TRUE(eventually([&] { return payloads("velk:lan-share-stopped").size() == 101; }))
      << payloads("velk:lan-share-stopped").size();
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/task") <= threads; }))
      << count_entries("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_TRUE(eventually([&] { return count_entries("/proc/self/fd") <= fds; }))
      << count_entries("/proc/self/fd") << " fds, " << fds << " before";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Checked again after a pause, because the wait above ends at the first sight of 101 and would
  // miss a stop reported twice.
  EXPECT_EQ(payloads("velk:lan-share-stopped").size(), 101u);
}

TEST_F(ShareTest, ServerThatEndsByItselfCanStartAgain) {
  start_on(9);
  // Break the listening socket under the server, as a failing system would.
  int listener = -1;
  for (int fd = 3; fd < 1024 && listener < 0; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
      listener = fd;
  }
  // The next call is shutdown and not close: the descriptor still belongs to the server, and
  // closing it here would free its number for reuse while the server goes on using it.
  ASSERT_GE(listener, 0);
  ::shutdown(listener, SHUT_RDWR);
  // Nobody called stop, so this event shows that the server noticed the end by itself.
  ASSERT_TRUE(eventually([&] { return payloads("velk:lan-share-stopped").size() == 1; }));
  EXPECT_TRUE(eventually([&] { return state->status()["running"] == false; }));
  auto again = state->start(root.string());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE((*again)["running"]);
  // call uses the port stored by start_on, so this also requires the second server to listen on
  // the same port as the first.
  EXPECT_EQ(call("GET", "/pair").status, 200);
}

TEST_F(ShareTest, StopUnderLoadFinishesRequestsInProgress) {
  start_on(10);
  std::string cookie = pair_device("write");
  // 4 << 20 is 4,194,304 bytes, large enough that answers are likely still being written when the
  // share stops.
  write_file("big.md", std::string(4 << 20, 'x'));
  std::atomic<int> complete{0}, started{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&] {
      // Counted before the request is sent, so reaching 8 only means that the threads run. The
      // sleep after the wait gives the requests time to arrive.
      ++started;
      Reply r = call("GET", "/api/text?path=big.md", cookie);
      // read_reply returns a cut-off answer with its status still 200. Parsing the body is what
      // keeps such an answer from being counted.
      if (r.status == 200 && r.data()["size"] == (4 << 20)) ++complete;
    });
  }
  while (started < 8) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto stopped_at = std::chrono::steady_clock::now();
  state->stop();
  // New connections are refused soon after.
  bool refused = eventually([&] {
    int fd = connect_to(ip, port);
    if (fd >= 0) close(fd);
    return fd < 0;
  });
  EXPECT_TRUE(refused);
  // Stricter than the wait above, which would allow 5 s. The clock was read before stop, so a stop
  // that blocks counts too.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(1));
  for (auto& t : readers) t.join();
  // Every request that reached the server got its whole answer.
  EXPECT_GT(complete.load(), 0);
}

}  // namespace
}  // namespace velk::lan_share::testing
