// The network policy of plugins: which URLs a plugin may request. A plugin declares URL
// patterns in its manifest; the user grants some of them. Harmless reads (GET or HEAD
// without a body to a public host) and requests to the account service need no grant; the
// cloud-metadata address is never reachable. The decisions are pure functions of their
// inputs; `PluginNet` keeps every running plugin's lists.
#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/guarded_fetch.h"
#include "net/url.h"

namespace velk::plugin_http {

struct NetLists {
  std::vector<std::string> declared;
  std::vector<std::string> granted;
};

// One per process: the lists of every plugin that runs, behind one lock.
class PluginNet {
 public:
  void declare(const std::string& plugin_id, std::vector<std::string> patterns);
  void grant(const std::string& plugin_id, std::vector<std::string> patterns);
  void revoke(const std::string& plugin_id);
  std::optional<NetLists> lists(const std::string& plugin_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, NetLists> plugins_;
};

PluginNet& plugin_net();

struct PolicySettings {
  std::vector<std::string> account_domains;
  // Loopback addresses that test builds count as public (VELK_TEST_PUBLIC_HOSTS).
  std::vector<net::IpAddress> public_overrides;

  // The account domains of the build, and in test builds the addresses of the environment.
  static const PolicySettings& program();
};

enum class HostClass { Public, Private, Metadata };

// `*` stands for any run of characters; everything else is literal; the whole URL must match.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// For a host as the URL parser gives it (lower case, IPv4 in dotted form).
HostClass classify_host(std::string_view host, const PolicySettings& settings);
HostClass classify_connected(const net::IpAddress& address, const PolicySettings& settings);

// "host" or "host:port" when the URL names a port, IPv6 without brackets.
std::string host_label(const net::Url& url);

// The decision for one request (and every redirect hop) before it is sent.
std::expected<void, std::string> decide(const NetLists& lists, const net::Url& url, std::string_view method,
                                        bool has_body, const PolicySettings& settings);

// The address a request is about to connect to: the metadata address never, another
// non-public one only under a grant that matches the URL.
std::expected<void, std::string> check_connected_address(const NetLists& lists, const net::Url& url,
                                                         const net::IpAddress& address,
                                                         const PolicySettings& settings);

// VELK_TEST_PUBLIC_HOSTS: a comma list; only 127.0.0.0/8 addresses are taken.
std::vector<net::IpAddress> parse_public_overrides(std::string_view list);

}  // namespace velk::plugin_http
