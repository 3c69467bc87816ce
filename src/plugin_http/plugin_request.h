// A plugin's HTTP request under its network policy, on the guarded client: the policy is
// applied to the URL, to every redirect hop (with the hop's own method and body) and to the
// address each connection goes to. No cookies are kept between requests.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/guarded_fetch.h"
#include "plugin_http/net_policy.h"

namespace velk::plugin_http {

constexpr size_t kMaxResponseBytes = 10 * 1024 * 1024;
constexpr int kMaxRedirects = 5;
constexpr long kTextTimeoutMs = 30'000;
constexpr long kBinaryTimeoutMs = 150'000;

struct PluginRequest {
  std::string plugin_id;
  std::string url;
  std::string method;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
  bool binary = false;
};

struct PluginResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names, printable values only
  std::string body;  // UTF-8 (invalid sequences replaced), or Base64 when binary
};

struct RequestEnvironment {
  const PolicySettings* settings = &PolicySettings::program();
  net::Resolver resolver;  // empty: the system's
  std::shared_ptr<std::atomic<bool>> cancelled;
  long timeout_ms = 0;     // 0: 30 s, or 150 s when binary
};

std::expected<PluginResponse, std::string> send_plugin_request(const PluginNet& net, const PluginRequest& request,
                                                               const RequestEnvironment& environment = {});

// Header values made of tab and visible ASCII (space included).
bool is_printable_header_value(std::string_view value);

}  // namespace velk::plugin_http
