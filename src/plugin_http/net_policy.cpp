/*
 * Decides whether a plugin may reach a URL and keeps the pattern lists those decisions need.
 * `decide` judges the request by its URL text, and `check_connected_address` judges again by the
 * real IP address, since a host name alone doesn't show where it leads. Both get the plugin's
 * lists as a plain value, which `PluginNet` copies out under its lock. Both sort hosts into the
 * same three classes, and both refuse the metadata class before they look at any grant.
 */
#include "plugin_http/net_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifndef VELK_ACCOUNT_DOMAIN
// The build may define either account domain itself; these values apply only when it doesn't.
#define VELK_ACCOUNT_DOMAIN "dilmo.app"
#endif
#ifndef VELK_ACCOUNT_DOMAIN_ALT
#define VELK_ACCOUNT_DOMAIN_ALT "dilmo.com"
#endif

namespace velk::plugin_http {

namespace {

// IPv4 compares only the first 4 bytes, so whatever the other bytes hold can't make equal
// addresses differ.
bool same_address(const net::IpAddress& a, const net::IpAddress& b) {
  return a.family == b.family && std::memcmp(a.bytes, b.bytes, a.family == AF_INET ? 4 : 16) == 0;
}

bool is_metadata(const net::IpAddress& address) {
  static const net::IpAddress v4 = *net::parse_ip_address("169.254.169.254");
  static const net::IpAddress v6 = *net::parse_ip_address("fd00:ec2::254");
  return same_address(address, v4) || same_address(address, v6);
}

// The character before the suffix must be a dot, so a domain covers itself and its subdomains but
// no lookalike. With domain "b.c", host "a.b.c" has '.' at index 5 - 3 - 1 = 1 and matches, while
// "ab.c" has 'a' at index 0 and doesn't.
bool ends_with_label(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view url) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [url](const std::string& pattern) { return url_pattern_matches(pattern, url); });
}

// Only the method's letters are upper-cased, so the names passed to `equals` must be upper case
// already. The cast is needed because `toupper` is undefined for negative char values.
bool is_read_method(std::string_view method) {
  auto equals = [method](std::string_view name) {
    return method.size() == name.size() &&
           std::equal(method.begin(), method.end(), name.begin(),
                      [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
  };
  return equals("GET") || equals("HEAD");
}

// The refusal texts name only host and port, which keeps the URL's path and query out of error
// messages.
std::string undeclared(const net::Url& url) { return "插件没有声明访问 " + host_label(url) + " 的权限"; }
std::string metadata_refused(const net::Url& url) { return "拒绝访问云元数据地址 " + host_label(url); }
std::string not_granted(const net::Url& url) { return "用户未授权插件访问 " + host_label(url); }

}  // namespace

// Replaces the declared list and leaves the granted one as it was. An unknown plugin gets a new
// entry with no grants.
void PluginNet::declare(const std::string& plugin_id, std::vector<std::string> patterns) {
  std::lock_guard lock(mutex_);
  plugins_[plugin_id].declared = std::move(patterns);
}

void PluginNet::grant(const std::string& plugin_id, std::vector<std::string> patterns) {
  std::lock_guard lock(mutex_);
  plugins_[plugin_id].granted = std::move(patterns);
}

// Drops the whole entry, declared patterns included, so `lists` then answers nullopt for this
// plugin.
void PluginNet::revoke(const std::string& plugin_id) {
  std::lock_guard lock(mutex_);
  plugins_.erase(plugin_id);
}

std::optional<NetLists> PluginNet::lists(const std::string& plugin_id) const {
  std::lock_guard lock(mutex_);
  auto it = plugins_.find(plugin_id);
  if (it == plugins_.end()) return std::nullopt;
  return it->second;
}

PluginNet& plugin_net() {
  static PluginNet net;
  return net;
}

const PolicySettings& PolicySettings::program() {
  // Built once, on the first call; later changes to the environment have no effect.
  static const PolicySettings settings = [] {
    PolicySettings s;
    s.account_domains = {VELK_ACCOUNT_DOMAIN, VELK_ACCOUNT_DOMAIN_ALT};
#ifdef VELK_TEST_HOOKS
    if (const char* list = std::getenv("VELK_TEST_PUBLIC_HOSTS")) s.public_overrides = parse_public_overrides(list);
#endif
    return s;
  }();
  return settings;
}

std::vector<net::IpAddress> parse_public_overrides(std::string_view list) {
  std::vector<net::IpAddress> addresses;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // Without a further comma the rest becomes empty, which ends the loop after this item.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    auto address = net::parse_ip_address(item);
    if (address && address->family == AF_INET && address->bytes[0] == 127) addresses.push_back(*address);
  }
  return addresses;
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  // The literal pieces between stars: "a*b*c" gives "a", "b" and "c", and a leading or trailing
  // star gives an empty piece at that end.
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    auto star = pattern.find('*', start);
    pieces.push_back(pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (pieces.size() == 1) return url == pattern;
  std::string_view first = pieces.front(), last = pieces.back();
  // The length test stops the first and last piece from sharing characters: "ab*ba" needs at least
  // 4, so "aba" fails.
  if (url.size() < first.size() + last.size() || !url.starts_with(first) || !url.ends_with(last)) return false;
  size_t position = first.size();
  const size_t end = url.size() - last.size();
  // Taking the earliest hit for each middle piece leaves the most room for later ones, so no
  // backtracking is needed. For "a*b*c" on "a1b2c" the search starts at 1, finds "b" at 2 and ends
  // at 3, within the limit of 4.
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    auto found = url.find(pieces[i], position);
    if (found == std::string_view::npos || found + pieces[i].size() > end) return false;
    position = found + pieces[i].size();
  }
  return true;
}

HostClass classify_connected(const net::IpAddress& address, const PolicySettings& settings) {
  // Comes before the overrides, so no setting can turn the metadata address into a public one.
  if (is_metadata(address)) return HostClass::Metadata;
  for (const auto& allowed : settings.public_overrides)
    if (same_address(address, allowed)) return HostClass::Public;
  return net::classify_address(address) == net::AddressKind::Public ? HostClass::Public : HostClass::Private;
}

HostClass classify_host(std::string_view host, const PolicySettings& settings) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (auto address = net::parse_ip_address(host)) return classify_connected(*address, settings);
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal"))
    return HostClass::Private;
  // Any other name counts as public without a lookup; `check_connected_address` catches one that
  // resolves to a private address.
  return HostClass::Public;
}

std::string host_label(const net::Url& url) {
  std::string label = url.bare_host();
  if (url.port) label += ":" + std::to_string(*url.port);
  return label;
}

std::expected<void, std::string> decide(const NetLists& lists, const net::Url& url, std::string_view method,
                                        bool has_body, const PolicySettings& settings) {
  const std::string href = url.href();
  // The declaration is a precondition for everything below: an empty declared list refuses every
  // URL, even one the user granted.
  if (!any_matches(lists.declared, href)) return std::unexpected(undeclared(url));
  HostClass host = classify_host(url.host, settings);
  if (host == HostClass::Metadata) return std::unexpected(metadata_refused(url));
  if (any_matches(lists.granted, href)) return {};
  std::string bare = url.bare_host();
  // Account hosts pass with any method and body, and without regard to whether the host is public
  // or private.
  if (std::any_of(settings.account_domains.begin(), settings.account_domains.end(),
                  [&bare](const std::string& domain) { return ends_with_label(bare, domain); }))
    return {};
  if (is_read_method(method) && !has_body && host == HostClass::Public) return {};
  return std::unexpected(not_granted(url));
}

std::expected<void, std::string> check_connected_address(const NetLists& lists, const net::Url& url,
                                                         const net::IpAddress& address,
                                                         const PolicySettings& settings) {
  switch (classify_connected(address, settings)) {
    case HostClass::Metadata:
      return std::unexpected(metadata_refused(url));
    case HostClass::Public:
      return {};
    case HostClass::Private:
      // Account domains get no exception here, so an account host that resolves to a private
      // address still needs a matching grant.
      if (any_matches(lists.granted, url.href())) return {};
      return std::unexpected(not_granted(url));
  }
  // Reached only by a value outside the enum, which is refused.
  return std::unexpected(not_granted(url));
}

}  // namespace velk::plugin_http
