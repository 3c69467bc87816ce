// Two servers side by side for the wrk comparison: the LAN share (with one paired device
// whose cookie is printed) and a bare cpp-httplib ping server with TCP_NODELAY.
// Prints "share <port> <cookie>" and "ping <port>", then serves until stdin closes. A line
// "attack" on stdin opens 100 connections to each server from ten other loopback hosts that
// send their request heads one byte every 2 s (answered "attacking"); "calm" closes them.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "lan_share/device_store.h"
#include "lan_share/share_state.h"

using namespace velk::lan_share;
namespace fs = std::filesystem;

namespace {

// Slow peers: each connection sends a request head one byte at a time.
class SlowPeers {
 public:
  void start(const std::vector<std::pair<std::string, int>>& targets) {
    for (const auto& [ip, port] : targets)
      for (int i = 0; i < 100; ++i) peers_.push_back(Peer{ip, port, "127.0.0." + std::to_string(100 + i % 10), -1});
    running_ = true;
    thread_ = std::thread([this] {
      while (running_) {
        // A connection the server closed is opened again: the pressure stays.
        for (Peer& peer : peers_)
          if (peer.fd < 0 || (send(peer.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                              (errno == EPIPE || errno == ECONNRESET)))
            reconnect(peer);
        for (int i = 0; i < 20 && running_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  void stop() {
    if (!running_) return;
    running_ = false;
    thread_.join();
    for (Peer& peer : peers_)
      if (peer.fd >= 0) close(peer.fd);
    peers_.clear();
  }
  ~SlowPeers() { stop(); }

 private:
  struct Peer {
    std::string ip;
    int port;
    std::string source;
    int fd;
  };
  static void reconnect(Peer& peer) {
    if (peer.fd >= 0) close(peer.fd);
    // Not waiting for the connection: a server with a full queue must not stall the others.
    peer.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, peer.source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(peer.port));
    inet_pton(AF_INET, peer.ip.c_str(), &remote.sin_addr);
    if (bind(peer.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (connect(peer.fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
         errno != EINPROGRESS)) {
      close(peer.fd);
      peer.fd = -1;
      return;
    }
  }

  std::vector<Peer> peers_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string ip = argc > 1 ? argv[1] : "127.0.0.90";
  const std::string ping_ip = argc > 2 ? argv[2] : "127.0.0.91";
  const fs::path base = fs::temp_directory_path() / ("velk-lan-bench-" + std::to_string(getpid()));
  fs::create_directories(base / "share");
  const std::string token = "bench-device-token";
  std::map<std::string, DeviceRecord> devices;
  devices["bench"] = DeviceRecord{"bench", token_hash(token), "bench", ip, "write", 1, 1};
  write_device_store((base / "data" / kDevicesFileName).string(), devices);

  LanShareEnv env = default_env();
  env.lan_address = [ip]() -> velk::common::Result<std::string> { return ip; };
  env.data_dir = [base]() -> velk::common::Result<fs::path> { return base / "data"; };
  LanShareState state(env);
  auto status = state.start((base / "share").string());
  if (!status) {
    std::cerr << status.error() << "\n";
    return 1;
  }

  httplib::Server ping;
  ping.set_tcp_nodelay(true);
  ping.set_keep_alive_max_count(1000);
  ping.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"ok\":true}", "application/json");
  });
  const int ping_port = ping.bind_to_any_port(ping_ip);
  std::thread ping_thread([&] { ping.listen_after_bind(); });

  std::cout << "share " << (*status)["port"].get<int>() << " " << token << "\n"
            << "ping " << ping_port << std::endl;
  SlowPeers slow;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "attack") {
      slow.start({{ip, (*status)["port"].get<int>()}, {ping_ip, ping_port}});
      std::cout << "attacking" << std::endl;
    } else if (line == "calm") {
      slow.stop();
      std::cout << "calm" << std::endl;
    }
  }
  slow.stop();
  state.stop();
  ping.stop();
  ping_thread.join();
  fs::remove_all(base);
  return 0;
}
