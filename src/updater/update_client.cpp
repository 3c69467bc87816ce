/*
 * Finds out whether a newer release exists and downloads its package with the signature verified.
 * updater_settings supplies the addresses and the key, and guarded_fetcher turns those settings
 * into a Fetch function that check_feed and download_verified receive as a parameter, so tests can
 * pass their own. check_feed yields a FeedRelease, whose address and signature download_verified
 * then uses. Failures travel back as error texts in std::expected.
 */
#include "updater/update_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <fstream>

#include "net/guarded_fetch.h"

namespace velk::updater {

namespace {

// Splits a version into numbers, dropping one leading "v" and everything from the first "-" or
// "+": "v1.10.0-rc1" gives 1, 10, 0. The result has at least one part, since empty text gives a
// single 0.
std::vector<long> version_parts(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<long> parts;
  while (true) {
    auto dot = text.find('.');
    auto part = text.substr(0, dot);
    long value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part has to be a number that fits, so "2beta", an empty part and an overflowing
    // one all count as 0.
    parts.push_back(error == std::errc() && end == part.data() + part.size() ? value : 0);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

// A missing key and a value of another type both give an empty string, so callers test for
// emptiness alone.
std::string text_field(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Parts compare as numbers from the left and the first difference decides: for "1.10" against
// "1.9.9" the second parts are 10 and 9, so the result is 1. The shorter version is padded with
// zeros.
int compare_versions(std::string_view a, std::string_view b) {
  auto left = version_parts(a), right = version_parts(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    long x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::expected<FeedRelease, std::string> parse_feed(std::string_view text) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which is not an
  // object and so takes the same error path as a wrong top-level type.
  auto feed = nlohmann::json::parse(text, nullptr, false);
  if (!feed.is_object()) return std::unexpected("the update feed is not a JSON object");
  FeedRelease release;
  release.version = text_field(feed, "version");
  release.notes = text_field(feed, "notes");
  release.pub_date = text_field(feed, "pub_date");
  if (release.version.empty()) return std::unexpected("the update feed names no version");
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) return std::unexpected("the update feed lists no platforms");
  auto entry = platforms->find(std::string(kPlatform));
  if (entry == platforms->end() || !entry->is_object()) return std::unexpected("the update feed has no package for this system");
  release.url = text_field(*entry, "url");
  // An empty signature is let through here, so a feed can still announce a version;
  // download_verified is what refuses it.
  release.signature = text_field(*entry, "signature");
  if (release.url.empty()) return std::unexpected("the update feed has no package address");
  return release;
}

UpdaterSettings updater_settings(const std::vector<std::string>& endpoints, const std::string& public_key) {
  UpdaterSettings settings;
  settings.feeds = endpoints;
  settings.manifests = {"https://download.velk.app/updates/latest.json", "https://gh.velk.app/velk-editor/releases/main/latest.json",
                        "https://cdn.jsdelivr.net/gh/velk-editor/releases@main/latest.json",
                        "https://raw.githubusercontent.com/velk-editor/releases/main/latest.json"};
  settings.notes = {"https://download.velk.app/updates/notes.json", "https://gh.velk.app/velk-editor/releases/main/notes.json",
                    "https://cdn.jsdelivr.net/gh/velk-editor/releases@main/notes.json"};
  settings.download_page = "https://velk.app/download";
  settings.releases_page = "https://velk.app/releases";
  settings.public_key = public_key;
#ifdef VELK_TEST_HOOKS
  // Compiled in only for test builds. The base is joined to the paths as it stands, so it has to
  // end with a slash.
  if (const char* base = std::getenv("VELK_TEST_UPDATE_BASE"); base && *base) {
    std::string b = base;
    settings.feeds = {b + "updates/free.json"};
    settings.manifests = {b + "updates/latest.json"};
    settings.notes = {b + "updates/notes.json"};
    settings.download_page = b + "download";
    settings.releases_page = b + "releases";
  } else {
    // Test runs reach nothing outside loopback: without a test feed there is none.
    settings.feeds.clear();
    settings.manifests.clear();
    settings.notes.clear();
  }
  // The key file is read whole, as parse_configured_key accepts either the file's text or its
  // Base64. A file that cannot be opened leaves the key empty.
  if (const char* key_file = std::getenv("VELK_TEST_UPDATE_KEY"); key_file && *key_file) {
    std::ifstream in(key_file, std::ios::binary);
    settings.public_key.assign(std::istreambuf_iterator<char>(in), {});
  }
#endif
  return settings;
}

// The origins are collected once, so later changes to the settings do not reach a fetcher already
// made. The returned function owns its copies of the origins and the rule, and therefore may
// outlive the settings.
Fetch guarded_fetcher(long timeout_ms, const UpdaterSettings& settings, PublicAddress is_public) {
  std::vector<std::string> trusted;
  // An address that does not parse is left out and so never widens what may be reached.
  for (const auto* list : {&settings.feeds, &settings.manifests, &settings.notes})
    for (const auto& address : *list)
      if (auto url = net::parse_url(address)) trusted.push_back(url->origin());
  if (!is_public)
    is_public = [](const net::IpAddress& address) { return net::classify_address(address) == net::AddressKind::Public; };
  return [timeout_ms, trusted = std::move(trusted), is_public = std::move(is_public)](
             const std::string& address, size_t limit) -> std::expected<std::vector<uint8_t>, std::string> {
    auto url = net::parse_url(address);
    if (!url) return std::unexpected(url.error());
    net::FetchRequest request;
    request.url = *url;
    request.max_body_bytes = limit;
    request.total_timeout_ms = timeout_ms;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.url_rule = [](const net::Url& hop) -> std::expected<void, std::string> {
      if (hop.scheme == "http" || hop.scheme == "https") return {};
      return std::unexpected("only http and https addresses are fetched");
    };
    // Every hop, the first one included, passes this before its connection is made.
    request.address_rule = [&trusted, &is_public](const net::Url& hop, const net::IpAddress& at) {
      if (is_public(at)) return true;
      // Off the public internet, a configured origin alone is not enough: the host must also be a
      // literal IP equal to the address being connected to. A configured host name that resolves
      // to a private address is therefore refused.
      if (std::find(trusted.begin(), trusted.end(), hop.origin()) == trusted.end()) return false;
      auto named = net::parse_ip_address(hop.bare_host());
      // The families are compared first because they decide how many bytes count, 4 for IPv4 and
      // 16 for IPv6.
      return hop.host_is_ip && named && named->family == at.family &&
             std::memcmp(named->bytes, at.bytes, at.family == AF_INET ? 4 : 16) == 0;
    };
    auto response = net::guarded_fetch(request);
    if (!response) return std::unexpected(response.error());
    if (response->status < 200 || response->status >= 300)
      return std::unexpected(address + ": HTTP " + std::to_string(response->status));
    return std::move(response->body);
  };
}

// Tries the feeds in order, but only a failed fetch moves on to the next. The first body that
// arrives settles the result, even when it does not parse or holds no newer version. When every
// fetch fails, the last error is returned.
std::expected<std::optional<FeedRelease>, std::string> check_feed(const UpdaterSettings& settings,
                                                                  std::string_view current, const Fetch& fetch) {
  std::string last_error = "no update feed is configured";
  for (const auto& address : settings.feeds) {
    auto body = fetch(address, kMaxFeedBytes);
    if (!body) {
      last_error = body.error();
      continue;
    }
    // The view only borrows the body; parse_feed copies the fields into strings of its own, so the
    // release does not depend on the buffer.
    auto release = parse_feed(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!release) return std::unexpected(release.error());
    // An equal or older version counts as up to date, so a feed that falls back to an earlier
    // release offers no downgrade.
    if (compare_versions(release->version, current) <= 0) return std::optional<FeedRelease>();
    return std::optional<FeedRelease>(std::move(*release));
  }
  return std::unexpected(last_error);
}

std::expected<std::vector<uint8_t>, std::string> download_verified(const FeedRelease& release,
                                                                   const std::string& public_key, const Fetch& fetch) {
  // The key and the signature are checked before anything is downloaded.
  auto key = parse_configured_key(public_key);
  if (!key) return std::unexpected(key.error());
  if (release.signature.empty()) return std::unexpected("the update is not signed");
  // Decoding yields the text of the signature file. Its lines are parsed only in verify_minisign,
  // so a bad layout inside valid Base64 shows up after the download.
  auto signature = decode_base64(release.signature);
  if (!signature) return std::unexpected("the update signature is malformed");
  auto package = fetch(release.url, kMaxPackageBytes);
  if (!package) return std::unexpected(package.error());
  // The bytes are returned only past this check, and the trusted comment it answers with is not
  // passed on.
  auto verified = verify_minisign(*package, *signature, *key);
  if (!verified) return std::unexpected(verified.error());
  return package;
}

}  // namespace velk::updater
