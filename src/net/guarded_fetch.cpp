/*
 * Performs HTTP requests through libcurl under rules on URLs and addresses, following redirects
 * itself so that each hop meets those rules. For a hop, guarded_fetch_detailed applies the URL
 * rules, pick_address settles on one permitted address, and perform connects to that address. The
 * libcurl callbacks of a transfer share one Transfer, which collects the response and the reason
 * for a stop; perform turns it into a response or a typed error. A CookieJar carries cookies
 * between requests and guards them with mutexes. The remaining helpers classify IP addresses,
 * check header syntax and decode data: URLs without network access.
 */
#include "net/guarded_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace velk::net {

namespace {

// Both the CookieJar constructor and guarded_fetch_detailed come through here, so whichever runs
// first sets libcurl up, and call_once makes threads that arrive together wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Other 3xx codes, such as 300 and 304, are handed to the caller as ordinary responses.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What the callbacks of one transfer record. It borrows the request, which must outlive the
// transfer. The refusal and size fields tell perform why a callback stopped libcurl, since libcurl
// itself reports just a write error.
struct Transfer {
  const FetchRequest* request = nullptr;
  FetchResponse response;
  bool too_large = false;
  uint64_t too_large_length = 0;
  std::optional<uint64_t> content_length;
  int line_status = 0;            // the status of the response whose headers are arriving
  bool headers_complete = false;  // the final response's headers have all arrived
  bool head_checked = false;
  std::optional<std::string> head_refusal;
};

// Runs the request's head check once per response; false stops the transfer.
bool check_head(Transfer* transfer) {
  // Later body chunks reuse the first verdict, so the caller's check is not run again for the same
  // response.
  if (transfer->head_checked) return !transfer->head_refusal;
  transfer->head_checked = true;
  const auto& check = transfer->request->head_check;
  if (!check) return true;
  auto allowed = check(transfer->line_status, transfer->response.headers);
  if (!allowed) transfer->head_refusal = allowed.error();
  return allowed.has_value();
}

// Receives a chunk of decoded body. Returning a number other than the chunk's length makes libcurl
// abort, so each refusal returns 0 after noting its reason in the Transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  auto& body = transfer->response.body;
  if (!check_head(transfer)) return 0;
  // A length announced above the cap is refused before any of the body is kept.
  if (transfer->content_length && *transfer->content_length > transfer->request->max_body_bytes) {
    transfer->too_large = true;
    transfer->too_large_length = *transfer->content_length;
    return 0;
  }
  // The test comes before the insert, so the body never grows past the cap. With a cap of 10 and 8
  // bytes held, a 3-byte chunk is dropped whole and, without an announced length, 11 is reported.
  if (body.size() + length > transfer->request->max_body_bytes) {
    transfer->too_large = true;
    transfer->too_large_length = transfer->content_length.value_or(body.size() + length);
    return 0;  // stops the transfer at once
  }
  body.insert(body.end(), data, data + length);
  return length;
}

// Receives one header line per call. It returns the full length even for lines it ignores, because
// a smaller number would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // A blank line ends a header block, but a 1xx block is only interim: after 100 this stays
    // false, and the final response's block sets it.
    transfer->headers_complete = transfer->line_status >= 200;
    return length;
  }
  if (line.starts_with("HTTP/")) {
    // A new response (after 100 Continue, say): forget the previous one's headers.
    transfer->response.headers.clear();
    transfer->content_length.reset();
    transfer->headers_complete = false;
    transfer->head_checked = false;
    transfer->head_refusal.reset();
    auto first = line.find(' ');
    auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // For "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, giving status 404 and the text "Not
    // Found". A line without a second space leaves the text empty.
    transfer->line_status = first == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(first + 1, 3)).c_str());
    transfer->response.status_text =
        second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1));
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  std::string name(line.substr(0, colon));
  if (lower_ascii(name) == "content-length") {
    uint64_t n = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The length counts only if the whole value is a number that fits 64 bits. Otherwise
    // content_length stays as it was, and on_body still enforces the cap by counting.
    if (error == std::errc() && end == value.data() + value.size()) transfer->content_length = n;
  }
  // Repeated headers are kept as separate entries in order of arrival, with the name's case
  // untouched.
  transfer->response.headers.push_back({std::move(name), std::string(value)});
  return length;
}

// libcurl calls this regularly during a transfer. A nonzero result ends it with
// CURLE_ABORTED_BY_CALLBACK, which perform reports as Cancelled; a request without a cancel flag
// runs on.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto& cancelled = transfer->request->cancelled;
  return cancelled && cancelled->load() ? 1 : 0;
}

// The system's trusted authorities (libcurl's default bundle) followed by `extra`: libcurl
// takes one bundle, so an extra authority is added by handing it both.
std::string ca_bundle_with(const std::string& extra) {
  // Read once, on the first call, and kept for the life of the process, so later changes to the
  // system's file are not seen. If the file cannot be opened the text is empty and the result
  // holds just `extra`.
  static const std::string system_bundle = [] {
    std::string text;
    CURL* curl = curl_easy_init();
    char* path = nullptr;
    if (curl && curl_easy_getinfo(curl, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
      if (FILE* file = std::fopen(path, "rb")) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
      }
    }
    if (curl) curl_easy_cleanup(curl);
    return text;
  }();
  // The newline between the parts keeps the last PEM line of one from running into the first line
  // of the other.
  return system_bundle + "\n" + extra + "\n";
}

// Chooses the single address a hop will connect to. An IP literal skips DNS; a name goes to the
// request's resolver or the system's. Candidates are tried against the rule in order and the first
// permitted one wins. There is no second try with another address if connecting to it fails.
std::expected<IpAddress, FetchError> pick_address(const FetchRequest& request, const Url& url) {
  auto failed = [&url](FetchErrorKind kind, std::string message) {
    return std::unexpected(FetchError{kind, std::move(message), url.href(), 0});
  };
  std::vector<IpAddress> candidates;
  if (url.host_is_ip) {
    auto literal = parse_ip_address(url.bare_host());
    if (!literal) return failed(FetchErrorKind::Send, literal.error());
    candidates.push_back(*literal);
  } else {
    auto resolved = request.resolver ? request.resolver(url.host) : system_resolver()(url.host);
    if (!resolved) return failed(FetchErrorKind::Send, resolved.error());
    candidates = std::move(*resolved);
  }
  if (candidates.empty()) return failed(FetchErrorKind::Send, "no address found for " + url.host);
  // An address_check replaces address_rule and the default rule altogether. When it turns down
  // every candidate, the caller sees the reason given for the first.
  if (request.address_check) {
    std::optional<std::string> first_refusal;
    for (const auto& address : candidates) {
      auto allowed = request.address_check(url, address);
      if (allowed) return address;
      if (!first_refusal) first_refusal = allowed.error();
    }
    // first_refusal is set here: the list is not empty, and a pass through the loop either returns
    // or records a refusal.
    return failed(FetchErrorKind::Refused, *first_refusal);
  }
  // The default rule applies when the request brings none, so leaving both fields unset does not
  // switch address filtering off.
  const AddressRule& rule = request.address_rule ? request.address_rule : AddressRule(default_address_rule);
  for (const auto& address : candidates)
    if (rule(url, address)) return address;
  return failed(FetchErrorKind::Refused, "address " + candidates.front().text() + " of " + url.host +
                                             " is not allowed for outside requests");
}

// The part of a request that redirects may change. It starts as a copy of the FetchRequest, which
// itself stays unmodified.
struct Hop {
  std::string method;
  Url url;
  std::vector<Header> headers;
  std::vector<uint8_t> body;
};

// Runs one hop without following redirects. The callbacks and several options point into locals,
// the request and the hop, so all of these must stay alive until the handle is cleaned up.
std::expected<FetchResponse, FetchError> perform(const FetchRequest& request, const Hop& hop,
                                                 const IpAddress& address, long timeout_ms) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(FetchError{FetchErrorKind::Send, "cannot start an HTTP request", hop.url.href(), 0});
  Transfer transfer;
  transfer.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};
  std::string href = hop.url.href();
  // The connection goes to the address that was checked, whatever DNS says later.
  std::string pin = hop.url.bare_host() + ":" + std::to_string(hop.url.effective_port()) + ":" +
                    (address.family == AF_INET6 ? "[" + address.text() + "]" : address.text());
  curl_slist* resolve = curl_slist_append(nullptr, pin.c_str());
  curl_slist* headers = nullptr;
  for (const auto& h : hop.headers) headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
  // A header line with nothing after the colon tells libcurl not to send its own. This stops it
  // from adding "Expect: 100-continue" to larger uploads and waiting for the answer, unless the
  // caller set Expect.
  if (hop.headers.empty() || std::none_of(hop.headers.begin(), hop.headers.end(), [](const Header& h) {
        return lower_ascii(h.name) == "expect";
      }))
    headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, href.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment: it would bypass the pin
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects come back to guarded_fetch_detailed; if libcurl followed them, the new target would
  // skip the URL and address rules.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which would not work well with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // decoded bytes count against the cap
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // libcurl leaves the progress callback uncalled by default, so without this line cancelling
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  if (request.idle_timeout_ms > 0) {
    // libcurl measures the low-speed window in whole seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds up to whole seconds: 1500 ms becomes 2499 / 1000 = 2. The transfer ends when it stays
    // below one byte per second for that long.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (request.idle_timeout_ms + 999) / 1000));
  }
  if (timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  std::string ca_bundle;
  if (!request.extra_ca_pem.empty()) {
    ca_bundle = ca_bundle_with(request.extra_ca_pem);
    // NOCOPY makes libcurl read straight from ca_bundle, which is why that string is declared
    // outside this block and lives past curl_easy_perform. The blob takes the place of the default
    // bundle, so it has to contain the system's authorities too.
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (request.cookies) {
    curl_easy_setopt(curl, CURLOPT_SHARE, request.cookies->share_handle());
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  }
  // HEAD needs NOBODY rather than a custom method name; otherwise libcurl would wait for a body
  // that the server does not send. A body set on a HEAD hop is not sent.
  if (hop.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (hop.method != "GET" || !hop.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    // POST, PUT and PATCH take this path even without a body, so that they announce a length of 0.
    // A DELETE without a body sends just its method name.
    if (!hop.body.empty() || hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH") {
      // The explicit size lets the body contain NUL bytes. libcurl does not copy POSTFIELDS, so
      // hop.body must not change during the transfer.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body.empty() ? "" : reinterpret_cast<const char*>(hop.body.data()));
    }
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The handle goes first, because libcurl keeps pointers to both lists instead of copying them.
  curl_easy_cleanup(curl);
  curl_slist_free_all(resolve);
  curl_slist_free_all(headers);

  auto failed = [&href](FetchErrorKind kind, std::string message, uint64_t length = 0) {
    return std::unexpected(FetchError{kind, std::move(message), href, length});
  };
  // A response without a body, such as one to HEAD or a 204, never reaches on_body, so its head
  // check runs here.
  if (code == CURLE_OK && !transfer.head_checked && transfer.headers_complete) check_head(&transfer);
  // Refusal and size come before the libcurl code: on_body caused that code by returning 0, and
  // the generic write error would hide the real reason.
  if (transfer.head_refusal) return failed(FetchErrorKind::Refused, *transfer.head_refusal);
  if (transfer.too_large)
    return failed(FetchErrorKind::TooLarge,
                  "response body exceeds the limit of " + std::to_string(request.max_body_bytes) + " bytes",
                  transfer.too_large_length);
  if (code == CURLE_ABORTED_BY_CALLBACK) return failed(FetchErrorKind::Cancelled, "request cancelled");
  std::string reason = error_text[0] ? error_text : curl_easy_strerror(code);
  // Failing before the final headers counts as Send, and failing later, while the body arrives, as
  // Read.
  FetchErrorKind kind = transfer.headers_complete ? FetchErrorKind::Read : FetchErrorKind::Send;
  if (code == CURLE_OPERATION_TIMEDOUT)
    return failed(kind, "error sending request for url (" + href + "): timed out: " + reason);
  if (code != CURLE_OK) return failed(kind, "error sending request for url (" + href + "): " + reason);
  transfer.response.status = static_cast<int>(status);
  transfer.response.url = hop.url;
  return std::move(transfer.response);
}

// Returns the first match. `name` must be given in lower case, since only the header's own name is
// lowered.
std::optional<std::string> header_value(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (lower_ascii(h.name) == name) return h.value;
  return std::nullopt;
}

}  // namespace

// ---- Addresses ----------------------------------------------------------------------------

std::string IpAddress::text() const {
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, bytes, out, sizeof out);
  return out;
}

// Accepts IPv4 and IPv6 text. The copy into a string supplies the closing NUL that inet_pton
// needs.
std::expected<IpAddress, std::string> parse_ip_address(std::string_view text) {
  std::string s(text);
  IpAddress address;
  if (inet_pton(AF_INET, s.c_str(), address.bytes) == 1) {
    address.family = AF_INET;
    return address;
  }
  if (inet_pton(AF_INET6, s.c_str(), address.bytes) != 1) return std::unexpected("invalid IP address " + s);
  address.family = AF_INET6;
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(address.bytes, mapped, 12) == 0) {
    IpAddress v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes, address.bytes + 12, 4);
    return v4;
  }
  return address;
}

// Sorts an address by its leading bytes. The order matters for IPv6: the exact forms :: and ::1
// must be tested before the IPv4-compatible prefix, which would match them as well.
AddressKind classify_address(const IpAddress& address) {
  const uint8_t* b = address.bytes;
  if (address.family == AF_INET) {
    if (b[0] == 0) return AddressKind::Unspecified;
    if (b[0] == 127) return AddressKind::Loopback;
    // The masks cover ranges that end inside a byte: & 0xf0 == 16 accepts 172.16 to 172.31, and &
    // 0xc0 == 64 accepts 100.64 to 100.127, the carrier-shared range.
    if (b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
        (b[0] == 100 && (b[1] & 0xc0) == 64))
      return AddressKind::Private;
    if (b[0] == 169 && b[1] == 254) return AddressKind::LinkLocal;
    if (b[0] >= 224 && b[0] <= 239) return AddressKind::Multicast;
    // Covers 240 and up, including broadcast, then special-purpose, benchmarking (198.18 and
    // 198.19) and documentation ranges.
    if (b[0] >= 240 || (b[0] == 192 && b[1] == 0 && b[2] == 0) || (b[0] == 198 && (b[1] & 0xfe) == 18) ||
        (b[0] == 192 && b[1] == 0 && b[2] == 2) || (b[0] == 198 && b[1] == 51 && b[2] == 100) ||
        (b[0] == 203 && b[1] == 0 && b[2] == 113))
      return AddressKind::Reserved;
    return AddressKind::Public;
  }
  static const uint8_t zero[16] = {};
  if (std::memcmp(b, zero, 16) == 0) return AddressKind::Unspecified;
  if (std::memcmp(b, zero, 15) == 0 && b[15] == 1) return AddressKind::Loopback;
  // IPv4-compatible (::a.b.c.d) and NAT64 (64:ff9b::a.b.c.d) forms carry an IPv4 address.
  static const uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, zero, 12) == 0 || std::memcmp(b, nat64, 12) == 0) {
    IpAddress v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes, b + 12, 4);
    AddressKind inner = classify_address(v4);
    return inner == AddressKind::Public ? AddressKind::Reserved : inner;
  }
  if ((b[0] & 0xfe) == 0xfc) return AddressKind::Private;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return AddressKind::LinkLocal;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return AddressKind::Private;  // site-local
  if (b[0] == 0xff) return AddressKind::Multicast;
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return AddressKind::Reserved;
  if (b[0] == 0x20 && b[1] == 0x02) return AddressKind::Reserved;  // 6to4 wraps any IPv4 address
  return AddressKind::Public;
}

bool default_address_rule(const Url& url, const IpAddress& address) {
  if (classify_address(address) == AddressKind::Public) return true;
  if (!url.host_is_ip) return false;
  auto named = parse_ip_address(url.bare_host());
  // IPv4 uses just the first 4 of the 16 bytes, so the comparison length follows the family.
  return named && named->family == address.family &&
         std::memcmp(named->bytes, address.bytes, address.family == AF_INET ? 4 : 16) == 0;
}

Resolver system_resolver() {
  return [](const std::string& host) -> std::expected<std::vector<IpAddress>, std::string> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) return std::unexpected("cannot resolve " + host + ": " + gai_strerror(status));
    std::vector<IpAddress> addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      else if (a->ai_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
      else
        continue;
      // Going through text applies parse_ip_address's unwrapping of IPv4-mapped addresses to DNS
      // answers too.
      if (auto address = parse_ip_address(text)) addresses.push_back(*address);
    }
    freeaddrinfo(found);
    return addresses;
  };
}

// ---- Cookies ------------------------------------------------------------------------------

struct CookieLocks {
  std::mutex mutex[CURL_LOCK_DATA_LAST];
};

// Creates the share that lets separate curl handles, possibly on different threads, use the same
// cookies. With no file name the cookies live in memory only.
CookieJar::CookieJar(std::string file) : file_(std::move(file)), locks_(std::make_unique<CookieLocks>()) {
  global_init();
  CURLSH* share = curl_share_init();
  share_ = share;
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share, CURLSHOPT_USERDATA, locks_.get());
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC,
                    +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
                      static_cast<CookieLocks*>(user)->mutex[data].lock();
                    });
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
    static_cast<CookieLocks*>(user)->mutex[data].unlock();
  });
  if (file_.empty()) return;
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, file_.c_str());
    // Loads the file into the share right away; otherwise libcurl would wait for a transfer, and
    // this handle never makes one.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "RELOAD");
    curl_easy_cleanup(curl);
  }
}

// The body runs before the members are destroyed, so the mutexes still exist if libcurl takes a
// lock during cleanup. Requests using the jar must have finished by then.
CookieJar::~CookieJar() {
  if (share_) curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// Writes the shared cookies through a temporary handle. FLUSH does so at once, without a transfer.
void CookieJar::save() {
  if (file_.empty()) return;
  if (CURL* curl = curl_easy_init()) {
    curl_easy_setopt(curl, CURLOPT_SHARE, share_);
    curl_easy_setopt(curl, CURLOPT_COOKIEJAR, file_.c_str());
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, "FLUSH");
    curl_easy_cleanup(curl);
    ::chmod(file_.c_str(), 0600);
  }
}

// ---- Requests -----------------------------------------------------------------------------

std::expected<FetchResponse, FetchError> guarded_fetch_detailed(const FetchRequest& request) {
  global_init();
  Hop hop{request.method, request.url, request.headers, request.body};
  auto failed = [&hop](FetchErrorKind kind, std::string message) {
    return std::unexpected(FetchError{kind, std::move(message), hop.url.href(), 0});
  };
  // A request without a URL rule is refused outright, so forgetting to set one cannot open up
  // every address.
  if (!request.url_rule && !request.hop_rule) return failed(FetchErrorKind::Refused, "no URL rule for the request");
  using Clock = std::chrono::steady_clock;
  // One deadline spans all hops, so a chain of redirects cannot restart the clock. A total of 0 or
  // less means no overall limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.total_timeout_ms);
  for (int redirects = 0;; ++redirects) {
    if (request.hop_rule)
      if (auto allowed = request.hop_rule(hop.url, hop.method, !hop.body.empty()); !allowed)
        return failed(FetchErrorKind::Refused, allowed.error());
    if (request.url_rule)
      if (auto allowed = request.url_rule(hop.url); !allowed) return failed(FetchErrorKind::Refused, allowed.error());
    auto address = pick_address(request, hop.url);
    if (!address) return std::unexpected(address.error());
    long timeout_ms = 0;
    if (request.total_timeout_ms > 0) {
      timeout_ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (timeout_ms <= 0)
        return failed(FetchErrorKind::Send, "error sending request for url (" + hop.url.href() + "): timed out");
    }
    auto response = perform(request, hop, *address, timeout_ms);
    if (!response) return response;
    auto location = header_value(response->headers, "location");
    // With max_redirects at 0 the redirect response itself is returned. With 2, two redirects are
    // followed and a third one is an error.
    if (!is_redirect(response->status) || !location || request.max_redirects <= 0) return response;
    if (redirects >= request.max_redirects)
      return failed(FetchErrorKind::Send,
                    "error following redirect for url (" + hop.url.href() + "): too many redirects");
    auto next = resolve_url(hop.url, *location);
    if (!next) return failed(FetchErrorKind::Send, "invalid redirect address " + *location + ": " + next.error());
    // The loop would test the target again at its top; testing it here as well lets the message
    // say that a redirect led there.
    if (request.url_rule)
      if (auto allowed = request.url_rule(*next); !allowed)
        return failed(FetchErrorKind::Refused, "redirect to " + next->href() + " refused: " + allowed.error());
    // 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST. 307 and 308
    // repeat the method and the body.
    bool to_get = response->status == 303 ? hop.method != "HEAD"
                                          : (response->status == 301 || response->status == 302) && hop.method == "POST";
    if (to_get) {
      hop.method = "GET";
      hop.body.clear();
      // These headers describe the body that was just dropped.
      std::erase_if(hop.headers, [](const Header& h) {
        auto name = lower_ascii(h.name);
        return name == "content-type" || name == "content-length" || name == "content-encoding";
      });
    }
    // Credentials meant for one origin must not reach another. The headers stay removed for the
    // rest of the chain, even if it returns to the first origin. This must run before hop.url is
    // replaced below.
    if (next->origin() != hop.url.origin())
      std::erase_if(hop.headers, [](const Header& h) {
        auto name = lower_ascii(h.name);
        return name == "authorization" || name == "cookie" || name == "proxy-authorization";
      });
    hop.url = std::move(*next);
  }
}

// The same fetch for callers that need just the message; the error's kind, URL and length are
// dropped.
std::expected<FetchResponse, std::string> guarded_fetch(const FetchRequest& request) {
  auto response = guarded_fetch_detailed(request);
  if (!response) return std::unexpected(std::move(response.error().message));
  return std::move(*response);
}

// Accepts the characters HTTP allows in header names and methods; empty text is not a token.
bool is_http_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// A line break in the value would start another header line, and a NUL would cut short the C
// string passed to libcurl.
bool is_valid_header(const Header& header) {
  return is_http_token(header.name) && std::none_of(header.value.begin(), header.value.end(), [](char c) {
           return c == '\r' || c == '\n' || c == '\0';
         });
}

// ---- data: URLs ----------------------------------------------------------------------------

std::expected<DataUrl, std::string> decode_data_url(std::string_view href) {
  if (!href.starts_with("data:")) return std::unexpected("not a data URL");
  href.remove_prefix(5);
  if (auto hash = href.find('#'); hash != std::string_view::npos) href = href.substr(0, hash);
  auto comma = href.find(',');
  if (comma == std::string_view::npos) return std::unexpected("invalid data URL: no comma");
  std::string media(href.substr(0, comma));
  std::string_view payload = href.substr(comma + 1);
  auto trim = [](std::string& s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  };
  trim(media);
  bool base64 = false;
  // Only the last parameter can mark Base64, in any case and with spaces around it. The marker is
  // then removed from the media type.
  if (auto semicolon = media.rfind(';'); semicolon != std::string::npos) {
    std::string tail = lower_ascii(media.substr(semicolon + 1));
    trim(tail);
    if (tail == "base64") {
      base64 = true;
      media.erase(semicolon);
      trim(media);
    }
  }
  // Fills in the default type: nothing becomes "text/plain;charset=US-ASCII", and ";charset=utf-8"
  // becomes "text/plain;charset=utf-8".
  if (media.empty() || media.starts_with(";")) media = "text/plain" + (media.empty() ? ";charset=US-ASCII" : media);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < payload.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // "%41" gives 4 * 16 + 1 = 65, "A". A percent sign without two hex digits after it is kept as
    // it stands.
    if (payload[i] == '%' && i + 2 < payload.size() + 0 && hex(payload[i + 1]) >= 0 && hex(payload[i + 2]) >= 0) {
      bytes.push_back(static_cast<uint8_t>(hex(payload[i + 1]) * 16 + hex(payload[i + 2])));
      i += 2;
    } else {
      bytes.push_back(static_cast<uint8_t>(payload[i]));
    }
  }
  if (!base64) return DataUrl{media, std::move(bytes)};
  std::vector<uint8_t> decoded;
  uint32_t buffer = 0;
  int bits = 0, padding = 0;
  for (uint8_t c : bytes) {
    if (std::isspace(c)) continue;
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') { ++padding; continue; }
    else return std::unexpected("invalid data URL: bad base64");
    // Once a "=" has been seen, only further "=" and white space may follow.
    if (padding) return std::unexpected("invalid data URL: bad base64");
    // For "SGk=", S and G give 18 * 64 + 6 = 1158 in 12 bits; shifting by 4 yields 72, "H". Adding
    // k (36) leaves 10 bits, which yield 105, "i", and 2 spare bits. Older bits may overflow at
    // the top, as at most the low 12 are read.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded.push_back(static_cast<uint8_t>((buffer >> bits) & 0xff));
    }
  }
  // Six bits left over mean a lone final character, too little for a byte. Missing padding is
  // accepted, and spare bits are ignored.
  if (padding > 2 || bits >= 6) return std::unexpected("invalid data URL: bad base64");
  return DataUrl{media, std::move(decoded)};
}

}  // namespace velk::net
