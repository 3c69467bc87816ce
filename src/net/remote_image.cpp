#include "net/remote_image.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

namespace velk::net {

namespace {

const RemoteImageSettings& settings_of(const RemoteImageEnvironment& environment) {
  static const RemoteImageSettings defaults;
  return environment.settings ? *environment.settings : defaults;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool address_internal(const RemoteImageEnvironment& environment, const IpAddress& address) {
  if (environment.internal_address) return environment.internal_address(address);
  return classify_address(address) != AddressKind::Public;
}

// Unicode whitespace at both ends (the ASCII blanks, NBSP, the U+2000 block, ideographic space…).
std::string_view trim_unicode(std::string_view text) {
  auto blank_at_start = [](std::string_view s) -> size_t {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (s.starts_with("\xc2\x85") || s.starts_with("\xc2\xa0")) return 2;
    if (s.starts_with("\xe1\x9a\x80") || s.starts_with("\xe3\x80\x80") || s.starts_with("\xe2\x80\xa8") ||
        s.starts_with("\xe2\x80\xa9") || s.starts_with("\xe2\x80\xaf") || s.starts_with("\xe2\x81\x9f"))
      return 3;
    if (s.size() >= 3 && s.starts_with("\xe2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
        static_cast<unsigned char>(s[2]) <= 0x8a)
      return 3;
    return 0;
  };
  auto blank_at_end = [&](std::string_view s) -> size_t {
    for (size_t n : {1u, 2u, 3u})
      if (s.size() >= n && blank_at_start(s.substr(s.size() - n)) == n) return n;
    return 0;
  };
  while (size_t n = blank_at_start(text)) text.remove_prefix(n);
  while (size_t n = blank_at_end(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::string> header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (lower_ascii(h.name) == name) return h.value;
  return std::nullopt;
}

bool is_redirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string status_error(int status, std::string_view given) {
  std::string out = "HTTP " + std::to_string(status);
  std::string_view phrase = given.empty() ? reason_phrase(status) : given;
  if (!phrase.empty()) out += " " + std::string(phrase);
  return out;
}

constexpr const char* kTooLarge = "图片超过 24MB";

}  // namespace

std::string_view reason_phrase(int status) {
  static const std::pair<int, std::string_view> kPhrases[] = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"}, {204, "No Content"},
      {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
      {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {425, "Too Early"}, {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {511, "Network Authentication Required"},
  };
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return phrase;
  return {};
}

std::string content_type_essence(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return {};
  }
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return lower_ascii(value);
}

bool host_is_internal(const Url& url, const RemoteImageEnvironment& environment) {
  const auto& settings = settings_of(environment);
  std::string host = lower_ascii(url.bare_host());
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty() || host == "localhost" || ends_with(host, ".localhost") || ends_with(host, ".local")) return true;
  if (std::find(settings.metadata_names.begin(), settings.metadata_names.end(), host) != settings.metadata_names.end())
    return true;
  if (auto literal = parse_ip_address(host)) return address_internal(environment, *literal);
  if (url.host_is_ip) return true;  // an address form we cannot read is not trusted
  auto resolved = environment.resolver ? environment.resolver(host) : system_resolver()(host);
  if (!resolved) return false;  // the request then fails on its own
  return std::any_of(resolved->begin(), resolved->end(),
                     [&](const IpAddress& address) { return address_internal(environment, address); });
}

std::expected<std::vector<uint8_t>, std::string> fetch_remote_image(std::string_view raw,
                                                                    const RemoteImageEnvironment& environment) {
  const auto& settings = settings_of(environment);
  auto parsed = parse_url(trim_unicode(raw));
  if (!parsed) return std::unexpected("图片地址无效");
  Url url = std::move(*parsed);
  if (url.scheme != "http" && url.scheme != "https") return std::unexpected("只支持 http/https 图片地址");
  if (!url.username.empty() || !url.password.empty()) return std::unexpected("图片地址不能带账号信息");
  if (url.host.empty()) return std::unexpected("图片地址缺少域名");
  if (host_is_internal(url, environment)) return std::unexpected("图片地址指向本地或内网，已拒绝");

  FetchRequest request;
  request.method = "GET";
  request.headers.push_back({"User-Agent", settings.user_agent});
  std::string host = lower_ascii(url.bare_host());
  for (const auto& [image_host, referrer] : settings.referrers)
    if (lower_ascii(image_host) == host) request.headers.push_back({"Referer", referrer});
  request.max_redirects = 0;  // followed below, under the same host guard
  request.connect_timeout_ms = settings.connect_timeout_ms;
  request.idle_timeout_ms = 0;
  request.max_body_bytes = settings.max_bytes;
  request.resolver = environment.resolver;
  request.url_rule = [](const Url& hop) -> std::expected<void, std::string> {
    if (hop.scheme != "http" && hop.scheme != "https") return std::unexpected("只支持 http/https 图片地址");
    return {};
  };
  // The connection goes only to an address the guard admits (the one that was checked).
  request.address_check = [&environment](const Url&, const IpAddress& address) -> std::expected<void, std::string> {
    if (address_internal(environment, address)) return std::unexpected("图片地址指向本地或内网，已拒绝");
    return {};
  };
  request.head_check = [&settings](int status, const std::vector<Header>& headers) -> std::expected<void, std::string> {
    if (status < 200 || status > 299) return {};
    if (auto length = header(headers, "content-length")) {
      uint64_t n = 0;
      auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), n);
      if (error == std::errc() && end == length->data() + length->size() && n > settings.max_bytes)
        return std::unexpected(kTooLarge);
    }
    std::string type = content_type_essence(header(headers, "content-type").value_or(""));
    if (type.empty() || type.starts_with("image/") || type == "application/octet-stream") return {};
    return std::unexpected("返回的不是图片（" + type + "）");
  };

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(settings.total_timeout_ms);
  for (int visits = 1;; ++visits) {
    request.url = url;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected("下载失败：operation timed out");
    request.total_timeout_ms = left;
    auto response = guarded_fetch_detailed(request);
    if (!response) {
      const auto& error = response.error();
      switch (error.kind) {
        case FetchErrorKind::TooLarge:
          return std::unexpected(kTooLarge);
        case FetchErrorKind::Refused:
          return std::unexpected(error.message);
        case FetchErrorKind::Read:
          return std::unexpected("读取失败：" + error.message);
        default:
          return std::unexpected("下载失败：" + error.message);
      }
    }
    int status = response->status;
    if (is_redirect(status) && visits < settings.max_visits) {
      auto location = header(response->headers, "location");
      std::expected<Url, std::string> next = std::unexpected(std::string("no location"));
      if (location) next = resolve_url(url, *location);
      // A redirect is followed only to an http(s) address with a host the guard admits;
      // otherwise the redirect response itself is the answer.
      if (next && (next->scheme == "http" || next->scheme == "https") && !next->host.empty() &&
          next->username.empty() && next->password.empty() && !host_is_internal(*next, environment)) {
        url = std::move(*next);
        continue;
      }
    }
    if (status < 200 || status > 299) return std::unexpected(status_error(status, response->status_text));
    if (response->body.empty()) return std::unexpected("图片为空");
    return std::move(response->body);
  }
}

}  // namespace velk::net
