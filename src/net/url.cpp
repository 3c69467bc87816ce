#include "net/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <vector>

namespace velk::net {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_special_scheme(std::string_view scheme) {
  // file: URLs are never fetched here; they stay opaque.
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::string percent_encode(std::string_view text, std::string_view also) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || also.find(c) != std::string_view::npos) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One part of a numeric IPv4 host: decimal, 0x hexadecimal or 0 octal.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > 0xffffffffULL * 256) return std::nullopt;
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i)
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i)
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

struct ParsedHost {
  std::string host;
  bool ip = false;
};

std::expected<ParsedHost, std::string> parse_host(std::string_view raw) {
  if (raw.starts_with("[")) {
    if (!raw.ends_with("]")) return std::unexpected("invalid IPv6 address");
    std::string inner(raw.substr(1, raw.size() - 2));
    in6_addr address{};
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return std::unexpected("invalid IPv6 address");
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return ParsedHost{"[" + std::string(text) + "]", true};
  }
  std::string host = percent_decode(raw);
  for (char& c : host) {
    auto b = static_cast<unsigned char>(c);
    // Names outside ASCII would need IDNA processing; refuse them rather than guess.
    if (b >= 0x80) return std::unexpected("invalid international domain name");
    if (b <= 0x20 || b == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return std::unexpected("invalid domain character");
    c = lower(c);
  }
  if (host.empty()) return std::unexpected("empty host");
  if (ends_in_number(host)) {
    auto ipv4 = parse_ipv4(host);
    if (!ipv4) return std::unexpected(ipv4.error());
    return ParsedHost{*ipv4, true};
  }
  return ParsedHost{host, false};
}

std::string normalise_path(std::string_view raw, bool special) {
  std::string path(raw);
  if (special) std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string> segments;
  size_t start = 1;  // path begins with "/"
  bool trailing_slash = false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string segment = path.substr(start, i - start);
    std::string lowered;
    for (char c : segment) lowered += lower(c);
    bool last = i == path.size();
    if (lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = true;
    } else if (lowered == "." || lowered == "%2e") {
      trailing_slash = true;
    } else {
      segments.push_back(percent_encode(segment, "\"#<>?`{}"));
      trailing_slash = false;
    }
    if (last && trailing_slash) segments.emplace_back();
    start = i + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string Url::bare_host() const {
  if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  return host;
}

uint16_t Url::effective_port() const { return port ? *port : default_port(scheme).value_or(0); }

std::string Url::origin() const {
  return scheme + "://" + host + (port ? ":" + std::to_string(*port) : std::string());
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (special) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::expected<Url, std::string> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text += c;

  size_t colon = 0;
  if (text.empty() || !is_alpha(text[0])) return std::unexpected("relative URL without a base");
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) ||
                                 text[colon] == '+' || text[colon] == '-' || text[colon] == '.'))
    ++colon;
  if (colon >= text.size() || text[colon] != ':') return std::unexpected("relative URL without a base");

  Url url;
  for (size_t i = 0; i < colon; ++i) url.scheme += lower(text[i]);
  url.special = is_special_scheme(url.scheme);
  std::string_view rest = std::string_view(text).substr(colon + 1);

  auto take_fragment_and_query = [&](std::string_view& part, bool special) {
    if (auto hash = part.find('#'); hash != std::string_view::npos) {
      url.fragment = percent_encode(part.substr(hash + 1), "\"<>`");
      part = part.substr(0, hash);
    }
    if (auto question = part.find('?'); question != std::string_view::npos) {
      url.query = percent_encode(part.substr(question + 1), special ? "\"#<>'" : "\"#<>");
      part = part.substr(0, question);
    }
  };

  if (!url.special) {
    take_fragment_and_query(rest, false);
    url.path = std::string(rest);
    return url;
  }
  size_t skip = 0;
  while (skip < rest.size() && (rest[skip] == '/' || rest[skip] == '\\')) ++skip;
  rest.remove_prefix(skip);
  size_t end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);

  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto sep = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, sep), "\"#<>?`{}/:;=@[\\]^|");
    if (sep != std::string_view::npos)
      url.password = percent_encode(userinfo.substr(sep + 1), "\"#<>?`{}/:;=@[\\]^|");
  }
  std::string_view host_text = authority;
  size_t bracket_end = authority.starts_with("[") ? authority.find(']') : 0;
  if (bracket_end == std::string_view::npos) return std::unexpected("invalid IPv6 address");
  if (auto port_colon = authority.find(':', bracket_end); port_colon != std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      if (!std::all_of(port_text.begin(), port_text.end(), is_digit)) return std::unexpected("invalid port number");
      uint32_t port = 0;
      for (char c : port_text) {
        port = port * 10 + (c - '0');
        if (port > 65535) return std::unexpected("invalid port number");
      }
      if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
    }
  }
  auto host = parse_host(host_text);
  if (!host) return std::unexpected(host.error());
  url.host = host->host;
  url.host_is_ip = host->ip;

  take_fragment_and_query(after, true);
  url.path = normalise_path(after.empty() ? std::string_view("/") : after, true);
  return url;
}

std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference) {
  std::string_view trimmed = reference;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
  // An absolute reference carries its own scheme.
  size_t i = 0;
  while (i < trimmed.size() && (is_alpha(trimmed[i]) || (i > 0 && (is_digit(trimmed[i]) ||
                                 trimmed[i] == '+' || trimmed[i] == '-' || trimmed[i] == '.'))))
    ++i;
  if (i > 0 && i < trimmed.size() && trimmed[i] == ':') {
    std::string scheme;
    for (size_t k = 0; k < i; ++k) scheme += lower(trimmed[k]);
    // "http:path" relative to an http base is a relative reference in the standard.
    if (scheme != base.scheme || !base.special) return parse_url(trimmed);
    trimmed.remove_prefix(i + 1);
    if (!trimmed.starts_with("/") && !trimmed.starts_with("\\")) {
      std::string dir = base.path.substr(0, base.path.rfind('/') + 1);
      return parse_url(base.origin() + dir + std::string(trimmed));
    }
    if (trimmed.starts_with("//") || trimmed.starts_with("\\\\") || trimmed.starts_with("/\\") ||
        trimmed.starts_with("\\/"))
      return parse_url(base.scheme + ":" + std::string(trimmed));
  }
  std::string ref(trimmed);
  if (ref.size() >= 2 && (ref[0] == '/' || ref[0] == '\\') && (ref[1] == '/' || ref[1] == '\\'))
    return parse_url(base.scheme + ":" + ref);
  if (!ref.empty() && (ref[0] == '/' || ref[0] == '\\')) return parse_url(base.origin() + ref);
  std::string path_and_query = base.path + (base.query ? "?" + *base.query : std::string());
  if (ref.empty()) return parse_url(base.origin() + path_and_query);
  if (ref[0] == '#') return parse_url(base.origin() + path_and_query + ref);
  if (ref[0] == '?') return parse_url(base.origin() + base.path + ref);
  std::string dir = base.path.substr(0, base.path.rfind('/') + 1);
  return parse_url(base.origin() + dir + ref);
}

}  // namespace velk::net
