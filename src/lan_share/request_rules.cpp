// Header rules of the share that need no server: printable header text and the device cookie.
#include "lan_share/request_rules.h"

#include "files/file_rules.h"

namespace velk::lan_share {

// Accepts tab and the bytes 32 to 126, so any non-ASCII byte fails; empty text passes.
bool is_header_text(std::string_view text) {
  for (unsigned char c : text)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

// Returns the value of the first velk_lan pair: "a=1; velk_lan=xyz" skips a=1 and gives "xyz". One
// byte outside header text rejects the whole header.
std::optional<std::string> device_cookie(std::string_view header) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  if (!is_header_text(header)) return std::nullopt;
  while (true) {
    size_t end = header.find(';');
    std::string_view part = trim(header.substr(0, end));
    // Splits at the first '=', so the value may contain more of them.
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && trim(part.substr(0, eq)) == "velk_lan")
      return std::string(trim(part.substr(eq + 1)));
    // With no ';' left this was the last part, and substr had already taken all the rest.
    if (end == std::string_view::npos) return std::nullopt;
    header.remove_prefix(end + 1);
  }
}

std::string user_agent_label(std::string_view user_agent) {
  // The text is lowered, so the patterns below must be in lower case.
  const std::string text = files::ascii_lower(user_agent);
  auto has = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
  // The order matters: iPhone and iPad agents can also contain "mac os", so they are tested before
  // the Mac.
  std::string platform = has("ipad")                          ? "iPad"
                         : has("iphone")                      ? "iPhone"
                         : has("android")                     ? "Android"
                         : has("macintosh") || has("mac os")  ? "Mac"
                         : has("windows")                     ? "Windows"
                                                              : "浏览器";
  // Edge agents also contain "chrome/" and "safari/", and Chrome's contain "safari/", so the more
  // specific names come first.
  std::string browser = has("edg/")                      ? "Edge"
                        : has("chrome/") || has("crios") ? "Chrome"
                        : has("firefox/")                ? "Firefox"
                        : has("safari/")                 ? "Safari"
                                                         : "浏览器";
  return platform + " \u00B7 " + browser;
}

}  // namespace velk::lan_share
