// The allow lists of the two operations that reach outside the program: opening an
// address with the desktop's default handler, and HTTP requests made for the page. Both
// are fixed when the program is built (the host names are build settings).
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

namespace velk::config {

struct UrlScope {
  std::vector<std::string> allow;  // pattern texts (the `url` of each scope value)
  std::vector<std::string> deny;
};

// The shipped scope table, keyed by scope id (1: opener; 2-11: HTTP).
const std::map<int, UrlScope>& url_scopes();

// The 16 address patterns of the opener and the 13 HTTP origin patterns, in order.
const std::vector<std::string>& opener_patterns();
const std::vector<std::string>& http_origin_patterns();

// The scope values handed to an operation: the allow and deny lists of the applying
// grants' scopes, concatenated in grant order.
UrlScope merge_scopes(std::span<const std::optional<int>> scope_ids);

// Opening an address: the text exactly as given, matched as a whole-text glob.
// Fails with "Not allowed to open url {url}".
std::expected<void, std::string> check_open_url(const UrlScope& scope, std::string_view url);

// A URL pattern (WHATWG URL Pattern syntax: literal text, `*`, `:name` groups) compiled
// from its constructor text. A pattern without a query or fragment admits any; a path
// of "" or "/" admits any path.
class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> compile(std::string_view text);
  bool matches(const net::Url& url) const;

 private:
  struct Component {
    std::regex expression;
    bool any = false;
  };
  Component scheme_, username_, password_, host_, port_, path_, query_, fragment_;
};

// The HTTP list: the address must be http or https and admitted by an allow pattern and
// no deny pattern. Data URLs are answered without the list (`is_data`).
struct HttpTarget {
  net::Url url;
  bool is_data = false;
};
std::expected<HttpTarget, std::string> check_http_url(const UrlScope& scope, std::string_view address);
// The same check for a parsed address (every redirect hop).
std::expected<void, std::string> check_http_scope(const UrlScope& scope, const net::Url& url);

#ifdef VELK_TEST_HOOKS
// Test builds may add one origin pattern to the HTTP list (a server on 127.0.0.1).
void set_test_http_origin(std::optional<std::string> pattern);
#endif

}  // namespace velk::config
