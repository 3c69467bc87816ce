// The plugin network policy as pure decisions: patterns, host spellings, grants.
#include <gtest/gtest.h>

#include "plugin_http/net_policy.h"

namespace {

using velk::plugin_http::NetLists;
using velk::plugin_http::PolicySettings;

// These settings fix the account domains, so the expected texts do not depend on the program's own
// configuration. No public overrides are set, which is why loopback counts as private here until a
// test adds one.
PolicySettings settings() {
  PolicySettings s;
  s.account_domains = {"dilmo.app", "dilmo.com"};
  return s;
}

// Folds the three outcomes into one string: "bad url" when parsing fails, "ok", or the refusal
// text. Comparing the whole text lets a row tell a missing declaration from a missing grant or a
// metadata refusal, which a plain yes or no would hide.
std::string decision(const NetLists& lists, const std::string& text, const std::string& method = "GET",
                     bool body = false) {
  auto url = velk::net::parse_url(text);
  if (!url) return "bad url";
  auto allowed = velk::plugin_http::decide(lists, *url, method, body, settings());
  return allowed ? "ok" : allowed.error();
}

TEST(PluginNetPolicy, PatternsMatchTheWholeUrl) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  } cases[] = {
      {"https://api.example.com/*", "https://api.example.com/v1/x", true},
      {"https://api.example.com/*", "https://api.example.com.evil.net/", false},
      {"https://api.example.com/", "https://api.example.com/", true},
      {"https://api.example.com/", "https://api.example.com/x", false},
      {"https://*.example.com/*", "https://a.b.example.com/p", true},
      {"https://*.example.com/*", "https://example.com/p", false},
      {"*", "ftp://anything", true},
      {"a*a", "a", false},  // first and last piece may not overlap
      {"a*a", "aa", true},
      {"https://*/x/*/y", "https://h/x/1/y", true},
      {"https://*/x/*/y", "https://h/y/x", false},  // middle pieces in order, before the last
      {"http://h/**", "http://h/", true},           // empty pieces are skipped
  };
  for (const auto& c : cases)
    EXPECT_EQ(velk::plugin_http::url_pattern_matches(c.pattern, c.url), c.matches) << c.pattern << " vs " << c.url;
}

TEST(PluginNetPolicy, DecidesInItsOrder) {
  NetLists lists{{"https://api.example.com/*", "http://*/*", "https://*.dilmo.app/*"}, {"http://10.0.0.5/*"}};
  struct Case {
    const char* url;
    const char* method;
    // A body alone is enough to need a grant: the same GET passes without one and is refused with
    // one.
    bool body;
    const char* expected;
  } cases[] = {
      {"https://other.example.com/", "GET", false, "插件没有声明访问 other.example.com 的权限"},
      {"https://api.example.com:8443/", "GET", false, "插件没有声明访问 api.example.com:8443 的权限"},
      {"https://api.example.com/v1", "GET", false, "ok"},
      {"https://api.example.com/v1", "head", false, "ok"},
      {"https://api.example.com/v1", "GET", true, "用户未授权插件访问 api.example.com"},
      {"https://api.example.com/v1", "POST", false, "用户未授权插件访问 api.example.com"},
      {"https://cloud.dilmo.app/x", "POST", true, "ok"},  // the account service
      {"http://10.0.0.5/", "POST", true, "ok"},           // granted
      {"http://192.168.1.4/", "GET", false, "用户未授权插件访问 192.168.1.4"},
      {"http://printer.local/", "GET", false, "用户未授权插件访问 printer.local"},
      {"http://db.internal:5432/", "GET", false, "用户未授权插件访问 db.internal:5432"},
      {"http://localhost/", "GET", false, "用户未授权插件访问 localhost"},
      {"http://user:pw@192.168.0.1/", "GET", false, "用户未授权插件访问 192.168.0.1"},
      {"http://[::1]:81/", "GET", false, "用户未授权插件访问 ::1:81"},
      {"http://[fe80::1]/", "GET", false, "用户未授权插件访问 fe80::1"},
      {"http://[2001:4860::8888]/", "GET", false, "ok"},
      // Every spelling of an IPv4 address is judged in its dotted form.
      {"http://0x7f.1/", "GET", false, "用户未授权插件访问 127.0.0.1"},
      {"http://2130706433/", "GET", false, "用户未授权插件访问 127.0.0.1"},
      {"http://0300.0250.1.1/", "GET", false, "用户未授权插件访问 192.168.1.1"},
      {"http://169.254.169.254/latest", "GET", false, "拒绝访问云元数据地址 169.254.169.254"},
      {"http://0xa9fea9fe/", "GET", false, "拒绝访问云元数据地址 169.254.169.254"},
      {"http://0251.0376.0251.0376:80/", "GET", false, "拒绝访问云元数据地址 169.254.169.254"},
      {"http://[::ffff:169.254.169.254]/", "GET", false, "拒绝访问云元数据地址 ::ffff:169.254.169.254"},
      {"http://[fd00:ec2::254]/", "GET", false, "拒绝访问云元数据地址 fd00:ec2::254"},
      {"http://8.8.8.8/", "GET", false, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(decision(lists, c.url, c.method, c.body), c.expected) << c.url;
}

TEST(PluginNetPolicy, MetadataIsRefusedEvenUnderAGrantOfEverything) {
  // The second check is the control: the same lists do open a private address to a POST with a
  // body, so the first refusal comes from the metadata rule and not from a gap in the lists.
  NetLists everything{{"*"}, {"*"}};
  EXPECT_EQ(decision(everything, "http://169.254.169.254/", "GET"), "拒绝访问云元数据地址 169.254.169.254");
  EXPECT_EQ(decision(everything, "http://192.168.1.1/", "POST", true), "ok");
}

TEST(PluginNetPolicy, AccountDomainsCountWithTheirSubdomainsOnly) {
  // With nothing granted, a POST with a body can pass only through the account domains.
  // "evildilmo.com" ends in the text "dilmo.com" but has no dot before it, so it is no subdomain.
  NetLists lists{{"*"}, {}};
  EXPECT_EQ(decision(lists, "https://dilmo.com/a", "POST", true), "ok");
  EXPECT_EQ(decision(lists, "https://x.dilmo.com/a", "POST", true), "ok");
  EXPECT_EQ(decision(lists, "https://evildilmo.com/a", "POST", true), "用户未授权插件访问 evildilmo.com");
}

TEST(PluginNetPolicy, ConnectedAddressesAreJudgedToo) {
  // The URL has a public-looking name, and only the connected address varies. Refusals therefore
  // name the URL's host, not the address that caused them.
  auto url = *velk::net::parse_url("https://public.example/x");
  auto address = [](const char* text) { return *velk::net::parse_ip_address(text); };
  auto check = [&](const NetLists& lists, const char* ip) {
    auto allowed = velk::plugin_http::check_connected_address(lists, url, address(ip), settings());
    return allowed ? std::string("ok") : allowed.error();
  };
  NetLists declared{{"https://public.example/*"}, {}};
  NetLists granted{{"https://public.example/*"}, {"https://public.example/*"}};
  EXPECT_EQ(check(declared, "93.184.216.34"), "ok");
  EXPECT_EQ(check(declared, "127.0.0.1"), "用户未授权插件访问 public.example");
  EXPECT_EQ(check(declared, "::ffff:10.1.2.3"), "用户未授权插件访问 public.example");
  EXPECT_EQ(check(granted, "127.0.0.1"), "ok");
  EXPECT_EQ(check(granted, "169.254.169.254"), "拒绝访问云元数据地址 public.example");
  EXPECT_EQ(check(granted, "::ffff:169.254.169.254"), "拒绝访问云元数据地址 public.example");
}

TEST(PluginNetPolicy, TestPublicHostsTakeLoopbackOnly) {
  auto list = velk::plugin_http::parse_public_overrides("127.0.0.2, 10.0.0.1,nonsense,127.9.9.9");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text(), "127.0.0.2");
  EXPECT_EQ(list[1].text(), "127.9.9.9");
  PolicySettings s = settings();
  s.public_overrides = list;
  EXPECT_EQ(velk::plugin_http::classify_host("127.0.0.2", s), velk::plugin_http::HostClass::Public);
  EXPECT_EQ(velk::plugin_http::classify_host("127.0.0.1", s), velk::plugin_http::HostClass::Private);
}

TEST(PluginNetPolicy, PluginNetKeepsListsUntilRevoked) {
  velk::plugin_http::PluginNet net;
  EXPECT_FALSE(net.lists("p"));
  // Granting before declaring shows that neither call discards what the other has stored,
  // whichever comes first.
  net.grant("p", {"https://a/*"});
  net.declare("p", {"https://b/*"});
  auto lists = net.lists("p");
  ASSERT_TRUE(lists);
  EXPECT_EQ(lists->declared, std::vector<std::string>{"https://b/*"});
  EXPECT_EQ(lists->granted, std::vector<std::string>{"https://a/*"});
  net.revoke("p");
  EXPECT_FALSE(net.lists("p"));
}

}  // namespace
