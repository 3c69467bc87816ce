/*
 * Checks how addresses are parsed, matched against the shipped scopes and classified. The opener
 * list is matched against the text as given, while the HTTP list is matched against a parsed and
 * normalised URL, so one address can fare differently in the two: an upper-case scheme is refused
 * by the opener and accepted for HTTP. The later tests take the lower layers one at a time:
 * patterns, the URL parser, redirect references, IP addresses and data addresses.
 */
#include <gtest/gtest.h>

#include "config/url_scopes.h"
#include "net/guarded_fetch.h"
#include "net/url.h"

using velk::config::check_http_url;
using velk::config::check_open_url;
using velk::config::merge_scopes;
using velk::config::UrlScope;

namespace {

UrlScope opener_scope() {
  std::optional<int> ids[] = {1};
  return merge_scopes(ids);
}

// Merges the same two scope ids that the grants test gets back for plugin:http|fetch from the main
// window.
UrlScope http_scope() {
  std::optional<int> ids[] = {2, 7};
  return merge_scopes(ids);
}

// Folds the three possible results into one string: the error text, "data" for an address that is
// decoded locally, or "allowed".
std::string http_outcome(std::string_view address) {
  auto target = check_http_url(http_scope(), address);
  if (!target) return target.error();
  return target->is_data ? "data" : "allowed";
}

}  // namespace

TEST(UrlScopes, ShippedLists) {
  EXPECT_EQ(velk::config::opener_patterns().size(), 16u);
  const auto& origins = velk::config::http_origin_patterns();
  // ASSERT guards the index 12 that follows.
  ASSERT_EQ(origins.size(), 13u);
  EXPECT_EQ(origins[12], "http://127.0.0.1:36677/*");
  const auto& scopes = velk::config::url_scopes();
  ASSERT_EQ(scopes.size(), 11u);
  EXPECT_EQ(scopes.at(1).allow, velk::config::opener_patterns());
  EXPECT_EQ(scopes.at(4).allow, origins);
  // The second grant's list starts at entry 11 and wraps round.
  const auto& second = scopes.at(9).allow;
  // Entry i of this list is origin (i + 10) % 13. So 0 gives 10, 2 gives 12, 3 wraps to 0, and 12
  // gives 9.
  ASSERT_EQ(second.size(), 13u);
  EXPECT_EQ(second[0], origins[10]);
  EXPECT_EQ(second[2], origins[12]);
  EXPECT_EQ(second[3], origins[0]);
  EXPECT_EQ(second[12], origins[9]);
  // With no deny entries, the allow lists alone decide.
  for (const auto& [id, scope] : scopes) EXPECT_TRUE(scope.deny.empty()) << id;
}

TEST(UrlScopes, OpenerMatchesTheTextAsGiven) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"obsidian://open?vault=a", true},  {"ftp://example.com/x", false},
      {"HTTPS://example.com", false},     {"Https://example.com", false},
      {"https://example.com", true},      {"http://x", true},
      {"file:///home/u/a.pdf", true},     {"file://host/share", true},
      {"mailto:a@b.c", true},             {"tel:+123", true},
      {"about:blank", false},             {"javascript:alert(1)", false},
      {"data:text/html,x", false},        {"vscode://file/x", true},
      {"cursor://x", true},               {"velk://open", false},
      {" https://example.com", false},    {"", false},
  };
  auto scope = opener_scope();
  for (const auto& c : cases) {
    auto result = check_open_url(scope, c.url);
    EXPECT_EQ(result.has_value(), c.allowed) << c.url;
    if (!c.allowed) {
      // The error repeats the address unchanged, which for the empty case leaves nothing after
      // "url ".
      EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + c.url);
    }
  }
}

// Host and port must match as a whole, so a longer name on either side of a listed host is
// refused. Port 443 is the default for https and may be written out, while 8443 is a different
// origin. Addresses that do not parse, and unsupported schemes, give errors of their own instead
// of the scope refusal.
TEST(UrlScopes, HttpListAdmitsListedOriginsExactly) {
  struct Case {
    const char* url;
    const char* outcome;
  };
  // 2130706433 is 127 * 16777216 + 1, which is 127.0.0.1. In 0x7f.1 the first part is 127 and the
  // last part fills the other three bytes. A user name and password play no part in the match.
  const Case cases[] = {
      {"https://api.velk.app/v1/feedback", "allowed"},
      {"https://api.velk.app", "allowed"},
      {"HTTPS://API.VELK.APP/v1/usage?x=1#f", "allowed"},
      {"https://api.velk.app:443/v1", "allowed"},
      {"https://raw.githubusercontent.com/a/b/main/index.json", "allowed"},
      {"http://127.0.0.1:36677/upload", "allowed"},
      {"http://api.velk.app/v1/feedback", "url not allowed on the configured scope: http://api.velk.app/v1/feedback"},
      {"https://evil.api.velk.app/", "url not allowed on the configured scope: https://evil.api.velk.app/"},
      {"https://api.velk.app.evil.com/", "url not allowed on the configured scope: https://api.velk.app.evil.com/"},
      {"https://api.velk.app:8443/v1", "url not allowed on the configured scope: https://api.velk.app:8443/v1"},
      {"http://127.0.0.1:36678/upload", "url not allowed on the configured scope: http://127.0.0.1:36678/upload"},
      {"http://localhost:36677/upload", "url not allowed on the configured scope: http://localhost:36677/upload"},
      {"https://mirror.example.org/index.json", "url not allowed on the configured scope: https://mirror.example.org/index.json"},
      {"https://user:pw@api.velk.app/", "allowed"},
      // Numeric forms of the loopback address are the same host.
      {"http://2130706433:36677/upload", "allowed"},
      {"http://0x7f.1:36677/upload", "allowed"},
      {"ftp://api.velk.app/", "scheme ftp not supported"},
      {"file:///etc/passwd", "scheme file not supported"},
      {"blob:https://api.velk.app/x", "scheme blob not supported"},
      {"data:text/plain,hello", "data"},
      {"/relative", "relative URL without a base"},
      {"https://exa mple.com/", "invalid domain character"},
      {"https://api.velk.app:99999/", "invalid port number"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_outcome(c.url), c.outcome) << c.url;
}

// A pattern without a path, or with just "/", covers the whole origin. A named part such as :id
// takes one path segment, and :sub one host label, while a star may span several.
TEST(UrlScopes, PatternsFromText) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://a.com/*", "https://a.com/x/y?q#h", true},
      {"https://a.com", "https://a.com/x", true},
      {"https://a.com/", "https://a.com/x", true},
      {"https://a.com/api/*", "https://a.com/api/v1", true},
      {"https://a.com/api/*", "https://a.com/other", false},
      {"https://a.com/api/:id", "https://a.com/api/7", true},
      {"https://a.com/api/:id", "https://a.com/api/7/8", false},
      {"https://:sub.a.com/*", "https://x.a.com/", true},
      {"https://:sub.a.com/*", "https://x.y.a.com/", false},
      {"https://*.a.com/*", "https://x.y.a.com/", true},
      {"https://a.com:443/*", "https://a.com/", true},
      {"https://a.com/*?q=1", "https://a.com/x?q=2", false},
      {"https://A.com/*", "https://a.com/", true},
  };
  for (const auto& c : cases) {
    auto pattern = velk::config::UrlPattern::compile(c.pattern);
    // A pattern that fails to compile must stop the test here, because it is dereferenced below.
    ASSERT_TRUE(pattern) << c.pattern;
    auto url = velk::net::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(pattern->matches(*url), c.match) << c.pattern << " / " << c.url;
  }
  // A regular expression group is rejected when the pattern is compiled, not taken as literal
  // text.
  auto bad = velk::config::UrlPattern::compile("https://a.com/(\\d+)");
  EXPECT_FALSE(bad);
}

// Compares the normalised form that later checks work on. In /a/./b/../c the single dot drops out
// and the double dot removes b, which gives /a/c. The escaped form %2e%2E counts as a double dot
// too, backslashes become slashes, and 0177 is octal for 127.
TEST(Url, ParsesAndNormalises) {
  struct Case {
    const char* input;
    const char* href;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM", "https://example.com/"},
      {"https://example.com:443/a", "https://example.com/a"},
      {"http://example.com:8080/a/./b/../c", "http://example.com:8080/a/c"},
      {"https:example.com/x", "https://example.com/x"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"  https://example.com/a b\t", "https://example.com/a%20b"},
      {"https://example.com/%2e%2E/x", "https://example.com/x"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://[::FFFF:127.0.0.1]:80/", "http://[::ffff:127.0.0.1]/"},
      {"https://example.com/?a=<b>#c d", "https://example.com/?a=%3Cb%3E#c%20d"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
  };
  for (const auto& c : cases) {
    auto url = velk::net::parse_url(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  // These are refused outright: no host, an escaped space in the host, five address parts, a part
  // above 255, a host name outside ASCII, and a bracket that is not closed.
  for (const char* bad : {"https://", "https://exa%20mple.com/", "http://1.2.3.4.5/", "http://256.1.1.1/",
                          "https://bücher.example/", "http://[::1/"})
    EXPECT_FALSE(velk::net::parse_url(bad)) << bad;
}

// A plain name replaces the last path segment, so "next" turns /dir/page into /dir/next, while
// "?z=2" keeps the path and replaces the query. "https:other" is relative because it shares the
// base's scheme; with no base, the parser test reads "https:example.com/x" as a host.
TEST(Url, ResolvesRedirectReferences) {
  auto base = velk::net::parse_url("https://a.com/dir/page?q=1");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* href;
  };
  const Case cases[] = {
      {"https://b.com/x", "https://b.com/x"},
      {"//c.com/y", "https://c.com/y"},
      {"/root", "https://a.com/root"},
      {"next", "https://a.com/dir/next"},
      {"../up", "https://a.com/up"},
      {"?z=2", "https://a.com/dir/page?z=2"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9/"},
      {"https:other", "https://a.com/dir/other"},
  };
  for (const auto& c : cases) {
    // Resolving only builds the address. The loopback reference succeeds here, so the scope has to
    // be checked afterwards.
    auto url = velk::net::resolve_url(*base, c.reference);
    ASSERT_TRUE(url) << c.reference;
    EXPECT_EQ(url->href(), c.href) << c.reference;
  }
}

TEST(Addresses, ClassifiesEveryForm) {
  using velk::net::AddressKind;
  struct Case {
    const char* address;
    AddressKind kind;
  };
  const Case cases[] = {
      {"8.8.8.8", AddressKind::Public},        {"127.0.0.1", AddressKind::Loopback},
      {"127.255.0.9", AddressKind::Loopback},  {"10.1.2.3", AddressKind::Private},
      {"172.16.0.1", AddressKind::Private},    {"172.32.0.1", AddressKind::Public},
      {"192.168.1.1", AddressKind::Private},   {"100.64.0.1", AddressKind::Private},
      {"169.254.169.254", AddressKind::LinkLocal}, {"0.0.0.0", AddressKind::Unspecified},
      {"224.0.0.1", AddressKind::Multicast},   {"255.255.255.255", AddressKind::Reserved},
      {"::1", AddressKind::Loopback},          {"::", AddressKind::Unspecified},
      {"::ffff:127.0.0.1", AddressKind::Loopback}, {"::ffff:10.0.0.1", AddressKind::Private},
      {"::ffff:8.8.8.8", AddressKind::Public}, {"fc00::1", AddressKind::Private},
      {"fe80::1", AddressKind::LinkLocal},     {"ff02::1", AddressKind::Multicast},
      {"64:ff9b::7f00:1", AddressKind::Loopback}, {"2606:4700::1111", AddressKind::Public},
  };
  for (const auto& c : cases) {
    auto address = velk::net::parse_ip_address(c.address);
    ASSERT_TRUE(address) << c.address;
    EXPECT_EQ(velk::net::classify_address(*address), c.kind) << c.address;
  }
}

TEST(DataUrl, DecodesLocally) {
  // Without a media type the result falls back to plain US-ASCII text, and %20 in the body becomes
  // a space.
  auto plain = velk::net::decode_data_url("data:,hello%20world");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->media_type, "text/plain;charset=US-ASCII");
  EXPECT_EQ(std::string(plain->body.begin(), plain->body.end()), "hello world");
  auto b64 = velk::net::decode_data_url("data:image/png;base64,aGk=");
  ASSERT_TRUE(b64);
  EXPECT_EQ(b64->media_type, "image/png");
  EXPECT_EQ(std::string(b64->body.begin(), b64->body.end()), "hi");
  // There is no comma here, so nothing marks where the body starts.
  EXPECT_FALSE(velk::net::decode_data_url("data:text/plain"));
  // The star is not part of the base64 alphabet, and bad input fails as a whole instead of being
  // skipped over.
  EXPECT_FALSE(velk::net::decode_data_url("data:;base64,a*b"));
}
