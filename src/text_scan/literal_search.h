// Patterns that are plain text, or an alternation of plain texts, take a literal search
// instead of the regex engine: a vector scan for a few bytes of each literal finds the
// places worth comparing, which beats the engine's automaton on the common searches, and
// the engine's automaton grows with the pattern (a pattern of some thousand characters on
// repetitive text drives it into its slow fallback, tens of seconds per megabyte).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::text_scan {

enum class PlanKind {
  Regex,     // anything the literal search cannot answer exactly
  Literals,  // one plain text or an alternation of them
};

struct PlannedLiteral {
  std::string text;          // UTF-8, as the pattern spells it
  bool ignore_case = false;  // compared by case-folded code points, as (?i) does
  std::u32string folded;     // ignore_case: the folded code points
};

struct SearchPlan {
  PlanKind kind = PlanKind::Regex;
  std::vector<PlannedLiteral> literals;  // in the pattern's order
  // The pattern asks for a word boundary before and after ("\bword\b", "\b(?:a|b)\b"): a
  // match starts and ends where an ASCII word character ([0-9A-Za-z_]) meets another byte.
  bool word_bounded = false;
};

// The most alternatives a literal plan takes; a longer list is left to the engine.
inline constexpr size_t kMaxPlannedLiterals = 32;

// Reads a pattern that already compiled. After leading flag groups such as "(?i)", its
// body is one or more alternatives separated by "|", each of only ordinary characters,
// escaped signs, \n \r \t and \Q...\E. An empty alternative leaves the whole to the regex
// engine (empty matches step through the text). Under (?i) an alternative without cased
// letters is compared exactly. The whole-word forms "\bX\b" (X one literal) and
// "\b(?:X|Y)\b" are literal searches with word boundaries.
SearchPlan plan_search(std::string_view source);

// The simple case folding the regex engine applies under (?i): two code points match
// each other exactly when they fold to the same value.
char32_t fold_case(char32_t c);

// Every code point that folds to `folded` (which folds to itself), in ascending order.
std::vector<char32_t> case_variants(char32_t folded);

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

 private:
  std::u32string folded_;
  std::vector<size_t> fallback_;  // longest proper border of each prefix
  std::array<bool, 256> may_start_{};  // bytes that can begin a match: skipped over fast
};

// Finds the leftmost match of any of a list of literals in well-formed UTF-8 text and, of
// the literals matching there, the first in the list (the regex engine's leftmost-first
// choice). A vector scan tests a few bytes at fixed places of each literal (the rarest of a
// single literal, the first of several) and only the places passing it are compared.
//
// The comparing is bounded: when failed comparisons cost far more than the text they
// passed (long literals on repetitive text), the search stops and names the place from
// which a linear search must go on; nothing matches before it.
class LiteralSetFinder {
 public:
  explicit LiteralSetFinder(const SearchPlan& plan);

  struct Outcome {
    std::optional<MatchSpan> match;
    std::optional<size_t> gave_up_at;  // no match, and none starts before this offset
  };
  // Searches text[pos, endpos); `pos` is at a code point boundary.
  Outcome find(std::string_view text, size_t pos, size_t endpos) const;

  // The longest text a match covers, with the byte after it that a word boundary looks at.
  size_t max_match_bytes() const { return max_match_bytes_ + (word_bounded_ ? 1 : 0); }

  static constexpr size_t kMaxProbes = 3;  // bytes tested per place
  static constexpr size_t kBuckets = 8;    // literal groups told apart by the test

 private:
  struct Entry {
    std::string bytes;       // exact comparison; ASCII-folded bytes when `ascii_folded`
    std::u32string folded;   // compared by folded code points when not empty
    bool ascii_folded = false;  // every code point folded and all its variants are ASCII
    uint8_t bucket = 0;
  };
  std::optional<size_t> match_end(const Entry& entry, std::string_view text, size_t at,
                                  size_t endpos) const;
  uint8_t exact_buckets(std::string_view text, size_t at, size_t endpos) const;
  Outcome verify(std::string_view text, size_t pos, size_t endpos, size_t at, uint8_t buckets,
                 size_t& wasted) const;
  // Tests one place at a time from `from` on.
  Outcome find_scalar(std::string_view text, size_t pos, size_t endpos, size_t from,
                      size_t& wasted) const;
#if defined(__x86_64__) || defined(__i386__)
  template <size_t kProbes>
  Outcome find_avx2(std::string_view text, size_t pos, size_t endpos) const;
#endif

  std::vector<Entry> entries_;
  bool word_bounded_ = false;
  size_t max_match_bytes_ = 0;
  size_t probe_count_ = 0;
  std::array<size_t, kMaxProbes> probe_offsets_{};  // from the start of a match
  size_t last_probe_ = 0;                           // the largest of them
  // Per probe and byte: the buckets whose literals may hold that byte there.
  std::array<std::array<uint8_t, 256>, kMaxProbes> byte_buckets_{};
  // The same, split by the byte's low and high nibble for the vector scan (an AND of the
  // two may let a few more bytes through), repeated for both 16-byte lanes.
  alignas(32) uint8_t low_nibble_[kMaxProbes][32] = {};
  alignas(32) uint8_t high_nibble_[kMaxProbes][32] = {};
};

}  // namespace velk::text_scan
