// Compiling a user's search pattern for the text scan and counting its matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "common/command_args.h"

namespace velk::text_scan {

// The compiled program may take this many bytes (forward program budget).
inline constexpr int64_t kCompiledSizeLimit = 10485760;
// Groups may nest this deep.
inline constexpr int kNestingLimit = 250;

// RE2 syntax: leftmost-first, UTF-8, inline flags (?i) (?m) (?s) (?U), no look-around and
// no back-references. Fails with the engine's error text, or with the size or nesting text.
common::Result<std::unique_ptr<RE2>> compile_pattern(const std::string& source);

// Non-overlapping matches from left to right, at most `cap`. An empty match steps one code
// point further; an empty match right where the previous match ended is not counted.
// `text` must be valid UTF-8.
uint64_t count_matches(const RE2& re, std::string_view text, uint64_t cap);

// Deepest nesting of groups, ignoring escaped parentheses, character classes and \Q...\E.
int group_nesting_depth(std::string_view source);

}  // namespace velk::text_scan
