// The guarded HTTP client against a small server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config/url_scopes.h"
#include "net/guarded_fetch.h"

namespace {

using velk::net::FetchRequest;
using velk::net::IpAddress;
using velk::net::Url;

// Runs a real HTTP server on its own thread, on a port the system picks, so several can live in
// one test. Handlers run on the server's threads. The hit counter is atomic for that reason, while
// host_seen_ is a plain string to be read after the fetch has returned.
class LoopbackServer {
 public:
  LoopbackServer() {
    server_.set_tcp_nodelay(true);
    // Counts the visit and keeps the Host header, so a test can tell whether a request arrived and
    // under which name.
    server_.Get("/hello", [this](const httplib::Request& request, httplib::Response& response) {
      ++hits_;
      host_seen_ = request.get_header_value("Host");
      response.set_content("hello", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.method + ":" + request.body, "text/plain");
    });
    // Each step redirects to the next lower number, and 0 answers "end". Thus /chain/2 leads to
    // /chain/1 and /chain/0: two redirects, three requests.
    server_.Get(R"(/chain/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
      int n = std::stoi(request.matches[1]);
      ++hits_;
      if (n == 0) return response.set_content("end", "text/plain");
      response.status = 302;
      response.set_header("Location", "/chain/" + std::to_string(n - 1));
    });
    // Sends the client to another port, which makes it another origin. The port is read when the
    // request comes in, so set_other_port must be called first.
    server_.Get("/elsewhere", [this](const httplib::Request&, httplib::Response& response) {
      response.status = 301;
      response.set_header("Location", "http://127.0.0.1:" + std::to_string(other_port_) + "/hello");
    });
    server_.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "file:///etc/passwd");
    });
    // The target /hello is registered for GET alone, so a client that repeated the POST there
    // would not receive "hello".
    server_.Post("/see-other", [](const httplib::Request&, httplib::Response& response) {
      response.status = 303;
      response.set_header("Location", "/hello");
    });
    // The body is 1 << 20 = 1048576 bytes, a size the cap test relies on.
    server_.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    // The provider never marks the body as done. It goes on sending 64 KiB chunks until a write
    // fails because the client has gone.
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string chunk(64 * 1024, 'y');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    server_.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "session=abc; Path=/");
      response.set_content("ok", "text/plain");
    });
    // Returns the Cookie header as the body, so a test can read what the client sent.
    server_.Get("/cookie", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.get_header_value("Cookie"), "text/plain");
    });
    // Binding here and not in the thread means port_ is known before the constructor returns, so
    // base() can be used at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop that comes before the server runs would be missed, and the join would hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    // listen_after_bind() returns after the stop, so a join placed first would wait forever.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_other_port(int port) { other_port_ = port; }
  int hits() const { return hits_; }
  std::string host_seen() const { return host_seen_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  int other_port_ = 0;
  std::atomic<int> hits_{0};
  std::string host_seen_;
};

Url url_of(const std::string& text) {
  auto url = velk::net::parse_url(text);
  EXPECT_TRUE(url) << text;
  return *url;
}

// The scope the page's requests use, with the test server's origin added.
velk::config::UrlScope scope_with(const std::string& origin) {
  velk::config::UrlScope scope;
  scope.allow = velk::config::http_origin_patterns();
  // The trailing star admits any path on this one host and port. The port differs from run to run,
  // so it cannot be on a fixed list.
  scope.allow.push_back(origin + "/*");
  return scope;
}

FetchRequest request_for(const std::string& url, const velk::config::UrlScope& scope) {
  FetchRequest request;
  request.url = url_of(url);
  // The scope is captured by value because callers pass a temporary that is gone by the time the
  // rule runs. The rule is also applied to redirect targets, as the redirect test shows.
  request.url_rule = [scope](const Url& u) { return velk::config::check_http_scope(scope, u); };
  return request;
}

}  // namespace

// No address rule is set here. A literal loopback address on the scope is reached, whereas a
// listed name that merely resolves to loopback is refused in a later test.
TEST(GuardedFetch, FetchesFromAListedLoopbackOrigin) {
  LoopbackServer server;
  auto response = velk::net::guarded_fetch(request_for(server.base() + "/hello", scope_with(server.base())));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "hello");
  EXPECT_EQ(response->url.href(), server.base() + "/hello");
}

TEST(GuardedFetch, PostsItsBodyAndFollows303AsGet) {
  LoopbackServer server;
  auto request = request_for(server.base() + "/echo", scope_with(server.base()));
  request.method = "POST";
  request.body = {'a', 'b'};
  auto echo = velk::net::guarded_fetch(request);
  ASSERT_TRUE(echo) << echo.error();
  EXPECT_EQ(std::string(echo->body.begin(), echo->body.end()), "POST:ab");
  // The request still has the method POST and the body "ab". Receiving "hello" from a GET route
  // shows that the client switched methods for the second hop.
  request.url = url_of(server.base() + "/see-other");
  auto other = velk::net::guarded_fetch(request);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(std::string(other->body.begin(), other->body.end()), "hello");
}

TEST(GuardedFetch, RedirectsAreCountedAndRechecked) {
  LoopbackServer server;
  LoopbackServer unlisted;
  // Must come before the fetch of /elsewhere, since the port in that redirect is 0 until it is
  // set.
  server.set_other_port(unlisted.port());
  auto scope = scope_with(server.base());

  // /chain/10 takes ten redirects to reach /chain/0, which the default limit still admits.
  // /chain/11 would need an eleventh and fails.
  auto ten = velk::net::guarded_fetch(request_for(server.base() + "/chain/10", scope));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(std::string(ten->body.begin(), ten->body.end()), "end");
  // The response reports the address of the last hop, not the one that was asked for.
  EXPECT_EQ(ten->url.path, "/chain/0");

  auto eleven = velk::net::guarded_fetch(request_for(server.base() + "/chain/11", scope));
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().find("too many redirects"), std::string::npos) << eleven.error();

  auto off = request_for(server.base() + "/chain/3", scope);
  // A limit of zero means that redirects are not followed: the 302 itself is the result, not a
  // "too many redirects" error.
  off.max_redirects = 0;
  auto redirect = velk::net::guarded_fetch(off);
  ASSERT_TRUE(redirect) << redirect.error();
  EXPECT_EQ(redirect->status, 302);

  auto away = velk::net::guarded_fetch(request_for(server.base() + "/elsewhere", scope));
  ASSERT_FALSE(away);
  EXPECT_NE(away.error().find("url not allowed on the configured scope: " + unlisted.base() + "/hello"),
            std::string::npos)
      << away.error();
  // The redirect target is checked before a connection is made, so the unlisted server sees no
  // request at all.
  EXPECT_EQ(unlisted.hits(), 0);

  auto file = velk::net::guarded_fetch(request_for(server.base() + "/to-file", scope));
  ASSERT_FALSE(file);
  // The refusal names the scheme and not the scope, so the scheme is judged before the list of
  // patterns.
  EXPECT_NE(file.error().find("scheme file not supported"), std::string::npos) << file.error();
}

TEST(GuardedFetch, StopsReadingAtTheSizeCap) {
  LoopbackServer server;
  auto scope = scope_with(server.base());
  auto request = request_for(server.base() + "/big", scope);
  // The cap is far below the 1048576 bytes of /big, and going over it gives an error rather than a
  // shortened body.
  request.max_body_bytes = 1000;
  auto big = velk::net::guarded_fetch(request);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "response body exceeds the limit of 1000 bytes");
  // Exactly the size of the body: the cap is inclusive.
  request.max_body_bytes = 1 << 20;
  EXPECT_TRUE(velk::net::guarded_fetch(request));
  // A body that never ends is cut off too.
  request = request_for(server.base() + "/endless", scope);
  // A chunked body announces no length, so the bytes must be counted as they arrive. The cap of
  // 4194304 bytes equals 64 chunks of 65536, and the next one exceeds it.
  request.max_body_bytes = 4 << 20;
  auto endless = velk::net::guarded_fetch(request);
  ASSERT_FALSE(endless);
  EXPECT_NE(endless.error().find("exceeds the limit"), std::string::npos);
}

TEST(GuardedFetch, NamesResolvingToPrivateAddressesAreRefusedAndAddressesPinned) {
  LoopbackServer server;
  // The name is answered by the resolver set below, so the test needs no DNS. The port is the real
  // server's.
  std::string origin = "http://listed.test:" + std::to_string(server.port());
  auto request = request_for(origin + "/hello", scope_with(origin));
  int resolutions = 0;
  request.resolver = [&](const std::string& host) -> std::expected<std::vector<IpAddress>, std::string> {
    ++resolutions;
    EXPECT_EQ(host, "listed.test");
    return std::vector<IpAddress>{*velk::net::parse_ip_address("::ffff:127.0.0.1")};
  };
  // A listed name that resolves to a loopback address (IPv4-mapped here) is refused.
  auto refused = velk::net::guarded_fetch(request);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "address 127.0.0.1 of listed.test is not allowed for outside requests");
  EXPECT_EQ(server.hits(), 0);
  // With a rule that admits it, the connection goes to the resolved address, once resolved.
  request.address_rule = [](const Url&, const IpAddress&) { return true; };
  // The refused attempt also called the resolver, so the count has to start again for the next
  // check.
  resolutions = 0;
  auto pinned = velk::net::guarded_fetch(request);
  ASSERT_TRUE(pinned) << pinned.error();
  // A single lookup means that the address that was checked is also the one connected to. A second
  // lookup could return a different address.
  EXPECT_EQ(resolutions, 1);
  // The connection goes to an IP address, but the Host header keeps the name and port from the
  // URL.
  EXPECT_EQ(server.host_seen(), "listed.test:" + std::to_string(server.port()));
}

TEST(GuardedFetch, CancelledRequestsStop) {
  LoopbackServer server;
  auto request = request_for(server.base() + "/endless", scope_with(server.base()));
  // The cap of 2^40 bytes is out of reach, so cancelling is what ends the fetch. The cast matters
  // because a 32-bit int cannot be shifted by 40.
  request.max_body_bytes = size_t(1) << 40;
  request.cancelled = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own shared pointer to the flag. The delay gives the fetch time to start
  // on the endless body.
  std::thread canceller([flag = request.cancelled] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flag->store(true);
  });
  auto result = velk::net::guarded_fetch(request);
  // Joined before the first ASSERT, because an early return would destroy a thread that is still
  // joinable, and that ends the process.
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "request cancelled");
}

TEST(GuardedFetch, CookiesPersistInTheJarFile) {
  LoopbackServer server;
  // The process id keeps the directories of test runs going on at the same time apart.
  auto dir = std::filesystem::temp_directory_path() / ("velk-jar-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string file = (dir / ".cookies").string();
  auto scope = scope_with(server.base());
  {
    // This jar lives in a block of its own, so the file is what carries the cookie over to the
    // second jar.
    velk::net::CookieJar jar(file);
    auto request = request_for(server.base() + "/set-cookie", scope);
    request.cookies = &jar;
    ASSERT_TRUE(velk::net::guarded_fetch(request));
    jar.save();
  }
  // Masking with all and comparing for equality demands exactly owner read and write, mode 0600. A
  // cookie may be a login, so other users must not be able to read the file.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  velk::net::CookieJar reloaded(file);
  auto request = request_for(server.base() + "/cookie", scope);
  request.cookies = &reloaded;
  auto answer = velk::net::guarded_fetch(request);
  ASSERT_TRUE(answer) << answer.error();
  // The name and value are sent back. "Path=/" is an instruction to the client, and it makes the
  // cookie apply to /cookie as well.
  EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "session=abc");
  std::filesystem::remove_all(dir);
}

#include "framework/page_http.h"

// Follows requests through create, send and read_body. Create validates and hands out an id, send
// does the transfer, and read_body gives up the body.
TEST(PageHttp, TestOriginSettingAndTheRequestLifecycle) {
  LoopbackServer server;
  std::optional<int> ids[] = {2, 7};
  // The extra origin is a process-wide setting that is read when scopes are merged. The merged
  // scope keeps the pattern after the reset, which is why /chain/2 is still admitted further down.
  velk::config::set_test_http_origin(server.base() + "/*");
  auto scope = velk::config::merge_scopes(ids);
  velk::config::set_test_http_origin(std::nullopt);
  EXPECT_EQ(velk::config::merge_scopes(ids).allow.size(), 26u);  // the setting is gone again
  std::optional<int> opener[] = {1};
  velk::config::set_test_http_origin(server.base() + "/*");
  // The size equals that of the shipped opener list, even while the extra origin is set.
  EXPECT_EQ(velk::config::merge_scopes(opener).allow.size(), 16u);  // never on the opener's list
  velk::config::set_test_http_origin(std::nullopt);

  velk::framework::PageHttp http("");
  velk::framework::PageRequest request;
  request.url = server.base() + "/chain/2";
  auto id = http.create(scope, request);
  ASSERT_TRUE(id) << id.error();
  auto response = http.send(*id);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->url, server.base() + "/chain/0");
  EXPECT_EQ(http.send(*id).value().status, 200);  // answered from the kept response, not sent again
  auto body = http.read_body(*id);
  ASSERT_TRUE(body);
  EXPECT_EQ(std::string(body->begin(), body->end()), "end");
  // Reading the body uses up the id, so a second read is refused.
  EXPECT_EQ(http.read_body(*id).error(), "invalid response id " + std::to_string(*id));

  request.url = server.base() + "/chain/11";
  // Create succeeds because the first address is in scope. The redirect limit can show itself only
  // during send.
  auto eleven = http.create(scope, request);
  ASSERT_TRUE(eleven);
  auto failed = http.send(*eleven);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("too many redirects"), std::string::npos);

  request.url = "http://127.0.0.1:1/x";
  // An address outside the scope is refused on create, before anything is sent.
  EXPECT_EQ(http.create(scope, request).error(), "url not allowed on the configured scope: http://127.0.0.1:1/x");
  request.url = server.base() + "/hello";
  // A space ends the method in an HTTP request line, so a method that contains one must not get
  // that far.
  request.method = "GE T";
  EXPECT_FALSE(http.create(scope, request));
  request.method = "GET";
  // The line break in the value would end this header and start a second one, "Injected: 1".
  request.headers = {{"X-Bad", "a\r\nInjected: 1"}};
  EXPECT_FALSE(http.create(scope, request));

  // The bad header has to go, or the next create would fail because of it and not because of its
  // address.
  request.headers.clear();
  // A data address is accepted although no pattern in the scope covers it. Its base64 text stands
  // for the two bytes "hi".
  request.url = "data:text/plain;base64,aGk=";
  auto data = http.create(scope, request);
  ASSERT_TRUE(data);
  int hits = server.hits();  // nothing reaches the network for a data address
  auto answered = http.send(*data);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(http.read_body(*data).value(), (std::vector<uint8_t>{'h', 'i'}));
  EXPECT_EQ(server.hits(), hits);

  request.url = server.base() + "/hello";
  auto cancelled = http.create(scope, request);
  ASSERT_TRUE(cancelled);
  // Cancelling before the send is remembered, so the later send fails instead of starting the
  // request.
  http.cancel(*cancelled);
  EXPECT_FALSE(http.send(*cancelled));
}

// ---- Stalled servers ----------------------------------------------------------------------

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>

namespace {

// A listening socket on 127.0.0.1 with a port the system chose (written to `port`).
int listen_on_loopback(int& port) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so sin_port is 0, which asks the system for a free port. getsockname then
  // tells which one it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 64);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The port is held in network byte order and has to be converted before it goes into a URL.
  port = ntohs(address.sin_port);
  return listener;
}

// Accepts connections on 127.0.0.1 and then stalls: it never answers, or it sends the first
// byte of a response and nothing more. Connections stay open until it is destroyed.
class StalledServer {
 public:
  explicit StalledServer(std::string first_bytes = "") : first_bytes_(std::move(first_bytes)) {
    // The socket is already listening before the thread starts, so base() works as soon as the
    // constructor returns.
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~StalledServer() {
    // The thread may still be adding descriptors until it is joined. Closing comes after that, and
    // then needs no lock.
    stop_ = true;
    thread_.join();
    for (int fd : connections_) ::close(fd);
    ::close(listener_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() {
    // The server thread appends to the list while a test asks for its size.
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
  }
  // Waits until `count` connections were accepted (or a few seconds went by).
  bool wait_for(int count) {
    // At most 500 rounds of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && accepted() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return accepted() >= count;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      // The 20 ms limit lets the loop look at stop_ again. A bare accept would block for good once
      // no more clients come.
      if (::poll(&ready, 1, 20) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // Written before the connection is recorded, so a connection that accepted() counts has had
      // its first bytes sent.
      if (!first_bytes_.empty()) (void)::write(fd, first_bytes_.data(), first_bytes_.size());
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
    }
  }
  std::string first_bytes_;
  int listener_ = -1;
  int port_ = 0;
  // Started in the constructor's body, when the members declared after it already exist.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
};

}  // namespace

TEST(GuardedFetch, StalledServersEndWithATimeOut) {
  struct Case {
    const char* name;
    std::string first_bytes;
  };
  // The cases stall at three stages: before any reply, inside the status line, and in the body.
  // The last one promises 100 bytes and sends 2.
  const Case cases[] = {{"never answers", ""}, {"answers one byte, then stalls", "H"},
                        {"sends its headers, then stalls in the body",
                         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab"}};
  for (const auto& c : cases) {
    StalledServer server(c.first_bytes);
    auto request = request_for(server.base() + "/slow", scope_with(server.base()));
    // A short idle limit keeps the three cases quick.
    request.idle_timeout_ms = 200;
    auto result = velk::net::guarded_fetch(request);
    ASSERT_FALSE(result) << c.name;
    // The same prefix is expected at each stage, so a response whose headers did arrive is still
    // an error when its body stalls.
    EXPECT_TRUE(result.error().starts_with("error sending request for url (" + server.base() + "/slow): timed out: "))
        << c.name << ": " << result.error();
  }
}

TEST(PageHttp, QuittingCancelsRequestsInFlightAndSavesTheJarOnce) {
  StalledServer stalled;
  LoopbackServer server;
  auto dir = std::filesystem::temp_directory_path() / ("velk-quit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto jar = dir / ".cookies";
  velk::config::UrlScope scope;
  scope.allow = {stalled.base() + "/*", server.base() + "/*"};

  velk::framework::PageHttp http(jar.string());
  http.set_idle_timeout(std::chrono::minutes(5));  // only quitting ends these
  velk::framework::PageRequest cookie;
  cookie.url = server.base() + "/set-cookie";
  // Puts a cookie into the jar first, so there is something to save on quitting.
  ASSERT_TRUE(http.send(http.create(scope, cookie).value()));
  // With the file out of the way, finding it after the shutdown proves that the shutdown wrote it.
  std::filesystem::remove(jar);

  velk::framework::PageRequest request;
  request.url = stalled.base() + "/never";
  // The future of an async call waits for its task when it is destroyed. Keeping the futures here
  // lets the three sends run side by side.
  std::vector<std::future<std::expected<velk::framework::PageResponse, std::string>>> sends;
  for (int i = 0; i < 3; ++i) {
    auto id = http.create(scope, request);
    ASSERT_TRUE(id) << id.error();
    // The async policy makes each send start on a thread of its own. Without it a call might be
    // put off until get(). The id is copied because the loop variable goes away.
    sends.push_back(std::async(std::launch::async, [&http, id = *id] { return http.send(id); }));
  }
  auto waiting = http.create(scope, request);  // created, not yet sent
  ASSERT_TRUE(waiting);
  // Shutting down before the three connections exist would leave nothing in flight to cancel.
  ASSERT_TRUE(stalled.wait_for(3));

  // No grace: the requests are still ending when the jar is written for the last time.
  http.shutdown(std::chrono::milliseconds(0));
  ASSERT_TRUE(std::filesystem::exists(jar));
  // Removed once more, so a write by one of the ending requests would show up in the check below.
  std::filesystem::remove(jar);
  for (auto& send : sends) {
    // Waiting with a limit comes before get(), which would hang the test on a send that never
    // ends. Ten seconds is far below the five-minute idle limit, so the quit must be what ended
    // it.
    ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = send.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "request cancelled");
  }
  EXPECT_FALSE(std::filesystem::exists(jar)) << "the jar was written after quitting";
  auto late = http.send(*waiting);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "request cancelled: the application is quitting");
  // Still three: the request that was created but not yet sent never opened a connection.
  EXPECT_EQ(stalled.accepted(), 3);
  std::filesystem::remove_all(dir);
}

namespace {

// Answers with its headers, then sends one byte of the body at every tick: the connection
// is never idle for long, and the body takes `length` ticks to arrive.
class DrippingServer {
 public:
  DrippingServer(std::chrono::milliseconds tick, int length) : tick_(tick), length_(length) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~DrippingServer() {
    // Same order as in StalledServer: the thread has to be gone before its sockets are closed.
    stop_ = true;
    thread_.join();
    for (auto [fd, sent] : connections_) ::close(fd);
    ::close(listener_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      // The poll doubles as the clock: with no new client it sleeps for one tick, then a byte goes
      // out to each connection. A new client wakes it early.
      if (::poll(&ready, 1, static_cast<int>(tick_.count())) > 0) {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd >= 0) {
          std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length_) + "\r\n\r\n";
          (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          connections_.push_back({fd, 0});
        }
      }
      // Clients leave while bytes are still owed. MSG_NOSIGNAL turns the write to a closed
      // connection into an error, where SIGPIPE would otherwise end the process. A failed send is
      // not counted.
      for (auto& [fd, sent] : connections_)
        if (sent < length_ && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) ++sent;
    }
  }
  std::chrono::milliseconds tick_;
  int length_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  // Pairs a descriptor with the number of body bytes sent. The server thread alone uses the list
  // until it is joined, so there is no mutex.
  std::vector<std::pair<int, int>> connections_;
};

}  // namespace

// A byte every 200 ms never trips the idle limit (a second here); the page's requests end
// at their total limit all the same.
TEST(PageHttp, AServerThatDripsBytesEndsAtTheTotalLimit) {
  // 60 bytes at 200 ms each take about 12 seconds, well beyond the total limit of 2.5 seconds set
  // below.
  DrippingServer server(std::chrono::milliseconds(200), 60);
  velk::config::UrlScope scope;
  scope.allow = {server.base() + "/*"};
  velk::framework::PageHttp http("");
  http.set_idle_timeout(std::chrono::seconds(1));
  http.set_total_timeout(std::chrono::milliseconds(2500));
  velk::framework::PageRequest request;
  request.url = server.base() + "/drip";
  auto id = http.create(scope, request);
  ASSERT_TRUE(id) << id.error();
  auto response = http.send(*id);
  ASSERT_FALSE(response) << "the whole dripped body arrived";
  EXPECT_TRUE(response.error().starts_with("error sending request for url (" + server.base() + "/drip): timed out"))
      << response.error();
}
