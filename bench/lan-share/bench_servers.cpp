// Two servers side by side for the wrk comparison: the LAN share (with one paired device
// whose cookie is printed) and a bare cpp-httplib ping server with TCP_NODELAY.
// Prints "share <port> <cookie>" and "ping <port>", then serves until stdin closes.
#include <httplib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "lan_share/device_store.h"
#include "lan_share/share_state.h"

using namespace velk::lan_share;
namespace fs = std::filesystem;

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
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  state.stop();
  ping.stop();
  ping_thread.join();
  fs::remove_all(base);
  return 0;
}
