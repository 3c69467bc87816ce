// Compiling a user's search pattern for the text scan and counting its matches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/command_args.h"
#include "text_scan/literal_search.h"

namespace velk::text_scan {

// The compiled program may take this many bytes (forward program budget).
inline constexpr int64_t kCompiledSizeLimit = 10485760;
// Groups may nest this deep.
inline constexpr int kNestingLimit = 250;

// RE2 syntax: leftmost-first, UTF-8, inline flags (?i) (?m) (?s) (?U), no look-around and
// no back-references. Fails with the engine's error text, or with the size or nesting text.
common::Result<std::unique_ptr<RE2>> compile_pattern(const std::string& source);

// How one worker finds matches: the regex engine, or a literal search when the pattern is
// plain text or an alternation of plain texts. Each worker builds its own, so the engine's
// caches are never shared.
class Matcher {
 public:
  virtual ~Matcher() = default;
  // The leftmost match in text[pos, endpos). The text outside the range is context: "^",
  // "$" and word boundaries see it, no match reaches into it.
  virtual std::optional<MatchSpan> find(std::string_view text, size_t pos,
                                        size_t endpos) const = 0;
  // The longest text one match can cover, in bytes, when that is bounded.
  virtual std::optional<size_t> longest_match() const = 0;
  virtual PlanKind kind() const = 0;
};

// Compiles the pattern (failing as compile_pattern does) and picks its search.
common::Result<std::unique_ptr<Matcher>> make_matcher(const std::string& source);

// Counts non-overlapping matches from left to right, at most `cap`, over a text handed in
// consecutive pieces. An empty match steps one code point further; an empty match right
// where the previous match ended is not counted.
//
// A piece that is not the last one only counts the matches starting before its final
// `overlap` bytes, and the next piece repeats the text from there on (keep_from), so a
// match crossing the border is found once, whole. The overlap is the longest match of a
// literal, which makes that exact; for a regex it is `tail` bytes, exact for every match
// shorter than that (a longer one crossing a border is counted as each piece sees it).
// Pieces must be longer than the overlap by a few bytes for the text to move on.
class MatchCounter {
 public:
  MatchCounter(const Matcher& matcher, uint64_t cap, size_t tail,
               const std::atomic<bool>* stop = nullptr);
  // `piece` holds the text from offset `base`; its first `usable` bytes end at a code point
  // boundary and the rest is context. False once the cap is reached or `stop` is set.
  bool add(std::string_view piece, uint64_t base, size_t usable, bool last);
  uint64_t count() const { return count_; }
  // The offset the next piece must start at (one byte of context before the resume point).
  uint64_t keep_from() const { return pos_ > 0 ? pos_ - 1 : 0; }

 private:
  const Matcher& matcher_;
  uint64_t cap_;
  size_t overlap_;
  const std::atomic<bool>* stop_;
  uint64_t count_ = 0;
  uint64_t pos_ = 0;                       // next search offset
  uint64_t last_end_ = UINT64_MAX;         // end of the last counted match
};

// The whole of `text` as one piece. `text` must be valid UTF-8.
uint64_t count_matches(const Matcher& matcher, std::string_view text, uint64_t cap);

// Deepest nesting of groups, ignoring escaped parentheses, character classes and \Q...\E.
int group_nesting_depth(std::string_view source);

}  // namespace velk::text_scan
