#include "text_scan/literal_search.h"

#include <cctype>
#include <cstring>

#include <unicode/uchar.h>

namespace velk::text_scan {

namespace {

constexpr std::string_view kMetacharacters = ".+*?()|[]{}^$";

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

}  // namespace

char32_t fold_case(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

SearchPlan plan_search(std::string_view source) {
  size_t body = 0;
  const bool ignore_case = read_leading_flags(source, body);
  auto literal = read_literal(source.substr(body));
  SearchPlan plan;
  if (!literal || literal->empty()) return plan;
  if (ignore_case) {
    std::u32string folded;
    bool cased = false;
    for (size_t i = 0; i < literal->size();) {
      const char32_t c = next_code_point(*literal, i);
      cased = cased || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASE_SENSITIVE);
      folded += fold_case(c);
    }
    if (cased) {
      plan.kind = PlanKind::FoldedLiteral;
      plan.folded = std::move(folded);
      return plan;
    }
  }
  plan.kind = PlanKind::Literal;
  plan.literal = std::move(*literal);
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

}  // namespace velk::text_scan
