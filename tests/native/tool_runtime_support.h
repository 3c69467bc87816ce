// A loopback download host for the tool runtime's tests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "signed_archive_support.h"

namespace velk::testing {

// The public key's Base64 line, as the build embeds it.
inline std::string key_line(const ThrowAwayKey& key) {
  // The file has a comment line and then the key line; the result is the text between the first
  // newline and the next.
  auto file = key.public_file();
  auto start = file.find('\n') + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// A download host on loopback serving given paths, counting requests.
class Host {
 public:
  Host() {
    // Binding here and listening on the thread means the port is known before base() is used. The
    // constructor returns once the server is running.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // One handler takes every GET path and counts before it looks the path up, so requests
    // answered with 404 are counted too.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++requests_;
      paths_.push_back(req.path);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "application/octet-stream");
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Host() {
    server_.stop();
    thread_.join();
  }
  // Ends in a slash, while the paths given to serve start with one: base() + "fake.tar.gz" reaches
  // the route "/fake.tar.gz".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void serve(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    routes_[path] = {status, std::move(body)};
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards the routes, the count and the paths, which the server's threads and the test both use.
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  int requests_ = 0;
  std::vector<std::string> paths_;
};

}  // namespace velk::testing
