// A LAN share for the phone-browser test: shares a folder on a loopback address, approves
// every pairing request with "write", and serves a small page as the web interface.
// Prints the pairing address, then serves until its standard input closes.
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lan_share/share_state.h"

using namespace velk::lan_share;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: lan_share_phone_host <ip> <folder> <data folder>\n";
    return 2;
  }
  const std::string ip = argv[1];
  const fs::path root = argv[2], data = argv[3];
  LanShareState* share = nullptr;
  LanShareEnv env = default_env();
  env.lan_address = [ip]() -> velk::common::Result<std::string> { return ip; };
  env.data_dir = [data]() -> velk::common::Result<fs::path> { return data; };
  env.emit = [&share](std::string_view event, std::string_view payload) {
    if (event != "velk:lan-share-pair") return;
    std::string id = nlohmann::json::parse(payload)["requestId"];
    std::thread([&share, id] { (void)share->pair_decision(id, true, "write"); }).detach();
  };
  const std::string page =
      "<!doctype html><html><head><title>Velk</title></head><body>interface</body></html>";
  env.asset = [page](std::string_view) -> std::optional<Asset> {
    return Asset{"/index.html", std::vector<uint8_t>(page.begin(), page.end()), "text/html"};
  };
  LanShareState state(env);
  share = &state;
  auto status = state.start(root.string());
  if (!status) {
    std::cerr << status.error() << "\n";
    return 1;
  }
  std::cout << (*status)["url"].get<std::string>() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  state.stop();
  return 0;
}
