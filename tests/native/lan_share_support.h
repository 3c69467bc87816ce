// A share on a loopback address with injected clocks and an event recorder, and a raw
// HTTP client that sends exactly the bytes a test gives it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lan_share/share_state.h"

namespace velk::lan_share::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives the share tests a server they control and a small HTTP client. ShareTest owns a
// LanShareState whose clocks, network address, event sink and data folder lead back to fields of
// the fixture, so a test steers the share by changing them. start_on has to come first, since it
// sets the address, the folders and the state. After that, call builds a request, raw sends it on
// a connection of its own, and read_reply turns the answer into a Reply. Server threads use the
// fixture too, so clocks are atomic, events sit behind a mutex, and TearDown waits for the server
// to report its stop.
struct Reply {
  int status = 0;  // 0: no answer (connection closed or refused)
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Give `name` in lower case. A missing header and an empty one both answer an empty string; has
  // tells them apart.
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  // Throws when the body is not JSON, which includes the empty body of a reply with status 0.
  json data() const { return json::parse(body); }
};

// A connection to ip:port from the loopback address `source` (as a second host on the
// network), or from the system's choice when `source` is empty; -1 on failure.
inline int connect_from(const std::string& source, const std::string& ip, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!source.empty()) {
    // The port stays 0, so the system picks a free one. On Linux any 127.x.x.x address can be
    // bound without setup.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  // A failed connect closes the socket here, so the caller owns a descriptor only when the result
  // is not -1.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connects to ip:port; -1 on failure.
inline int connect_to(const std::string& ip, uint16_t port) { return connect_from("", ip, port); }

// The address the requests of this thread come from; empty: the system's choice. The share
// keeps a few connections per address, so tests with many at once spread them over hosts.
inline thread_local std::string t_source_address;

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed
    // by the peer into an error instead of a signal that would end the test process.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads one response (headers, then Content-Length bytes) within `timeout`.
inline Reply read_reply(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  Reply reply;
  std::string data;
  // One deadline covers the whole response: each poll below waits only for what is left, so a slow
  // trickle of bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // npos means "not known yet" here and in `need`.
  size_t header_end = std::string::npos;
  size_t need = std::string::npos;
  char buffer[65536];
  while (true) {
    if (header_end == std::string::npos) {
      // Searches all data received so far, so a blank line split over two reads is still found.
      header_end = data.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        std::string head = data.substr(0, header_end);
        // "HTTP/1.1 " takes nine characters, so the status code is at positions 9 to 11.
        reply.status = std::atoi(head.substr(9, 3).c_str());
        size_t at = head.find("\r\n");
        while (at != std::string::npos) {
          size_t next = head.find("\r\n", at + 2);
          // `at` is the line break before the header. After "HTTP/1.1 200 OK" it is 15; for "Age:
          // 5" the next break is at 23, giving 23 - 15 - 2 = 6 characters.
          std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
          size_t colon = line.find(':');
          if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // The cast to unsigned char matters because tolower is undefined for negative values.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            reply.headers.emplace(name, value);
          }
          at = next;
        }
        // Total size of the response: with the blank line at 100 and a length of 25, it is
        // complete at 129 bytes. Without Content-Length the number is 0, so the reply ends with
        // its headers and an empty body.
        need = header_end + 4 + std::strtoull(reply.header("content-length").c_str(), nullptr, 10);
      }
    }
    if (need != std::string::npos && data.size() >= need) {
      reply.body = data.substr(header_end + 4, need - header_end - 4);
      return reply;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A timeout drops what has arrived and answers status 0, even when the headers were complete.
    if (left.count() <= 0) return Reply{};
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return Reply{};
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // Closed before the headers ended: no answer. Closed later, the reply keeps its status and a
      // body shorter than announced.
      if (need == std::string::npos) return Reply{};
      reply.body = data.substr(header_end + 4);
      return reply;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
}

inline std::string request_text(const std::string& method, const std::string& target,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // A POST or PUT without a body still announces length 0; other methods then send no length at
  // all.
  if (!body.empty() || method == "POST" || method == "PUT")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Asks the server to close after its answer, since raw opens a connection for each request.
  text += "Connection: close\r\n\r\n" + body;
  return text;
}

class ShareTest : public ::testing::Test {
 protected:
  // Every test of the share runs on its own loopback address 127.0.0.<n>.
  void start_on(int n, bool expect_running = true) {
    ip = "127.0.0." + std::to_string(n);
    // The process id keeps test processes that run at the same time out of each other's folders.
    base_ = fs::temp_directory_path() /
            ("velk-lan-" + std::to_string(getpid()) + "-" + std::to_string(n));
    fs::remove_all(base_);
    root = base_ / "share";
    data = base_ / "data";
    fs::create_directories(root);
    state = std::make_unique<LanShareState>(env());
    if (!expect_running) return;
    auto status = state->start(root.string());
    // A failure leaves start_on but not the calling test, which goes on with port 0.
    ASSERT_TRUE(status.has_value()) << status.error();
    port = (*status)["port"].get<uint16_t>();
  }

  // No server thread may outlive the test: it reports into this fixture.
  void TearDown() override {
    // Has to be read before the reset, as does the number of stops so far. A share that is not
    // running sends no further event, so there is nothing to wait for.
    const bool running = state && state->context() != nullptr;
    const size_t stopped = payloads("velk:lan-share-stopped").size();
    state.reset();
    // Waits up to 1000 times 10 ms, about 10 s, for one stop event more than before.
    for (int i = 0; running && i < 1000; ++i) {
      if (payloads("velk:lan-share-stopped").size() > stopped) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The event is recorded from inside a call into this fixture; the pause lets that call return.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!base_.empty()) fs::remove_all(base_);
  }

  LanShareEnv env() {
    LanShareEnv e = default_env();
    // Time stands still at the moment the fixture was built until a test calls advance.
    e.monotonic_now = [this] { return clock_base_ + std::chrono::milliseconds(mono_ms.load()); };
    e.unix_ms = [this] { return unix_ms.load(); };
    e.system_now = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(system_seconds.load())); };
    // Read at each call, so a test can change `address` after the state was built. Empty means the
    // loopback address of start_on.
    e.lan_address = [this]() -> common::Result<std::string> { return address.empty() ? ip : address; };
    e.emit = [this](std::string_view event, std::string_view payload) {
      std::lock_guard lock(events_mutex_);
      events_.emplace_back(event, payload);
    };
    e.data_dir = [this]() -> common::Result<fs::path> { return data; };
    return e;
  }

  // Moves only the monotonic clock; unix_ms and system_seconds keep their values until a test sets
  // them.
  void advance(std::chrono::milliseconds by) { mono_ms += by.count(); }

  std::vector<std::string> payloads(const std::string& event) {
    // Returns copies in the order the events came, so the caller can use them without the lock.
    std::lock_guard lock(events_mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }

  std::string host() const { return ip + ":" + std::to_string(port); }

  Reply raw(const std::string& bytes) {
    int fd = t_source_address.empty() ? connect_to(ip, port)
                                      : connect_from(t_source_address, ip, port);
    if (fd < 0) return Reply{};
    // The result is not checked: a server may answer and close before it has taken the whole
    // request, and that answer is still wanted.
    send_all(fd, bytes);
    Reply reply = read_reply(fd);
    close(fd);
    return reply;
  }

  // A request with our Host, the device cookie when given, and for writes the cross-site
  // header; `extra` headers are added as given.
  Reply call(const std::string& method, const std::string& target, const std::string& cookie = "",
             const std::string& body = "",
             std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> headers = {{"Host", host()}};
    if (!cookie.empty()) headers.emplace_back("Cookie", "velk_lan=" + cookie);
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    if (method != "GET") headers.emplace_back("x-velk-request", "1");
    // Added after the standard headers without replacing them, so an extra Host makes the request
    // carry two.
    for (auto& h : extra) headers.push_back(h);
    return raw(request_text(method, target, headers, body));
  }

  std::string pairing_token() {
    // Asking the status also replaces a spent token, so pairing several devices in a row works.
    // While the share is stopped the url is null and this throws.
    std::string url = state->status()["url"].get<std::string>();
    return url.substr(url.find("#t=") + 3);
  }

  // Pairs a browser and answers its device token (the cookie value).
  std::string pair_device(const std::string& permission = "write", const std::string& name = "") {
    json body{{"token", pairing_token()}};
    if (!name.empty()) body["name"] = name;
    Reply posted = call("POST", "/api/pair", "", body.dump());
    EXPECT_EQ(posted.status, 200) << posted.body;
    std::string id = posted.data()["requestId"];
    // Plays the host's part by a direct call: the request waits for this decision, and the poll
    // below then brings the cookie.
    EXPECT_TRUE(state->pair_decision(id, true, permission).has_value());
    Reply polled = call("GET", "/api/pair/status?id=" + id);
    std::string cookie = polled.header("set-cookie");
    EXPECT_TRUE(cookie.starts_with("velk_lan=")) << polled.body;
    // Cuts off the name and the attributes: for "velk_lan=abc; Path=/" the semicolon is at 12, so
    // 12 - 9 = 3 characters remain.
    return cookie.substr(9, cookie.find(';') - 9);
  }

  void write_file(const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete when
    // this returns. An existing file is replaced.
    std::ofstream(root / relative, std::ios::binary) << text;
  }
  std::string read_file(const fs::path& path) {
    // Takes a full path, not one relative to root. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string ip, address;
  uint16_t port = 0;
  fs::path root, data;
  std::unique_ptr<LanShareState> state;
  std::atomic<int64_t> mono_ms{0};
  std::atomic<uint64_t> unix_ms{1'700'000'000'000};
  std::atomic<int64_t> system_seconds{1772352902};  // 2026-03-01 08:15:02 UTC

 private:
  fs::path base_;
  std::chrono::steady_clock::time_point clock_base_ = std::chrono::steady_clock::now();
  // Members are destroyed in reverse order, so this mutex and the events go before `state`. That
  // is why TearDown resets the state itself.
  std::mutex events_mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace velk::lan_share::testing
