#include "text_scan/literal_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <unordered_map>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velk::text_scan {

namespace {

constexpr std::string_view kMetacharacters = ".+*?()|[]{}^$";

// Case folding reaches no code point from beyond this one.
constexpr char32_t kLastFoldedPlane = 0x20000;

// Decodes the code point at text[i] of well-formed UTF-8 and moves `i` past it.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length && i + k < text.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return c;
}

std::string encode_utf8(char32_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  return std::string(bytes, static_cast<size_t>(length));
}

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Leading groups like "(?i)", "(?sm)" or "(?-i)"; answers whether case is ignored after
// them and moves `i` past them. Groups with a body, "(?i:...)", are left to the engine.
bool read_leading_flags(std::string_view s, size_t& i) {
  bool ignore_case = false;
  while (s.substr(i, 2) == "(?") {
    size_t close = s.find(')', i + 2);
    if (close == std::string_view::npos) break;
    std::string_view flags = s.substr(i + 2, close - i - 2);
    if (flags.empty() || flags.find_first_not_of("imsU-") != std::string_view::npos) break;
    bool negated = false;
    for (char f : flags) {
      if (f == '-') negated = true;
      if (f == 'i') ignore_case = !negated;
    }
    i = close + 1;
  }
  return ignore_case;
}

// The pattern body cut at every "|" that is neither escaped nor inside \Q...\E. A "|"
// inside a group or class leaves a part holding "(" or "[", which is no literal.
std::vector<std::string_view> split_alternatives(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      if (s.substr(i + 1, 1) == "Q") {
        const size_t end = s.find("\\E", i + 2);
        if (end == std::string_view::npos) break;
        i = end + 1;
      } else {
        ++i;
      }
      continue;
    }
    if (s[i] != '|') continue;
    parts.push_back(s.substr(from, i - from));
    from = i + 1;
  }
  parts.push_back(s.substr(from));
  return parts;
}

// Where the last token of a pattern body starts (an escape is one token with its sign);
// nothing when a \Q runs to the end, which makes the rest plain text.
std::optional<size_t> last_token_start(std::string_view s) {
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    last = i;
    if (s[i] != '\\') continue;
    if (s.substr(i + 1, 1) != "Q") {
      ++i;
      continue;
    }
    const size_t end = s.find("\\E", i + 2);
    if (end == std::string_view::npos) return std::nullopt;
    i = end + 1;
  }
  return last;
}

// The inside of "\bX\b" or "\b(?:X)\b", and whether it was a group: only a group may hold
// alternatives ("\ba|b\b" is "\ba" or "b\b").
std::optional<std::pair<std::string_view, bool>> word_bounded_body(std::string_view s) {
  if (s.size() < 4 || !s.starts_with("\\b") || last_token_start(s) != s.size() - 2 ||
      !s.ends_with("\\b"))
    return std::nullopt;
  if (s.starts_with("\\b(?:") && s.size() >= 8 && s.substr(s.size() - 3, 1) == ")")
    return std::pair{s.substr(5, s.size() - 8), true};
  return std::pair{s.substr(2, s.size() - 4), false};
}

bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// An ASCII word boundary at text[at], as the regex engine's \b sees it.
bool at_word_boundary(std::string_view text, size_t at) {
  const bool before = at > 0 && is_word_byte(static_cast<unsigned char>(text[at - 1]));
  const bool after = at < text.size() && is_word_byte(static_cast<unsigned char>(text[at]));
  return before != after;
}

// The literal text of a pattern body, or nothing when the body is not plain text.
std::optional<std::string> read_literal(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\\') {
      if (kMetacharacters.find(c) != std::string_view::npos) return std::nullopt;
      out += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    const char e = s[i];
    if (e == 'Q') {
      size_t end = s.find("\\E", i + 1);
      out.append(s.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
      if (end == std::string_view::npos) break;
      i = end + 1;
    } else if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
      out += '\r';
    } else if (e == 't') {
      out += '\t';
    } else if (static_cast<unsigned char>(e) < 0x80 && !std::isalnum(static_cast<unsigned char>(e))) {
      out += e;  // an escaped sign, space or control character stands for itself
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The literal under (?i): compared by folded code points when it holds a cased letter.
PlannedLiteral plan_literal(std::string text, bool ignore_case) {
  PlannedLiteral planned{std::move(text), false, {}};
  if (!ignore_case) return planned;
  std::u32string folded;
  bool cased = false;
  for (size_t i = 0; i < planned.text.size();) {
    const char32_t c = next_code_point(planned.text, i);
    cased = cased || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_SENSITIVE);
    folded += fold_case(c);
  }
  if (cased) {
    planned.ignore_case = true;
    planned.folded = std::move(folded);
  }
  return planned;
}

// How often a byte turns up in notes, roughly (English and Chinese text in UTF-8), per
// thousand bytes: the literal search tests the rarest bytes of a literal.
double byte_frequency(uint8_t b) {
  static constexpr std::string_view kLettersByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
  if (b == ' ') return 150;
  if (b >= 'a' && b <= 'z') {
    const size_t rank = kLettersByFrequency.find(static_cast<char>(b));
    return 70.0 - 2.6 * static_cast<double>(rank);
  }
  if (b >= 'A' && b <= 'Z') return 4;
  if (b >= '0' && b <= '9') return 5;
  if (b == '\n' || b == '.' || b == ',' || b == '-') return 12;
  if (b >= 0x80 && b <= 0xBF) return 30;  // continuation bytes: two of every CJK character
  if (b >= 0xE4 && b <= 0xE9) return 25;  // leads of the common CJK characters
  if (b >= 0xC2) return 2;
  return 1;
}

// The bytes each of the first `limit` bytes of a match may hold, as far as they lie at a
// fixed distance from the start. A folded literal stops at the first code point whose
// case variants differ in length, after the lead bytes it may start with.
std::vector<std::array<bool, 256>> byte_sets(const PlannedLiteral& literal, size_t limit) {
  std::vector<std::array<bool, 256>> sets;
  auto set_at = [&](size_t offset) -> std::array<bool, 256>& {
    if (sets.size() <= offset) sets.resize(offset + 1, std::array<bool, 256>{});
    return sets[offset];
  };
  if (!literal.ignore_case) {
    for (size_t i = 0; i < std::min(limit, literal.text.size()); ++i)
      set_at(i)[static_cast<unsigned char>(literal.text[i])] = true;
    return sets;
  }
  size_t offset = 0;
  for (char32_t f : literal.folded) {
    if (offset >= limit) break;
    std::vector<std::string> encodings;
    for (char32_t c : case_variants(f)) encodings.push_back(encode_utf8(c));
    const size_t length = encodings.front().size();
    const bool same_length = std::all_of(encodings.begin(), encodings.end(),
                                         [&](const std::string& e) { return e.size() == length; });
    for (size_t t = 0; t < (same_length ? length : 1); ++t)
      for (const auto& e : encodings) set_at(offset + t)[static_cast<unsigned char>(e[t])] = true;
    if (!same_length) break;
    offset += length;
  }
  return sets;
}

double set_frequency(const std::array<bool, 256>& set) {
  double sum = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (set[b]) sum += byte_frequency(static_cast<uint8_t>(b));
  return sum;
}

size_t longest_encoding(const PlannedLiteral& literal) {
  if (!literal.ignore_case) return literal.text.size();
  size_t bytes = 0;
  for (char32_t f : literal.folded) {
    size_t longest = 0;
    for (char32_t c : case_variants(f)) longest = std::max(longest, encode_utf8(c).size());
    bytes += longest;
  }
  return bytes;
}

// Compared bytes a failed comparison may cost before the search takes the linear way.
constexpr size_t kWasteAllowance = 4096;
constexpr size_t kWastePerByte = 4;

}  // namespace

char32_t fold_case(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::vector<char32_t> case_variants(char32_t folded) {
  static const auto* const variants = [] {
    auto* map = new std::unordered_map<char32_t, std::vector<char32_t>>();
    for (char32_t c = 0; c < kLastFoldedPlane; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char32_t f = fold_case(c);
      if (f != c) (*map)[f].push_back(c);
    }
    return map;
  }();
  std::vector<char32_t> out{folded};
  if (auto found = variants->find(folded); found != variants->end())
    out.insert(out.end(), found->second.begin(), found->second.end());
  std::sort(out.begin(), out.end());
  return out;
}

SearchPlan plan_search(std::string_view source) {
  size_t body_start = 0;
  const bool ignore_case = read_leading_flags(source, body_start);
  std::string_view body = source.substr(body_start);
  SearchPlan plan;
  const auto bounded = word_bounded_body(body);
  if (bounded) body = bounded->first;
  const auto parts = split_alternatives(body);
  if (parts.size() > kMaxPlannedLiterals) return plan;
  if (bounded && !bounded->second && parts.size() > 1) return plan;
  plan.word_bounded = bounded.has_value();
  for (std::string_view part : parts) {
    auto literal = read_literal(part);
    if (!literal || literal->empty()) return SearchPlan{};
    plan.literals.push_back(plan_literal(std::move(*literal), ignore_case));
  }
  plan.kind = PlanKind::Literals;
  return plan;
}

std::optional<MatchSpan> find_literal(std::string_view text, size_t pos, size_t endpos,
                                      std::string_view literal) {
  if (pos > endpos || endpos - pos < literal.size()) return std::nullopt;
  const void* found = memmem(text.data() + pos, endpos - pos, literal.data(), literal.size());
  if (found == nullptr) return std::nullopt;
  const size_t start = static_cast<size_t>(static_cast<const char*>(found) - text.data());
  return MatchSpan{start, start + literal.size()};
}

FoldedLiteralFinder::FoldedLiteralFinder(std::u32string folded)
    : folded_(std::move(folded)), fallback_(folded_.size(), 0) {
  for (size_t i = 1, k = 0; i < folded_.size(); ++i) {
    while (k > 0 && folded_[i] != folded_[k]) k = fallback_[k - 1];
    if (folded_[i] == folded_[k]) ++k;
    fallback_[i] = k;
  }
  // Any lead byte may begin a code point that folds to the first one; of ASCII only the
  // letters that fold to it; continuation bytes never begin one.
  for (unsigned b = 0; b < 256; ++b)
    may_start_[b] = b >= 0xC0 || (b < 0x80 && !folded_.empty() && fold_case(b) == folded_[0]);
}

std::optional<MatchSpan> FoldedLiteralFinder::find(std::string_view text, size_t pos,
                                                   size_t endpos) const {
  const size_t m = folded_.size();
  size_t matched = 0;
  for (size_t i = pos; i < endpos;) {
    if (matched == 0) {
      while (i < endpos && !may_start_[static_cast<unsigned char>(text[i])]) ++i;
      if (i == endpos) break;
    }
    const char32_t c = fold_case(next_code_point(text, i));
    if (i > endpos) break;  // a code point cut by the end of the range
    while (matched > 0 && c != folded_[matched]) matched = fallback_[matched - 1];
    if (c == folded_[matched]) ++matched;
    if (matched < m) continue;
    // Walk back over the m code points of the match.
    size_t start = i;
    for (size_t k = 0; k < m; ++k) {
      do --start;
      while (start > pos && is_continuation(text[start]));
    }
    return MatchSpan{start, i};
  }
  return std::nullopt;
}

LiteralSetFinder::LiteralSetFinder(const SearchPlan& plan) : word_bounded_(plan.word_bounded) {
  const auto& literals = plan.literals;
  // One literal: its rarest bytes among the first 256. Several: their first bytes, so
  // that places are found in order and the leftmost match is the first one verified.
  const bool single = literals.size() == 1;
  std::vector<std::vector<std::array<bool, 256>>> sets;
  size_t reach = 0;
  for (size_t i = 0; i < literals.size(); ++i) {
    const auto& literal = literals[i];
    Entry entry;
    if (literal.ignore_case) {
      entry.folded = literal.folded;
      entry.ascii_folded = std::all_of(literal.folded.begin(), literal.folded.end(),
                                       [](char32_t f) { return case_variants(f).back() < 0x80; });
      if (entry.ascii_folded) entry.bytes.assign(literal.folded.begin(), literal.folded.end());
    } else {
      entry.bytes = literal.text;
    }
    entry.bucket = static_cast<uint8_t>(i % kBuckets);
    entries_.push_back(std::move(entry));
    max_match_bytes_ = std::max(max_match_bytes_, longest_encoding(literal));
    sets.push_back(byte_sets(literal, single ? 256 : kMaxProbes));
    reach = std::max(reach, sets.back().size());
  }

  std::vector<size_t> offsets(reach);
  std::iota(offsets.begin(), offsets.end(), 0);
  if (single) {
    std::stable_sort(offsets.begin(), offsets.end(), [&](size_t a, size_t b) {
      return set_frequency(sets[0][a]) < set_frequency(sets[0][b]);
    });
  }
  probe_count_ = std::min(offsets.size(), kMaxProbes);
  offsets.resize(probe_count_);
  std::sort(offsets.begin(), offsets.end());
  for (size_t t = 0; t < probe_count_; ++t) {
    probe_offsets_[t] = offsets[t];
    last_probe_ = std::max(last_probe_, offsets[t]);
    for (size_t e = 0; e < entries_.size(); ++e) {
      const uint8_t bit = static_cast<uint8_t>(1u << entries_[e].bucket);
      const bool any_byte = sets[e].size() <= offsets[t];  // the literal says nothing there
      for (unsigned b = 0; b < 256; ++b)
        if (any_byte || sets[e][offsets[t]][b]) byte_buckets_[t][b] |= bit;
    }
    for (unsigned b = 0; b < 256; ++b) {
      low_nibble_[t][b & 15] |= byte_buckets_[t][b];
      high_nibble_[t][b >> 4] |= byte_buckets_[t][b];
    }
    std::memcpy(low_nibble_[t] + 16, low_nibble_[t], 16);
    std::memcpy(high_nibble_[t] + 16, high_nibble_[t], 16);
  }
}

std::optional<size_t> LiteralSetFinder::match_end(const Entry& entry, std::string_view text,
                                                  size_t at, size_t endpos) const {
  if (entry.ascii_folded) {
    if (endpos - at < entry.bytes.size()) return std::nullopt;
    for (size_t i = 0; i < entry.bytes.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[at + i]);
      const auto lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
      if (lower != static_cast<unsigned char>(entry.bytes[i])) return std::nullopt;
    }
    return at + entry.bytes.size();
  }
  if (entry.folded.empty()) {
    if (endpos - at < entry.bytes.size() ||
        std::memcmp(text.data() + at, entry.bytes.data(), entry.bytes.size()) != 0)
      return std::nullopt;
    return at + entry.bytes.size();
  }
  if (is_continuation(text[at])) return std::nullopt;
  size_t i = at;
  for (char32_t f : entry.folded) {
    if (i >= endpos) return std::nullopt;
    const char32_t c = next_code_point(text, i);
    if (i > endpos || fold_case(c) != f) return std::nullopt;
  }
  return i;
}

uint8_t LiteralSetFinder::exact_buckets(std::string_view text, size_t at, size_t endpos) const {
  uint8_t buckets = 0xFF;
  for (size_t t = 0; t < probe_count_; ++t) {
    const size_t i = at + probe_offsets_[t];
    // Past the range no literal with a byte there can match; the comparison says so.
    if (i < endpos) buckets &= byte_buckets_[t][static_cast<unsigned char>(text[i])];
  }
  return buckets;
}

LiteralSetFinder::Outcome LiteralSetFinder::verify(std::string_view text, size_t pos,
                                                   size_t endpos, size_t at, uint8_t buckets,
                                                   size_t& wasted) const {
  if (word_bounded_ && !at_word_boundary(text, at)) return {};
  for (const Entry& entry : entries_) {
    if ((buckets >> entry.bucket & 1) == 0) continue;
    auto end = match_end(entry, text, at, endpos);
    if (end && (!word_bounded_ || at_word_boundary(text, *end))) return {MatchSpan{at, *end}, {}};
    wasted += entry.folded.empty() ? entry.bytes.size() : entry.folded.size();
  }
  if (wasted <= kWasteAllowance + kWastePerByte * (at - pos)) return {};
  while (at > pos && is_continuation(text[at])) --at;
  return {{}, at};
}

LiteralSetFinder::Outcome LiteralSetFinder::find_scalar(std::string_view text, size_t pos,
                                                        size_t endpos, size_t from,
                                                        size_t& wasted) const {
  for (size_t at = from; at < endpos; ++at) {
    const uint8_t buckets = exact_buckets(text, at, endpos);
    if (buckets == 0) continue;
    if (auto outcome = verify(text, pos, endpos, at, buckets, wasted);
        outcome.match || outcome.gave_up_at)
      return outcome;
  }
  return {};
}

#if defined(__x86_64__) || defined(__i386__)
template <size_t kProbes>
__attribute__((target("avx2"))) LiteralSetFinder::Outcome LiteralSetFinder::find_avx2(
    std::string_view text, size_t pos, size_t endpos) const {
  const char* const p = text.data();
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // Tables and offsets in registers, the probes unrolled.
  __m256i low_table[kProbes], high_table[kProbes];
  size_t offsets[kProbes];
#pragma GCC unroll 3
  for (size_t t = 0; t < kProbes; ++t) {
    low_table[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low_nibble_[t]));
    high_table[t] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high_nibble_[t]));
    offsets[t] = probe_offsets_[t];
  }
  size_t wasted = 0;
  size_t at = pos;
  // Every byte a block's probes load lies inside the range.
  for (; at + 32 + last_probe_ <= endpos; at += 32) {
    __m256i found = _mm256_set1_epi8(static_cast<char>(0xFF));
#pragma GCC unroll 3
    for (size_t t = 0; t < kProbes; ++t) {
      const __m256i bytes =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at + offsets[t]));
      const __m256i low = _mm256_shuffle_epi8(low_table[t], _mm256_and_si256(bytes, nibble));
      const __m256i high = _mm256_shuffle_epi8(
          high_table[t], _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
      found = _mm256_and_si256(found, _mm256_and_si256(low, high));
    }
    auto places = ~static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
    while (places != 0) {
      const size_t place = at + static_cast<size_t>(__builtin_ctz(places));
      places &= places - 1;
      const uint8_t buckets = exact_buckets(text, place, endpos);
      if (buckets == 0) continue;
      if (auto outcome = verify(text, pos, endpos, place, buckets, wasted);
          outcome.match || outcome.gave_up_at)
        return outcome;
    }
  }
  return find_scalar(text, pos, endpos, at, wasted);
}
#endif

LiteralSetFinder::Outcome LiteralSetFinder::find(std::string_view text, size_t pos,
                                                 size_t endpos) const {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) {
    static_assert(kMaxProbes == 3);
    switch (probe_count_) {
      case 1: return find_avx2<1>(text, pos, endpos);
      case 2: return find_avx2<2>(text, pos, endpos);
      default: return find_avx2<3>(text, pos, endpos);
    }
  }
#endif
  size_t wasted = 0;
  return find_scalar(text, pos, endpos, pos, wasted);
}

}  // namespace velk::text_scan
