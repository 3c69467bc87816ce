// Reading request headers the way the share's checks do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk::lan_share {

// Text is printable ASCII (32..126) or tab.
bool is_header_text(std::string_view text);

// The value of `velk_lan` in a Cookie header value, or nothing: split at ";", names and
// values trimmed, the first part named exactly velk_lan wins.
std::optional<std::string> device_cookie(std::string_view header);

// "iPhone · Safari" and the like, from a User-Agent header.
std::string user_agent_label(std::string_view user_agent);

}  // namespace velk::lan_share
