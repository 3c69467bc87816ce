#include "text_scan/pattern.h"

#include <algorithm>

namespace velk::text_scan {

namespace {

RE2::Options scan_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_never_capture(true);  // only whole matches are counted
  // RE2 gives two thirds of max_mem to the forward program: that share is the size limit.
  options.set_max_mem(kCompiledSizeLimit / 2 * 3);
  return options;
}

std::string size_limit_text() {
  return "Compiled regex exceeds size limit of " + std::to_string(kCompiledSizeLimit) +
         " bytes.";
}

size_t code_point_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

int group_nesting_depth(std::string_view s) {
  int depth = 0;
  int deepest = 0;
  bool in_class = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] == 'Q') {
        size_t end = s.find("\\E", i + 2);
        if (end == std::string_view::npos) break;
        i = end + 1;
        continue;
      }
      ++i;  // the escaped character
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < s.size() && s[i + 1] == ':') {
        size_t end = s.find(":]", i + 2);
        if (end != std::string_view::npos) i = end + 1;
      } else if (c == ']') {
        in_class = false;
      }
      continue;
    }
    if (c == '[') {
      in_class = true;
      // A "]" right after "[" or "[^" is a literal member.
      if (i + 1 < s.size() && s[i + 1] == '^') ++i;
      if (i + 1 < s.size() && s[i + 1] == ']') ++i;
    } else if (c == '(') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    }
  }
  return deepest;
}

common::Result<std::unique_ptr<RE2>> compile_pattern(const std::string& source) {
  if (group_nesting_depth(source) > kNestingLimit)
    return std::unexpected("Regex nesting exceeds the limit of " +
                           std::to_string(kNestingLimit) + " levels.");
  auto re = std::make_unique<RE2>(source, scan_options());
  if (re->ok()) return re;
  if (re->error_code() == RE2::ErrorPatternTooLarge) return std::unexpected(size_limit_text());
  return std::unexpected(re->error());
}

uint64_t count_matches(const RE2& re, std::string_view text, uint64_t cap) {
  const re2::StringPiece whole(text.data(), text.size());
  const size_t size = text.size();
  uint64_t count = 0;
  size_t pos = 0;
  size_t last_end = std::string_view::npos;
  re2::StringPiece match;
  while (count < cap && pos <= size) {
    if (!re.Match(whole, pos, size, RE2::UNANCHORED, &match, 1)) break;
    const size_t start = static_cast<size_t>(match.data() - text.data());
    const size_t end = start + match.size();
    if (!match.empty()) {
      ++count;
      pos = last_end = end;
      continue;
    }
    if (start != last_end) {
      ++count;
      last_end = end;
    }
    if (start >= size) break;
    pos = start + std::min(code_point_length(static_cast<unsigned char>(text[start])),
                           size - start);
  }
  return count;
}

}  // namespace velk::text_scan
