/*
 * Decides which addresses the page may open or request. Numbered scopes are built once from fixed
 * pattern lists, and a caller merges those of the grants that let its call run. The merged scope
 * is then checked in one of two ways: addresses to open are compared as plain text with globs,
 * while HTTP requests are parsed and compared component by component with compiled, cached URL
 * patterns. In both, a denial wins over an allowance and an address that nothing allows is
 * refused.
 */
#include "config/url_scopes.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "config/glob.h"

// The host names come from the build (src/config/CMakeLists.txt); these are fall-backs.

#ifndef VELK_API_HOST
#define VELK_API_HOST "api.velk.app"
#endif
#ifndef VELK_SITE_HOST
#define VELK_SITE_HOST "velk.app"
#endif
#ifndef VELK_WEBAPP_HOST
#define VELK_WEBAPP_HOST "web.velk.app"
#endif
#ifndef VELK_DOWNLOAD_PROXY_HOST
#define VELK_DOWNLOAD_PROXY_HOST "gh.velk.app"
#endif
#ifndef VELK_PAGES_HOST
#define VELK_PAGES_HOST "velk-editor.github.io"
#endif
#ifndef VELK_RAW_HOST
#define VELK_RAW_HOST "raw.githubusercontent.com"
#endif
#ifndef VELK_CDN_HOST
#define VELK_CDN_HOST "cdn.jsdelivr.net"
#endif
#ifndef VELK_CODE_HOST
#define VELK_CODE_HOST "github.com"
#endif
#ifndef VELK_PROXY2_HOST
#define VELK_PROXY2_HOST "gh-proxy.com"
#endif
#ifndef VELK_PROXY3_HOST
#define VELK_PROXY3_HOST "ghfast.top"
#endif
#ifndef VELK_ACCOUNT_CONTENT_HOST
#define VELK_ACCOUNT_CONTENT_HOST "cloud.dilmo.app"
#endif
#ifndef VELK_ACCOUNT_CDN_HOST
#define VELK_ACCOUNT_CDN_HOST "cdn.dilmo.app"
#endif
#ifndef VELK_UPLOAD_CLIENT_ORIGIN
#define VELK_UPLOAD_CLIENT_ORIGIN "http://127.0.0.1:36677"
#endif

namespace velk::config {

namespace {

std::vector<std::string> build_http_origins() {
  std::vector<std::string> origins;
  for (const char* host : {VELK_API_HOST, VELK_SITE_HOST, VELK_WEBAPP_HOST, VELK_DOWNLOAD_PROXY_HOST,
                           VELK_PAGES_HOST, VELK_RAW_HOST, VELK_CDN_HOST, VELK_CODE_HOST,
                           VELK_PROXY2_HOST, VELK_PROXY3_HOST, VELK_ACCOUNT_CONTENT_HOST,
                           VELK_ACCOUNT_CDN_HOST})
    origins.push_back("https://" + std::string(host) + "/*");
  origins.push_back(std::string(VELK_UPLOAD_CLIENT_ORIGIN) + "/*");
  return origins;
}

// The ids are those the grants name: 1 for opening addresses, 2 to 6 and 7 to 11 for the two
// grants of each HTTP operation.
std::map<int, UrlScope> build_scopes() {
  std::map<int, UrlScope> scopes;
  scopes[1].allow = opener_patterns();
  const auto& origins = http_origin_patterns();
  for (int id = 2; id <= 6; ++id) scopes[id].allow = origins;
  // The second grant lists the same origins starting at the account service's hosts.
  std::vector<std::string> rotated(origins.begin() + 10, origins.end());
  // Puts entries 0 to 9 behind entries 10 to 12. Adding a host ahead of the account service's
  // means changing the 10 here and above.
  rotated.insert(rotated.end(), origins.begin(), origins.begin() + 10);
  for (int id = 7; id <= 11; ++id) scopes[id].allow = rotated;
  return scopes;
}

// Must follow the id range that build_scopes gives to HTTP scopes.
bool is_http_scope(int id) { return id >= 2 && id <= 11; }

#ifdef VELK_TEST_HOOKS
std::mutex test_origin_mutex;
std::optional<std::string> test_origin_override;
// Kept apart from the optional so that a test can choose "no origin" and still mask the
// environment variable.
bool test_origin_overridden = false;

std::optional<std::string> test_http_origin() {
  std::lock_guard lock(test_origin_mutex);
  if (test_origin_overridden) return test_origin_override;
  if (const char* env = std::getenv("VELK_TEST_HTTP_ORIGIN"); env && *env) return std::string(env);
  return std::nullopt;
}
#endif

// Makes a character literal in the expression: the dot of "velk.app" becomes "\." and so does not
// stand for any character.
std::string regex_escape(char c) {
  if (std::string_view("\\^$.|?*+()[]{}/").find(c) != std::string_view::npos) return std::string("\\") + c;
  return std::string(1, c);
}

enum class Part { Scheme, User, Host, Port, Path, Query, Fragment };

// One component of a URL pattern as a regular expression over the whole component.
std::expected<std::string, std::string> component_regex(std::string_view text, Part part) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A star crosses separators in every component: the host "*.velk.app" becomes ".*\.velk\.app"
    // and accepts "a.b.velk.app", but not "velk.app" itself.
    if (c == '*') {
      out += ".*";
    } else if (c == ':' && i + 1 < text.size() &&
               (std::isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      while (i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) ++i;
      // A named group such as ":id" takes one non-empty piece: a single segment in a path, a
      // single label in a host, anything elsewhere. The name itself is skipped and never captured.
      out += part == Part::Path ? "[^/]+" : part == Part::Host ? "[^.]+" : ".+";
    } else if (c == '\\' && i + 1 < text.size()) {
      // A backslash makes the next character literal, so a star or a question mark can be written
      // in a pattern; no lower-casing is applied to it.
      out += regex_escape(text[++i]);
    } else if (c == '(' || c == '{' || c == '}' || c == '+' || c == '?') {
      // Groups and modifiers are reported as errors; taken literally, they would silently give the
      // pattern another meaning.
      return std::unexpected("unsupported URL pattern syntax in \"" + std::string(text) + "\"");
    } else {
      if (part == Part::Host || part == Part::Scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out += regex_escape(c);
    }
  }
  return out;
}

// Guards the cache below. Entries are never evicted, so the cache grows with the number of
// distinct pattern texts.
std::mutex pattern_cache_mutex;
std::map<std::string, std::shared_ptr<const UrlPattern>, std::less<>> pattern_cache;

// Compiles under the lock, so two threads never compile the same text twice. The shared pointer
// lets the caller match after the lock is released. A failed compilation is not stored and is
// tried again on the next call.
std::expected<std::shared_ptr<const UrlPattern>, std::string> cached_pattern(std::string_view text) {
  std::lock_guard lock(pattern_cache_mutex);
  if (auto it = pattern_cache.find(text); it != pattern_cache.end()) return it->second;
  auto compiled = UrlPattern::compile(text);
  if (!compiled) return std::unexpected(compiled.error());
  auto shared = std::make_shared<const UrlPattern>(std::move(*compiled));
  pattern_cache.emplace(std::string(text), shared);
  return shared;
}

// Stops at the first match, so a malformed pattern is reported only if no earlier one matched.
std::expected<bool, std::string> any_pattern_matches(const std::vector<std::string>& patterns,
                                                     const net::Url& url) {
  for (const auto& text : patterns) {
    auto pattern = cached_pattern(text);
    if (!pattern) return std::unexpected(pattern.error());
    if ((*pattern)->matches(url)) return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& opener_patterns() {
  static const std::vector<std::string> patterns = {
      "https://*", "http://*", "mailto:*", "tel:*", "file://*", "file:///*",
      "obsidian://*", "zotero://*", "logseq://*", "notion://*", "craft://*", "bear://*",
      "things://*", "todoist://*", "vscode://*", "cursor://*"};
  return patterns;
}

// Being a function-local static, the list is ready whenever build_scopes asks for it, whatever the
// order of initialisation between files.
const std::vector<std::string>& http_origin_patterns() {
  static const std::vector<std::string> origins = build_http_origins();
  return origins;
}

const std::map<int, UrlScope>& url_scopes() {
  static const std::map<int, UrlScope> scopes = build_scopes();
  return scopes;
}

// Ids that are empty or not in the table add nothing. Duplicates are kept: merging 2 and 7 lists
// the thirteen origins twice, which changes no answer. If nothing is merged the allow list is
// empty, and both checks refuse on that.
UrlScope merge_scopes(std::span<const std::optional<int>> scope_ids) {
  UrlScope merged;
  bool http = false;
  for (const auto& id : scope_ids) {
    if (!id) continue;
    auto it = url_scopes().find(*id);
    if (it == url_scopes().end()) continue;
    merged.allow.insert(merged.allow.end(), it->second.allow.begin(), it->second.allow.end());
    merged.deny.insert(merged.deny.end(), it->second.deny.begin(), it->second.deny.end());
    http = http || is_http_scope(*id);
  }
#ifdef VELK_TEST_HOOKS
  // Only a merge that includes an HTTP scope is widened; the scope for opening addresses stays as
  // shipped.
  if (http) {
    if (auto origin = test_http_origin()) merged.allow.push_back(*origin);
    if (const char* sources = std::getenv("VELK_TEST_SOURCES_ORIGIN"); sources && *sources)
      merged.allow.push_back(std::string(sources) + "/*");
  }
#else
  (void)http;
#endif
  return merged;
}

std::expected<void, std::string> check_open_url(const UrlScope& scope, std::string_view url) {
  auto refused = [&] { return std::unexpected("Not allowed to open url " + std::string(url)); };
  for (const auto& pattern : scope.deny)
    if (GlobPattern(pattern).matches(url)) return refused();
  for (const auto& pattern : scope.allow)
    if (GlobPattern(pattern).matches(url)) return {};
  return refused();
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view text) {
  std::string_view rest = text;
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::unexpected("URL pattern without a scheme: " + std::string(text));
  std::string_view scheme = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);
  // User and password accept anything unless the pattern names them. Host and port start empty,
  // and an empty component matches only an empty value, so a pattern without "//" fits only URLs
  // without a host.
  std::string_view user = "*", password = "*", host, port, path, query, fragment;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // The last "@" ends the user part. A user written without ":" leaves the password empty, which
    // then requires a URL without one.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      auto sep = userinfo.find(':');
      user = userinfo.substr(0, sep);
      password = sep == std::string_view::npos ? std::string_view() : userinfo.substr(sep + 1);
    }
    // Colons inside a bracketed IPv6 address are not port separators: for "[::1]:8080" the search
    // starts at the "]", giving the port 8080. Without a closing bracket no port is split off.
    size_t bracket = authority.starts_with("[") ? authority.find(']') : 0;
    auto port_colon = bracket == std::string_view::npos ? std::string_view::npos : authority.find(':', bracket);
    // A ":" that begins a named group is part of the host, not a port.
    if (port_colon != std::string_view::npos && port_colon + 1 < authority.size() &&
        !std::isdigit(static_cast<unsigned char>(authority[port_colon + 1])) && authority[port_colon + 1] != '*')
      port_colon = std::string_view::npos;
    host = authority.substr(0, port_colon);
    if (port_colon != std::string_view::npos) port = authority.substr(port_colon + 1);
  }
  // The fragment goes first because it may itself contain "?": in "/a#b?c" the fragment is "b?c"
  // and there is no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  path = rest;
  if (path.empty() || path == "/") path = "*";
  if (query.empty()) query = "*";
  if (fragment.empty()) fragment = "*";
  std::string scheme_lower;
  for (char c : scheme) scheme_lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A port written as the scheme's default means the default (which URLs leave out).
  std::string port_text(port);
  if (!port_text.empty() && net::default_port(scheme_lower) &&
      port_text == std::to_string(*net::default_port(scheme_lower)))
    port_text.clear();

  UrlPattern pattern;
  auto set = [](Component& component, std::string_view source, Part part) -> std::expected<void, std::string> {
    // A lone star is flagged so that matches() can accept the value without running the
    // expression.
    component.any = source == "*";
    auto regex = component_regex(source, part);
    if (!regex) return std::unexpected(regex.error());
    component.expression = std::regex(*regex, std::regex::ECMAScript | std::regex::optimize);
    return {};
  };
  for (auto [component, source, part] :
       {std::tuple{&pattern.scheme_, std::string_view(scheme_lower), Part::Scheme},
        std::tuple{&pattern.username_, user, Part::User}, std::tuple{&pattern.password_, password, Part::User},
        std::tuple{&pattern.host_, host, Part::Host}, std::tuple{&pattern.port_, std::string_view(port_text), Part::Port},
        std::tuple{&pattern.path_, path, Part::Path}, std::tuple{&pattern.query_, query, Part::Query},
        std::tuple{&pattern.fragment_, fragment, Part::Fragment}}) {
    // The first component that cannot be compiled fails the whole pattern, so a partly filled one
    // is never returned.
    if (auto done = set(*component, source, part); !done) return std::unexpected(done.error());
  }
  return pattern;
}

// All eight components must match, each over its whole value. An absent query or fragment is
// tested as empty text, so a pattern that names one refuses a URL without it.
bool UrlPattern::matches(const net::Url& url) const {
  auto test = [](const Component& component, const std::string& value) {
    return component.any || std::regex_match(value, component.expression);
  };
  return test(scheme_, url.scheme) && test(username_, url.username) && test(password_, url.password) &&
         test(host_, url.host) && test(port_, url.port_text()) && test(path_, url.path) &&
         test(query_, url.query.value_or("")) && test(fragment_, url.fragment.value_or(""));
}

// Rejects other schemes before looking at any pattern. A malformed pattern met on either list ends
// in an error rather than being skipped, so a broken deny entry cannot let a request through.
std::expected<void, std::string> check_http_scope(const UrlScope& scope, const net::Url& url) {
  if (url.scheme != "http" && url.scheme != "https")
    return std::unexpected("scheme " + url.scheme + " not supported");
  auto refused = [&] { return std::unexpected("url not allowed on the configured scope: " + url.href()); };
  auto denied = any_pattern_matches(scope.deny, url);
  if (!denied) return std::unexpected("error deserializing scope: " + denied.error());
  if (*denied) return refused();
  auto allowed = any_pattern_matches(scope.allow, url);
  if (!allowed) return std::unexpected("error deserializing scope: " + allowed.error());
  if (!*allowed) return refused();
  return {};
}

// A data: URL carries its content in the address itself, so it is returned without consulting the
// scope, marked by the true in the result. Everything else must pass check_http_scope.
std::expected<HttpTarget, std::string> check_http_url(const UrlScope& scope, std::string_view address) {
  auto url = net::parse_url(address);
  if (!url) return std::unexpected(url.error());
  if (url->scheme == "data") return HttpTarget{std::move(*url), true};
  if (auto checked = check_http_scope(scope, *url); !checked) return std::unexpected(checked.error());
  return HttpTarget{std::move(*url), false};
}

#ifdef VELK_TEST_HOOKS
void set_test_http_origin(std::optional<std::string> pattern) {
  std::lock_guard lock(test_origin_mutex);
  // Set even for an empty pattern: from then on the environment variable is ignored, and nullopt
  // means no extra origin.
  test_origin_overridden = true;
  test_origin_override = std::move(pattern);
}
#endif

}  // namespace velk::config
