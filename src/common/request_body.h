// The JSON text of command calls, both ways: decoding a call's argument body and writing an
// answer or event payload. Nesting is limited in both directions, so a hostile payload
// nested tens of thousands deep is refused before any recursive walk could exhaust a stack.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velk::common {

// Arrays and objects nested deeper than this are refused.
inline constexpr int kMaxJsonDepth = 512;

// Decodes a call's JSON body. An empty body counts as an object without keys. A lone UTF-16
// surrogate escape (an emoji cut in half, "\ud83d") decodes as U+FFFD. Text that is not
// JSON, or nests deeper than kMaxJsonDepth, fails with
// "request body is not valid JSON: {reason}".
std::expected<nlohmann::json, std::string> parse_request_body(std::string_view text);

// Writes a value as compact JSON text (invalid UTF-8 replaced by U+FFFD); fails for a value
// that nests deeper than kMaxJsonDepth.
std::expected<std::string, std::string> to_json_text(const nlohmann::json& value);

}  // namespace velk::common
