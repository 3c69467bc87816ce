// Glob patterns over whole texts: `*` any run of characters ("/" and ":" included), `?` one
// character, `[...]` one character of a class (`[!...]` or `[^...]` negates, `a-z` ranges).
// Matching is case-sensitive and byte-wise; a pattern is compiled once and matched often.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk::config {

class GlobPattern {
 public:
  explicit GlobPattern(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { Literal, AnyOne, AnyRun, Class } kind;
    std::string chars;          // Literal: the text; Class: the member bytes
    bool negated = false;       // Class only
  };
  bool match_from(size_t token, std::string_view text) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace velk::config
