#include "net/remote_image_command.h"

#include <cstdlib>
#include <cstring>

#include "net/remote_image.h"

namespace velk::net {

namespace {

#ifdef VELK_TEST_HOOKS
// Test builds: VELK_TEST_PUBLIC_HOSTS (a comma list) names loopback addresses that count as
// public, so an image server on loopback can stand in for an outside host.
std::vector<IpAddress> test_public_addresses() {
  std::vector<IpAddress> out;
  const char* list = std::getenv("VELK_TEST_PUBLIC_HOSTS");
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    auto address = parse_ip_address(item);
    if (address && classify_address(*address) == AddressKind::Loopback) out.push_back(*address);
  }
  return out;
}
#endif

const RemoteImageEnvironment& program_environment() {
  static const RemoteImageEnvironment environment = [] {
    RemoteImageEnvironment e;
#ifdef VELK_TEST_HOOKS
    auto allowed = test_public_addresses();
    if (!allowed.empty()) {
      e.internal_address = [allowed](const IpAddress& address) {
        for (const auto& a : allowed)
          if (a.family == address.family && std::memcmp(a.bytes, address.bytes, 16) == 0) return false;
        return classify_address(address) != AddressKind::Public;
      };
    }
#endif
    return e;
  }();
  return environment;
}

}  // namespace

common::Result<std::function<common::CommandOutcome()>> fetch_remote_image_work(const common::CommandArgs& args) {
  auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  return [url = std::move(*url)]() -> common::CommandOutcome {
    auto bytes = fetch_remote_image(url, program_environment());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return common::RawBytes{std::move(*bytes)};
  };
}

}  // namespace velk::net
