/*
 * Turns a pattern into a list of tokens once, then matches a text by consuming it token by token
 * from the left. Only a star needs backtracking: it retries the rest of the tokens at each
 * possible end of its run. A match must use up the whole text.
 */
#include "config/glob.h"

namespace velk::config {

GlobPattern::GlobPattern(std::string_view pattern) : text_(pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '*') {
      // Adjacent stars collapse into one token; otherwise "a**b" would nest the retry loop for the
      // same result.
      if (tokens_.empty() || tokens_.back().kind != Token::AnyRun) tokens_.push_back({Token::AnyRun, {}});
      continue;
    }
    if (c == '?') {
      tokens_.push_back({Token::AnyOne, {}});
      continue;
    }
    if (c == '[') {
      // A class runs to the next "]" that is not its first member; without one, "[" is literal.
      size_t j = i + 1;
      bool negated = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
      if (negated) ++j;
      size_t first = j;
      if (j < pattern.size() && pattern[j] == ']') ++j;
      while (j < pattern.size() && pattern[j] != ']') ++j;
      if (j < pattern.size()) {
        Token token{Token::Class, {}, negated};
        for (size_t k = first; k < j; ++k) {
          // A dash makes a range only between two members: "[a-c]" adds a, b and c, while in
          // "[a-]" the dash is itself a member. The counter is an int so the loop can end after
          // byte 255.
          if (k + 2 < j && pattern[k + 1] == '-') {
            for (int b = static_cast<unsigned char>(pattern[k]); b <= static_cast<unsigned char>(pattern[k + 2]); ++b)
              token.chars += static_cast<char>(b);
            k += 2;
          } else {
            token.chars += pattern[k];
          }
        }
        tokens_.push_back(std::move(token));
        i = j;
        continue;
      }
    }
    if (tokens_.empty() || tokens_.back().kind != Token::Literal) tokens_.push_back({Token::Literal, {}});
    tokens_.back().chars += c;
  }
}

bool GlobPattern::match_from(size_t t, std::string_view text) const {
  for (; t < tokens_.size(); ++t) {
    const Token& token = tokens_[t];
    switch (token.kind) {
      case Token::Literal:
        if (!text.starts_with(token.chars)) return false;
        text.remove_prefix(token.chars.size());
        break;
      case Token::AnyOne:
        if (text.empty()) return false;
        text.remove_prefix(1);
        break;
      case Token::Class: {
        if (text.empty()) return false;
        bool member = token.chars.find(text.front()) != std::string::npos;
        // Refuses a non-member of a plain class and a member of a negated one.
        if (member == token.negated) return false;
        text.remove_prefix(1);
        break;
      }
      case Token::AnyRun:
        if (t + 1 == tokens_.size()) return true;
        // Tries the shortest run first; the bound is inclusive so the star may also take all the
        // text.
        for (size_t skip = 0; skip <= text.size(); ++skip)
          if (match_from(t + 1, text.substr(skip))) return true;
        return false;
    }
  }
  return text.empty();
}

bool GlobPattern::matches(std::string_view text) const { return match_from(0, text); }

}  // namespace velk::config
