// The one native HTTP client for outside addresses. Every request resolves its host once,
// checks the address it will connect to, pins the connection to that address, follows
// redirects by hand (re-checking each hop's URL and address), and stops reading at its
// body size cap instead of after the whole body.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/url.h"

namespace velk::net {

// An address the connection may go to (IPv4, or IPv6 with IPv4-mapped forms unwrapped).
struct IpAddress {
  int family = AF_INET;        // AF_INET or AF_INET6
  uint8_t bytes[16] = {};      // 4 or 16 significant bytes
  std::string text() const;
};

enum class AddressKind { Public, Loopback, Private, LinkLocal, Unspecified, Multicast, Reserved };
AddressKind classify_address(const IpAddress& address);
std::expected<IpAddress, std::string> parse_ip_address(std::string_view text);

// Resolves a host name to its addresses (injectable so tests stay on loopback).
using Resolver = std::function<std::expected<std::vector<IpAddress>, std::string>(const std::string& host)>;
Resolver system_resolver();

// Decides whether a connection to `address` may be made for `url`. The default admits
// public addresses only, and a non-public one only where the URL names that address
// itself (an allow list that lists "http://127.0.0.1:port" means it).
using AddressRule = std::function<bool(const Url& url, const IpAddress& address)>;
bool default_address_rule(const Url& url, const IpAddress& address);

// Decides whether a URL may be requested at all (the first one and every redirect hop).
using UrlRule = std::function<std::expected<void, std::string>(const Url& url)>;

// Like UrlRule, but also given the hop's own method and whether it carries a body (a 303
// turns a POST into a GET without one). Its refusal ends the request with its text as is.
using HopRule =
    std::function<std::expected<void, std::string>(const Url& url, std::string_view method, bool has_body)>;

// Like AddressRule, with the reason of a refusal (which ends the request with its text as is).
using AddressCheck = std::function<std::expected<void, std::string>(const Url& url, const IpAddress& address)>;

// Cookies shared by the requests of one client, kept in a file (mode 0600).
class CookieJar {
 public:
  explicit CookieJar(std::string file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  void* share_handle() const { return share_; }
  const std::string& file() const { return file_; }
  // Writes the jar's file (atomically: a temporary file renamed over it).
  void save();

 private:
  std::string file_;
  void* share_ = nullptr;
  std::unique_ptr<struct CookieLocks> locks_;
};

struct Header {
  std::string name, value;
};

// HTTP tokens (methods, header names), and headers with a token name and a value free of
// CR, LF and NUL.
bool is_http_token(std::string_view text);
bool is_valid_header(const Header& header);

struct FetchRequest {
  std::string method = "GET";
  Url url;
  std::vector<Header> headers;
  std::vector<uint8_t> body;
  int max_redirects = 10;  // 0: answer a redirect response itself
  long connect_timeout_ms = 30000;
  // A transfer that moves less than a byte a second for this long ends with a time-out:
  // a server that accepts and never answers, or stalls half way, cannot hold a thread.
  long idle_timeout_ms = 30000;
  // For all hops together. A server that sends a byte now and then never trips the idle
  // limit, so every request has this bound too (0: none, for no caller of the program's).
  long total_timeout_ms = 120000;
  size_t max_body_bytes = 64u << 20;
  UrlRule url_rule;            // required unless hop_rule is given
  HopRule hop_rule;            // checked before every hop, the first one included
  AddressRule address_rule = default_address_rule;
  AddressCheck address_check;  // when given, used instead of address_rule
  Resolver resolver;           // empty: the system's
  CookieJar* cookies = nullptr;
  std::shared_ptr<std::atomic<bool>> cancelled;  // set to stop the request
  // PEM text of a certificate authority trusted besides the system's (empty: none).
  std::string extra_ca_pem;
  // Called with the status and headers of each hop's response before its body is read; a
  // refusal ends the request (kind Refused, its text as is) without reading the body.
  std::function<std::expected<void, std::string>(int status, const std::vector<Header>& headers)> head_check;
};

struct FetchResponse {
  int status = 0;
  std::string status_text;
  Url url;  // the final address after redirects
  std::vector<Header> headers;
  std::vector<uint8_t> body;
};

// Why a request ended without a response, for callers that word each case themselves.
enum class FetchErrorKind {
  Refused,    // a rule refused a hop's URL or address: `message` is the rule's own text
  Send,       // no response arrived (connection, time-out, redirects)
  Read,       // the response began but its body could not be read whole
  TooLarge,   // the body passed max_body_bytes: `length` is its Content-Length, else the bytes read
  Cancelled,
};
struct FetchError {
  FetchErrorKind kind = FetchErrorKind::Send;
  std::string message;
  std::string url;  // the hop that failed
  uint64_t length = 0;
};

std::expected<FetchResponse, FetchError> guarded_fetch_detailed(const FetchRequest& request);
std::expected<FetchResponse, std::string> guarded_fetch(const FetchRequest& request);

// "data:" URLs are answered locally: the media type and the decoded bytes.
struct DataUrl {
  std::string media_type;
  std::vector<uint8_t> body;
};
std::expected<DataUrl, std::string> decode_data_url(std::string_view href);

}  // namespace velk::net
