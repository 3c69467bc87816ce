/*
 * Turns request text into JSON and JSON into answer text, with the same nesting limit both ways.
 * Incoming text is first scanned by prepare, which checks the depth and repairs lone surrogates,
 * and only then parsed; outgoing values are measured by nests_too_deep before they are written.
 */
#include "common/request_body.h"

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::common {

using nlohmann::json;

namespace {

constexpr std::string_view kInvalidBody = "request body is not valid JSON: ";
// The six-character escape, not the character itself, because the repaired text still goes through
// the parser.
constexpr std::string_view kReplacement = "\\ufffd";

std::string too_deep() {
  return "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

// Exactly four hex digits starting at the given offset, or nullopt when the text ends early or
// another character occurs: "00e9" gives 0xE9.
std::optional<unsigned> hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One pass over the text: fails when arrays and objects nest too deep, and answers the text
// with every unpaired surrogate escape replaced (nullopt inside when nothing needed it).
// Anything else malformed is left for the parser to describe.
std::expected<std::optional<std::string>, std::string> prepare(std::string_view text) {
  std::optional<std::string> repaired;
  size_t copied = 0;  // text[0, copied) is already in `repaired`
  auto replace = [&](size_t at) {
    // The copy is created at the first repair, so text that needs none is parsed in place.
    if (!repaired) repaired.emplace().reserve(text.size());
    repaired->append(text.substr(copied, at - copied));
    repaired->append(kReplacement);
    copied = at + 6;
  };
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Brackets inside strings do not nest, so they are counted only out here. Depth 512 passes and
    // the 513th open bracket fails.
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        if (++depth > kMaxJsonDepth) return std::unexpected(too_deep());
      } else if (c == ']' || c == '}') {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a one-character escape
      continue;
    }
    auto unit = hex4(text, i + 2);
    if (!unit) continue;
    if (is_high_surrogate(*unit)) {
      std::optional<unsigned> next;
      if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') next = hex4(text, i + 8);
      if (next && is_low_surrogate(*next)) {
        // A pair is 12 characters long; the loop's own ++i adds the last one, as it does for the
        // single escape below.
        i += 11;  // the whole pair
        continue;
      }
      replace(i);
    } else if (is_low_surrogate(*unit)) {
      replace(i);
    }
    i += 5;
  }
  if (repaired) repaired->append(text.substr(copied));
  return repaired;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether a value nests deeper than kMaxJsonDepth, walked without recursion.
bool nests_too_deep(const json& value) {
  // An explicit stack on the heap; the root counts as level 1, matching the count in prepare, so
  // [[1]] has depth 2.
  std::vector<std::pair<const json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > kMaxJsonDepth) return true;
    for (const auto& child : *node)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace

std::expected<json, std::string> parse_request_body(std::string_view text) {
  // The parser would refuse empty text, so it is answered before parsing.
  if (blank(text)) return json::object();
  auto prepared = prepare(text);
  if (!prepared) return std::unexpected(std::string(kInvalidBody) + prepared.error());
  std::string_view source = *prepared ? std::string_view(**prepared) : text;
  try {
    return json::parse(source);
  } catch (const json::exception& error) {
    // "[json.exception.parse_error.101] parse error at ...": the bracketed id says nothing.
    std::string_view reason = error.what();
    if (auto end = reason.find("] "); reason.starts_with("[") && end != std::string_view::npos)
      reason.remove_prefix(end + 2);
    return std::unexpected(std::string(kInvalidBody) + std::string(reason));
  }
}

std::expected<std::string, std::string> to_json_text(const json& value) {
  if (nests_too_deep(value)) return std::unexpected("the answer has " + too_deep());
  // Without the replace handler, dump would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace velk::common
