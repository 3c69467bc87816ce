// The share under hostile or heavy use: idle connections, huge bodies, races, crashes.
#include <signal.h>
#include <sys/wait.h>

#include "lan_share/device_store.h"
#include "lan_share/share_server.h"
#include "lan_share_support.h"

namespace velk::lan_share::testing {
namespace {

// Adds short forms of the two requests used most here. Both return the whole reply, so a test can
// judge the status or the error text.
class AbuseTest : public ShareTest {
 protected:
  Reply lock(const std::string& cookie, const std::string& path) {
    return call("POST", "/api/locks", cookie, json{{"path", path}}.dump());
  }
  // An expected time of 0 skips the comparison with the file's modification time. Any other value
  // that differs from it makes the write a conflict.
  Reply put(const std::string& cookie, const std::string& path, const std::string& text,
            uint64_t expected = 0) {
    return call("PUT", "/api/text", cookie,
                json{{"path", path}, {"text", text}, {"expectedMtime", expected}}.dump());
  }
};

TEST_F(AbuseTest, IdleConnectionsDoNotStarveOthers) {
  start_on(40);
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_from("127.0.0." + std::to_string(140 + i % 10), ip, port);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  int fd = connect_to(ip, port);
  ASSERT_GE(fd, 0);
  // A complete request on a fresh connection must be answered within five seconds while the idle
  // ones are still open.
  send_all(fd, request_text("GET", "/pair", {{"Host", host()}}, ""));
  Reply reply = read_reply(fd, std::chrono::seconds(5));
  EXPECT_EQ(reply.status, 200);
  close(fd);
  for (int s : idle) close(s);
}

TEST_F(AbuseTest, OversizedBodyIsRefusedBeforeItIsRead) {
  start_on(41);
  std::string cookie = pair_device("write");
  write_file("a.md", "old");
  // The device may write and holds the lock, so the refusals below can only come from the size of
  // the body.
  ASSERT_EQ(lock(cookie, "a.md").status, 200);
  // Only the head and a first part of the body are sent; the answer must not wait for more.
  for (const std::string& target : {"/api/text", "/anything"}) {
    int fd = connect_to(ip, port);
    // The announced length is 32 MiB plus one byte, but just 1 MiB is sent. A server that waited
    // for the rest would miss the one second limit. The unknown path shows that the size is judged
    // before the route.
    std::string head = "PUT " + target + " HTTP/1.1\r\nHost: " + host() +
                       "\r\nCookie: velk_lan=" + cookie +
                       "\r\nx-velk-request: 1\r\nContent-Type: application/json\r\n"
                       "Content-Length: 33554433\r\n\r\n";
    send_all(fd, head + std::string(1 << 20, ' '));
    Reply reply = read_reply(fd, std::chrono::seconds(1));
    EXPECT_EQ(reply.status, 413) << target;
    close(fd);
  }
  EXPECT_EQ(read_file(root / "a.md"), "old");
}

TEST_F(AbuseTest, RefusalBeforeTheBodyClosesTheConnection) {
  start_on(42);
  // A refused request whose body hides a second request: that request is never served.
  std::string hidden = "GET /api/pair/status?id=x HTTP/1.1\r\nHost: " + host() + "\r\n\r\n";
  int fd = connect_to(ip, port);
  // There is no cookie, so the request is refused from its head alone. The announced length
  // exceeds the hidden request by 1000 bytes, which makes those bytes part of the body. If the
  // connection were kept and the body left unread, they would be parsed as the next request.
  send_all(fd, "PUT /api/text HTTP/1.1\r\nHost: " + host() +
                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(hidden.size() + 1000) + "\r\n\r\n" + hidden);
  Reply first = read_reply(fd, std::chrono::seconds(2));
  EXPECT_EQ(first.status, 401);
  EXPECT_EQ(first.header("connection"), "close");
  // Status 0 means that no second reply arrived.
  Reply second = read_reply(fd, std::chrono::seconds(1));
  EXPECT_EQ(second.status, 0);
  close(fd);
}

TEST_F(AbuseTest, ConcurrentLockRequestsHaveOneHolder) {
  start_on(43);
  write_file("a.md", "a");
  std::string one = pair_device("write", "one");
  advance(std::chrono::seconds(60));
  std::string two = pair_device("write", "two");
  std::atomic<int> granted_one{0}, granted_two{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 400; ++i) {
    // The counter is captured by value because the loop changes it while the threads run. Even
    // threads act for the first device and odd ones for the second, 200 each, from forty
    // addresses.
    threads.emplace_back([&, i] {
      t_source_address = "127.0.0." + std::to_string(100 + i % 40);
      const bool first = i % 2 == 0;
      int status = lock(first ? one : two, "a.md").status;
      if (status == 200) ++(first ? granted_one : granted_two);
      if (status == 409) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  // Either device may win the race, but the winner must get all its 200 requests granted, since
  // locking again as the holder succeeds. A split such as 199 and 1 would mean the lock had
  // changed hands.
  EXPECT_TRUE((granted_one == 200 && granted_two == 0) || (granted_one == 0 && granted_two == 200))
      << granted_one << " / " << granted_two;
  EXPECT_EQ(refused.load(), 200);
}

TEST_F(AbuseTest, ConcurrentWritesLeaveOneWholeBody) {
  start_on(44);
  write_file("a.md", "a");
  std::string cookie = pair_device("write");
  ASSERT_EQ(lock(cookie, "a.md").status, 200);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&, i] {
      t_source_address = "127.0.0." + std::to_string(100 + i % 10);
      // Each body is 1 MiB of a single letter, so a mixture of two writes would show up as a
      // second letter. All the threads use the cookie that holds the lock, so none may be refused.
      if (put(cookie, "a.md", std::string(1 << 20, static_cast<char>('A' + i % 26))).status == 200) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 50);
  std::string text = read_file(root / "a.md");
  ASSERT_EQ(text.size(), size_t{1} << 20);
  EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
  // Files other than a.md would be temporary files that a write failed to rename or remove.
  size_t leftovers = 0;
  for (auto& e : fs::directory_iterator(root)) leftovers += e.path().filename() != "a.md";
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(AbuseTest, ConcurrentConflictsEachGetACopy) {
  start_on(45);
  write_file("a.md", "host");
  std::string cookie = pair_device("write");
  ASSERT_EQ(lock(cookie, "a.md").status, 200);
  std::mutex mutex;
  std::set<std::string> copies;
  std::vector<std::thread> threads;
  for (int i = 0; i < 30; ++i) {
    threads.emplace_back([&, i] {
      t_source_address = "127.0.0." + std::to_string(100 + i % 10);
      // An expected time of 1 does not match the freshly written file, so each of these writes
      // must end as a conflict and be stored under a name of its own.
      Reply r = put(cookie, "a.md", "phone " + std::to_string(i), 1);
      if (r.status != 409) return;
      // The set is shared by the threads and needs the mutex. Within this scope the name lock
      // means the guard, not the fixture's method.
      std::lock_guard lock(mutex);
      copies.insert(r.data()["conflictPath"].get<std::string>());
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(copies.size(), 30u);
  std::set<std::string> texts;
  for (const auto& copy : copies) texts.insert(read_file(root / copy));
  // Thirty names alone would not prove that nothing was lost. Thirty different texts show that no
  // copy was written over by another thread.
  EXPECT_EQ(texts.size(), 30u);
  EXPECT_EQ(read_file(root / "a.md"), "host");
}

TEST_F(AbuseTest, KilledDuringALargeWriteLeavesOldOrNew) {
  start_on(46, false);
  const std::string token = "device-token-for-the-crash-test";
  std::map<std::string, DeviceRecord> devices;
  // The device is put straight into the store with the hash of a known token. The child reads the
  // store when it starts, so the parent can use the token as a cookie without pairing in each
  // round.
  devices["dev"] = DeviceRecord{"dev", token_hash(token), "crash", "127.0.0.1", "write", 1, 1};
  write_device_store((data / "lan-share-devices.json").string(), devices);
  // At 30 MiB the write takes long enough to be interrupted, yet the body stays below the length
  // that is refused as too large.
  const std::string old_text(30 << 20, 'o'), new_text(30 << 20, 'n');
  write_file("big.md", old_text);
  for (int round = 0; round < 20; ++round) {
    pid_t child = fork();
    // The child serves until it is killed. It leaves through _exit so that it does not run the
    // test program's remaining tests or exit handlers.
    if (child == 0) {
      LanShareState server(env());
      if (!server.start(root.string())) _exit(3);
      pause();
      _exit(0);
    }
    port = 0;
    // Polls for up to about five seconds, 500 tries 10 ms apart, until the child accepts
    // connections. If it never does, port stays 0 and the round fails.
    for (int i = 0; i < 500 && port == 0; ++i) {
      int fd = connect_to(ip, kFirstPort);
      if (fd >= 0) {
        close(fd);
        port = kFirstPort;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_NE(port, 0);
    ASSERT_EQ(lock(token, "big.md").status, 200);
    int fd = connect_to(ip, port);
    // Even rounds send the new text and odd rounds the old one, so a write that succeeds normally
    // changes the file and the next round has something to replace.
    std::string body = json{{"path", "big.md"}, {"text", round % 2 ? old_text : new_text}}.dump();
    send_all(fd, "PUT /api/text HTTP/1.1\r\nHost: " + host() + "\r\nCookie: velk_lan=" + token +
                     "\r\nx-velk-request: 1\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
    // The delay grows from 0 to 95 ms over the rounds, so that the kill falls at different stages
    // of receiving and writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    kill(child, SIGKILL);
    // Waiting for the child ensures that it can no longer write when the file is read, and that
    // its port is released before the next round.
    waitpid(child, nullptr, 0);
    close(fd);
    const std::string text = read_file(root / "big.md");
    ASSERT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size();
  }
}

TEST_F(AbuseTest, RevokedCookieNeverWorksAndTokensStayOutOfLogs) {
  ::testing::internal::CaptureStderr();
  start_on(47);
  const std::string qr_token = pairing_token();
  std::string cookie = pair_device("write");
  write_file("a.md", "a");
  // The first entry is the right one because a single device has been paired.
  state->revoke_device(json::parse(state->status().dump())["devices"][0]["id"]);
  for (auto target : {"/api/session", "/api/tree", "/api/text?path=a.md", "/api/blob?path=a.md"})
    EXPECT_EQ(call("GET", target, cookie).status, 401) << target;
  EXPECT_EQ(call("POST", "/api/locks", cookie, R"({"path":"a.md"})").status, 401);
  EXPECT_EQ(call("GET", "/", cookie).status, 303);
  // The client script is still served to a revoked device, but it must name the read permission,
  // not the write permission the device once had.
  EXPECT_NE(call("GET", "/lan-client.js", cookie).body.find(R"("permission":"read")"), std::string::npos);
  state->stop();
  // Revoking has to outlast a restart, otherwise the old cookie would work again. The port is read
  // anew because the share may come up on another one.
  ASSERT_TRUE(state->start(root.string()).has_value());
  port = state->status()["port"];
  EXPECT_EQ(call("GET", "/api/session", cookie).status, 401);
  // The captured text covers start-up, pairing, refusals and the restart, the places where a
  // cookie or pairing token could slip into a message.
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find(cookie), std::string::npos);
  EXPECT_EQ(logged.find(qr_token), std::string::npos);
}

}  // namespace
}  // namespace velk::lan_share::testing
