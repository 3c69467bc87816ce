// Patterns that are plain text take a literal search instead of the regex engine: the
// engine's automaton grows with the pattern, and a pattern of some thousand characters on
// repetitive text drives it into its slow fallback (tens of seconds per megabyte).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::text_scan {

enum class PlanKind {
  Regex,          // anything the literal search cannot answer exactly
  Literal,        // the bytes of `literal`, exactly
  FoldedLiteral,  // the code points of `folded`, ignoring case as (?i) does
};

struct SearchPlan {
  PlanKind kind = PlanKind::Regex;
  std::string literal;       // Literal: UTF-8 bytes
  std::u32string folded;     // FoldedLiteral: case-folded code points
};

// Reads a pattern that already compiled. It is a literal when, after leading flag groups
// such as "(?i)", it holds only ordinary characters, escaped signs, \n \r \t and
// \Q...\E. An empty literal stays a regex (empty matches step through the text). Under
// (?i) a literal without cased letters is searched exactly.
SearchPlan plan_search(std::string_view source);

// The simple case folding the regex engine applies under (?i): two code points match
// each other exactly when they fold to the same value.
char32_t fold_case(char32_t c);

// A match: byte offsets into the text searched.
struct MatchSpan {
  size_t start = 0;
  size_t end = 0;
};

// Finds `literal` in text[pos, endpos) (glibc's memmem: linear in the text).
std::optional<MatchSpan> find_literal(std::string_view text, size_t pos, size_t endpos,
                                         std::string_view literal);

// Finds a folded literal in well-formed UTF-8 text[pos, endpos) in one pass (Knuth-Morris-
// Pratt over folded code points). `pos` is at a code point boundary.
class FoldedLiteralFinder {
 public:
  explicit FoldedLiteralFinder(std::u32string folded);
  std::optional<MatchSpan> find(std::string_view text, size_t pos, size_t endpos) const;
  // The longest text a match can cover, in bytes.
  size_t max_match_bytes() const { return folded_.size() * 4; }

 private:
  std::u32string folded_;
  std::vector<size_t> fallback_;  // longest proper border of each prefix
  std::array<bool, 256> may_start_{};  // bytes that can begin a match: skipped over fast
};

}  // namespace velk::text_scan
