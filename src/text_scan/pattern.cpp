/*
 * Turns a pattern's source into a matcher and counts that matcher's matches over a text that may
 * arrive in pieces. Each source is first checked for nesting depth and compiled by RE2, even when
 * a literal search then does the work; the plan read from it picks the matcher. The counter calls
 * the matcher again and again, resuming where the last match ended. Its resume position and last
 * match end are offsets into the whole text, so they stay valid from piece to piece.
 */
#include "text_scan/pattern.h"

#include <algorithm>
#include <functional>

namespace velk::text_scan {

namespace {

// With the limit at 10485760 the budget comes to 15728640, two thirds of which is the limit again.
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

// Reads the length off the lead byte's high bits: 0xE2 masked with 0xF0 is 0xE0, so 3. A byte that
// cannot lead gives 1, so a caller stepping by the result still moves on.
size_t code_point_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

// One pass that tracks the open groups: "((a)(b))" goes 1, 2, 1, 2, 1, 0 and returns 2. Flag and
// non-capturing groups count like any other.
int group_nesting_depth(std::string_view s) {
  int depth = 0;
  int deepest = 0;
  bool in_class = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] == 'Q') {
        size_t end = s.find("\\E", i + 2);
        // An unclosed \Q quotes the rest of the pattern, so no group can follow.
        if (end == std::string_view::npos) break;
        i = end + 1;
        continue;
      }
      ++i;  // the escaped character
      continue;
    }
    if (in_class) {
      // Skips a name such as [:alpha:] whole; its own "]" would otherwise end the class early and
      // a later "(" in the class would count as a group.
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
      // Held at zero, so a stray ")" does not hide the depth of groups after it.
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

namespace {

class RegexMatcher final : public Matcher {
 public:
  explicit RegexMatcher(std::unique_ptr<RE2> re) : re_(std::move(re)) {}
  std::optional<MatchSpan> find(std::string_view text, size_t pos,
                                size_t endpos) const override {
    return find_in(*re_, text, pos, endpos);
  }
  static std::optional<MatchSpan> find_in(const RE2& re, std::string_view text, size_t pos,
                                          size_t endpos) {
    re2::StringPiece match;
    if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, endpos, RE2::UNANCHORED,
                  &match, 1))
      return std::nullopt;
    // Measured from the start of `text`, not from `pos`, as the callers expect.
    const auto start = static_cast<size_t>(match.data() - text.data());
    return MatchSpan{start, start + match.size()};
  }
  std::optional<size_t> longest_match() const override { return std::nullopt; }
  PlanKind kind() const override { return PlanKind::Regex; }

 private:
  std::unique_ptr<RE2> re_;
};

// The literal search, with a linear search to go on from where it gives up: memmem for one
// exact literal, Knuth-Morris-Pratt for one folded literal, the regex engine for several or
// for whole words.
class LiteralSetMatcher final : public Matcher {
 public:
  LiteralSetMatcher(const SearchPlan& plan, std::unique_ptr<RE2> re) : finder_(plan) {
    const PlannedLiteral& first = plan.literals.front();
    // memmem and the folded search know neither alternatives nor word boundaries, so these plans
    // keep the compiled regex; the others drop it when the constructor ends. The shared_ptr is
    // there because std::function needs a copyable callable.
    if (plan.literals.size() > 1 || plan.word_bounded)
      linear_ = [re = std::shared_ptr<RE2>(std::move(re))](std::string_view text, size_t pos,
                                                           size_t endpos) {
        return RegexMatcher::find_in(*re, text, pos, endpos);
      };
    else if (first.ignore_case)
      linear_ = [finder = FoldedLiteralFinder(first.folded)](std::string_view text, size_t pos,
                                                              size_t endpos) {
        return finder.find(text, pos, endpos);
      };
    else
      linear_ = [literal = first.text](std::string_view text, size_t pos, size_t endpos) {
        return find_literal(text, pos, endpos, literal);
      };
  }
  std::optional<MatchSpan> find(std::string_view text, size_t pos,
                                size_t endpos) const override {
    auto outcome = finder_.find(text, pos, endpos);
    // Only the start offset changes. `text` stays whole, so the engine still sees the byte before
    // it for a word boundary.
    if (outcome.gave_up_at) return linear_(text, *outcome.gave_up_at, endpos);
    return outcome.match;
  }
  std::optional<size_t> longest_match() const override { return finder_.max_match_bytes(); }
  PlanKind kind() const override { return PlanKind::Literals; }

 private:
  LiteralSetFinder finder_;
  std::function<std::optional<MatchSpan>(std::string_view, size_t, size_t)> linear_;
};

// Moves `at` back to the start of the code point it lies in.
size_t code_point_start(std::string_view text, size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

}  // namespace

common::Result<std::unique_ptr<Matcher>> make_matcher(const std::string& source) {
  auto re = compile_pattern(source);
  if (!re) return std::unexpected(re.error());
  const SearchPlan plan = plan_search(source);
  if (plan.kind == PlanKind::Literals)
    return std::make_unique<LiteralSetMatcher>(plan, std::move(*re));
  return std::make_unique<RegexMatcher>(std::move(*re));
}

MatchCounter::MatchCounter(const Matcher& matcher, uint64_t cap, size_t tail,
                           const std::atomic<bool>* stop)
    : matcher_(matcher), cap_(cap), stop_(stop) {
  // A literal match never covers more than its own length.
  auto longest = matcher.longest_match();
  // One byte less than the longest match is enough: with a longest of 5 and 100 usable bytes the
  // limit is 96, and a match starting at 95 still ends within the piece. The matcher is held by
  // reference and must outlive the counter.
  overlap_ = longest ? (*longest > 0 ? *longest - 1 : 0) : tail;
}

bool MatchCounter::add(std::string_view piece, uint64_t base, size_t usable, bool last) {
  constexpr size_t kStopCheckEvery = 1024;
  const auto text_size = static_cast<size_t>(usable);
  // Matches starting at or after `limit` may still grow into the next piece.
  const size_t limit =
      last ? text_size + 1
           : code_point_start(piece, text_size > overlap_ ? text_size - overlap_ : 0);
  // `base` must not lie past `pos_`. When the piece starts at keep_from(), this is 1, or 0 at the
  // start of the text.
  size_t pos = static_cast<size_t>(pos_ - base);
  size_t since_check = 0;
  while (count_ < cap_ && pos <= text_size) {
    if (stop_ != nullptr && ++since_check == kStopCheckEvery) {
      since_check = 0;
      // Leaves `pos_` as it was although `count_` may have grown, so counting cannot go on after a
      // stop.
      if (stop_->load(std::memory_order_relaxed)) return false;
    }
    auto match = matcher_.find(piece, pos, text_size);
    // In the last piece the limit is one past the end, which lets an empty match at the very end
    // count.
    if (!match || match->start >= limit) break;
    const uint64_t start = base + match->start;
    const uint64_t end = base + match->end;
    if (match->end > match->start) {
      ++count_;
      pos = match->end;
      last_end_ = end;
      continue;
    }
    // "a*" on "baa" counts the empty match at 0 and then "aa"; the empty match at 3, where "aa"
    // ended, is passed over, giving 2.
    if (start != last_end_) {
      ++count_;
      last_end_ = end;
    }
    // No lead byte is left to read here, so the step below must not run.
    if (match->start >= text_size) {
      pos = text_size + 1;
      break;
    }
    pos = match->start + std::min(code_point_length(static_cast<unsigned char>(piece[match->start])),
                                  text_size - match->start);
  }
  // A counted match that ran past the limit keeps `pos` at its end, so the next piece does not
  // search inside it.
  if (!last) pos = std::max(pos, limit);
  pos_ = base + std::min(pos, text_size);
  return count_ < cap_;
}

uint64_t count_matches(const Matcher& matcher, std::string_view text, uint64_t cap) {
  MatchCounter counter(matcher, cap, 0);
  counter.add(text, 0, text.size(), true);
  return counter.count();
}

}  // namespace velk::text_scan
