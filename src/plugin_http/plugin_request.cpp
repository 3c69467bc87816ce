/*
 * Sends one HTTP request on behalf of a plugin and turns the outcome into a reply or an error
 * text. The plugin's lists and the program settings first judge the starting URL, then go to the
 * guarded client as callbacks, so the same rule judges later hops and connection addresses. A
 * finished response has its headers filtered and its body made into text before it is returned.
 */
#include "plugin_http/plugin_request.h"

#include <sodium.h>

#include <algorithm>

#include "files/file_rules.h"

namespace velk::plugin_http {

namespace {

// The computed length counts a terminating NUL: 3 input bytes give 5, cut to 4 characters, and
// empty input gives 1, cut to 0.
std::string base64(const std::vector<uint8_t>& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string failure_text(const net::FetchError& error) {
  switch (error.kind) {
    case net::FetchErrorKind::Refused:
      return error.message;
    case net::FetchErrorKind::TooLarge:
      return "响应超过 10MB（" + std::to_string(error.length) + " 字节），已拒绝";
    case net::FetchErrorKind::Read:
      return "读取响应失败: " + error.message + "（" + error.url + "）";
    case net::FetchErrorKind::Send:
    case net::FetchErrorKind::Cancelled:
      break;
  }
  return "请求失败: " + error.message;
}

}  // namespace

bool is_printable_header_value(std::string_view value) {
  // Holds whether char is signed or not: a byte such as 0xE9 is either negative or above 0x7e, so
  // it fails both ways. An empty value passes.
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::expected<PluginResponse, std::string> send_plugin_request(const PluginNet& net, const PluginRequest& request,
                                                               const RequestEnvironment& environment) {
  auto lists = net.lists(request.plugin_id);
  if (!lists) return std::unexpected("插件未登记网络策略");
  auto url = net::parse_url(request.url);
  if (!url) return std::unexpected("URL 无效: " + url.error());
  const PolicySettings& settings = *environment.settings;
  // A body that is present but empty counts as no body for the policy.
  const bool has_body = request.body && !request.body->empty();
  if (auto allowed = decide(*lists, *url, request.method, has_body, settings); !allowed)
    return std::unexpected(allowed.error());
  if (url->scheme != "http" && url->scheme != "https") return std::unexpected("不支持的协议: " + url->scheme);
  if (!net::is_http_token(request.method)) return std::unexpected("方法无效: " + request.method);

  net::FetchRequest fetch;
  fetch.method = request.method;
  fetch.url = *url;
  // Asks the server for the bytes without compression. A plugin's own accept-encoding is added
  // after this one, not in its place.
  if (request.binary) fetch.headers.push_back({"accept-encoding", "identity"});
  for (const auto& [name, value] : request.headers) {
    net::Header header{name, value};
    if (!net::is_valid_header(header)) return std::unexpected("请求失败: invalid HTTP header " + name);
    fetch.headers.push_back(std::move(header));
  }
  if (request.body) fetch.body.assign(request.body->begin(), request.body->end());
  fetch.max_redirects = kMaxRedirects;
  // Zero and negative timeouts both take the default: a binary request with 0 gets 150000 ms, one
  // with 5000 keeps 5000.
  fetch.total_timeout_ms =
      environment.timeout_ms > 0 ? environment.timeout_ms : (request.binary ? kBinaryTimeoutMs : kTextTimeoutMs);
  fetch.max_body_bytes = kMaxResponseBytes;
  // Both callbacks own a copy of the lists but only refer to the settings, which must therefore
  // stay alive until the fetch returns.
  fetch.hop_rule = [lists = *lists, &settings](const net::Url& hop, std::string_view method,
                                               bool hop_body) -> std::expected<void, std::string> {
    if (auto allowed = decide(lists, hop, method, hop_body, settings); !allowed) return allowed;
    // A redirect may switch the scheme, so the check made on the first URL is repeated per hop.
    if (hop.scheme != "http" && hop.scheme != "https") return std::unexpected("不支持的协议: " + hop.scheme);
    return {};
  };
  fetch.address_check = [lists = *lists, &settings](const net::Url& hop, const net::IpAddress& address) {
    return check_connected_address(lists, hop, address, settings);
  };
  fetch.resolver = environment.resolver;
  fetch.cancelled = environment.cancelled;

  auto fetched = net::guarded_fetch_detailed(fetch);
  if (!fetched) return std::unexpected(failure_text(fetched.error()));

  PluginResponse response;
  response.status = fetched->status;
  // Names are folded to lower case, so when a header repeats, its last printable value stays.
  for (const auto& header : fetched->headers)
    if (is_printable_header_value(header.value)) response.headers[files::ascii_lower(header.name)] = header.value;
  if (request.binary)
    response.body = base64(fetched->body);
  else
    response.body = files::to_utf8_lossy(
        std::string_view(reinterpret_cast<const char*>(fetched->body.data()), fetched->body.size()));
  return response;
}

}  // namespace velk::plugin_http
