// A LAN share for the phone-browser tests: shares a folder on a loopback address, approves
// every pairing request, and serves a small page as the web interface (or, built as
// lan_share_app_host, the program's own embedded web app). Prints the pairing address, then
// takes commands on its standard input until it closes:
//   permission read|write   the permission of the next approved pairings (first: write)
//   revoke <device id>      removes a paired device
//   revoke-all              removes every paired device and its locks
//   new-token               a new pairing address (printed as the answer)
#include <atomic>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "lan_share/share_state.h"
#ifdef VELK_PHONE_REAL_APP
#include "assets/asset_server.h"
#include "assets/embedded_assets.h"
#endif

using namespace velk::lan_share;
namespace fs = std::filesystem;

namespace {

#ifndef VELK_PHONE_REAL_APP
std::optional<Asset> test_page(std::string_view) {
  static const std::string page =
      "<!doctype html><html><head><title>Velk</title></head><body>interface</body></html>";
  return Asset{"/index.html", std::vector<uint8_t>(page.begin(), page.end()), "text/html"};
}
#else
std::optional<Asset> embedded_app(std::string_view path) {
  static const velk::assets::AssetTable table(velk::assets::embedded_asset_table());
  auto found = velk::assets::serve_asset_path(table, path);
  if (!found) return std::nullopt;
  return Asset{found->key, *found->body, found->content_type};
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: lan_share_phone_host <ip> <folder> <data folder>\n";
    return 2;
  }
  const std::string ip = argv[1];
  const fs::path root = argv[2], data = argv[3];
  LanShareState* share = nullptr;
  static std::atomic<bool> grant_write{true};
  LanShareEnv env = default_env();
  env.lan_address = [ip]() -> velk::common::Result<std::string> { return ip; };
  env.data_dir = [data]() -> velk::common::Result<fs::path> { return data; };
  env.emit = [&share](std::string_view event, std::string_view payload) {
    if (event != "velk:lan-share-pair") return;
    std::string id = nlohmann::json::parse(payload)["requestId"];
    const char* permission = grant_write ? "write" : "read";
    std::thread([&share, id, permission] { (void)share->pair_decision(id, true, permission); }).detach();
  };
#ifdef VELK_PHONE_REAL_APP
  env.asset = embedded_app;
#else
  env.asset = test_page;
#endif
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
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    if (command == "permission") grant_write = argument == "write";
    if (command == "revoke") state.revoke_device(argument);
    if (command == "revoke-all") state.revoke_all();
    if (command == "new-token") {
      auto renewed = state.regenerate_token();
      std::cout << (renewed ? (*renewed)["url"].get<std::string>() : renewed.error()) << std::endl;
      continue;
    }
    std::cout << "done " << command << std::endl;
  }
  state.stop();
  return 0;
}
