/*
 * Supplies the tool runtime's download settings and fetches files under them.
 * default_tool_settings() starts from build constants, which test builds partly replace from the
 * environment. download() turns the settings into a guarded request and sorts each failure into
 * one of the DownloadError kinds.
 */
#include "tool_runtime/tool_settings.h"

#include <cstdlib>

#include "common/paths.h"
#include "tool_runtime/tool_build_settings.h"

namespace velk::tool_runtime {

namespace {

bool is_loopback_url(const net::Url& url) {
  if (!url.host_is_ip) return false;
  auto address = net::parse_ip_address(url.bare_host());
  return address && net::classify_address(*address) == net::AddressKind::Loopback;
}

}  // namespace

ToolSettings default_tool_settings() {
  ToolSettings settings;
  settings.tools_base = build::kToolsBase;
  settings.catalog_key = build::kCatalogKey;
  settings.extra_ca_pem = build::kExtraCaPem;
  if (auto data = common::app_data_dir()) settings.data_dir = *data;
#ifdef VELK_TEST_HOOKS
  // Test runs reach nothing outside loopback: without a stand-in there is no remote catalogue.
  settings.tools_base.clear();
  // An empty variable counts as unset. Plain http is allowed only together with a base given here.
  if (const char* base = std::getenv("VELK_TEST_TOOLS_BASE"); base && *base) {
    settings.tools_base = base;
    if (!settings.tools_base.ends_with('/')) settings.tools_base += '/';
    settings.allow_loopback_http = true;
  }
  if (const char* key = std::getenv("VELK_TEST_TOOLS_KEY"); key && *key) settings.catalog_key = key;
#endif
  return settings;
}

std::filesystem::path tools_dir(const ToolSettings& settings) { return settings.data_dir / "tools"; }

std::time_t now_seconds(const ToolSettings& settings) {
  return settings.now ? settings.now() : std::time(nullptr);
}

std::expected<std::vector<uint8_t>, DownloadError> download(const ToolSettings& settings, const std::string& address,
                                                             size_t limit, long timeout_ms) {
  auto url = net::parse_url(address);
  if (!url) return std::unexpected(DownloadError{DownloadFailure::Transport, 0, url.error()});
  const bool loopback_http = settings.allow_loopback_http;
  net::FetchRequest request;
  request.url = *url;
  request.max_body_bytes = limit;
  request.total_timeout_ms = timeout_ms;
  request.headers = {{"accept-encoding", "identity"}};
  request.extra_ca_pem = settings.extra_ca_pem;
  request.resolver = settings.resolver;
  // The flag is captured by value, so the rule holds no reference to `settings`.
  request.url_rule = [loopback_http](const net::Url& hop) -> std::expected<void, std::string> {
    if (hop.scheme == "https") return {};
    if (hop.scheme == "http" && loopback_http && is_loopback_url(hop)) return {};
    return std::unexpected("only https addresses are downloaded: " + hop.href());
  };
  auto response = net::guarded_fetch_detailed(request);
  if (!response) {
    const auto& e = response.error();
    // Only an oversized body keeps its own kind; other fetch errors become Transport, with status
    // 0 for want of a usable response.
    auto kind = e.kind == net::FetchErrorKind::TooLarge ? DownloadFailure::TooLarge : DownloadFailure::Transport;
    return std::unexpected(DownloadError{kind, 0, e.message});
  }
  // A 404 gives kind Status, status 404 and the message "HTTP 404"; a 304 is an error as well.
  if (response->status < 200 || response->status >= 300)
    return std::unexpected(DownloadError{DownloadFailure::Status, response->status, "HTTP " + std::to_string(response->status)});
  return std::move(response->body);
}

}  // namespace velk::tool_runtime
