// URL parsing after the WHATWG URL Standard, as far as our outbound checks need it:
// absolute URLs of the special schemes (http, https, ws, wss, ftp, file) are parsed into
// normalised parts (lower-case scheme and host, numeric IPv4 forms, default ports dropped,
// dot segments resolved, unsafe characters percent-encoded); other schemes keep their
// opaque rest. What is checked is what is fetched: the fetcher sends `href()`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velk::net {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;
  std::string host;    // lower case; IPv6 in brackets; empty for opaque URLs
  std::optional<uint16_t> port;  // absent for the scheme's default
  std::string path;    // "/..." for special schemes, the opaque rest otherwise
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"
  bool special = false;
  bool host_is_ip = false;

  std::string href() const;
  std::string origin() const;  // scheme://host[:port]
  uint16_t effective_port() const;
  std::string port_text() const { return port ? std::to_string(*port) : std::string(); }
  // The host without IPv6 brackets.
  std::string bare_host() const;
};

std::optional<uint16_t> default_port(std::string_view scheme);

std::expected<Url, std::string> parse_url(std::string_view text);

// Resolves a reference (a redirect's Location) against the URL it came from.
std::expected<Url, std::string> resolve_url(const Url& base, std::string_view reference);

}  // namespace velk::net
