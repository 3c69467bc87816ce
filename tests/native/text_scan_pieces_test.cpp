// The text scan's literal search, its reading of files in bounded pieces and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <re2/re2.h>

#include "files/text_decoding.h"
#include "text_scan/literal_search.h"
#include "text_scan/pattern.h"
#include "text_scan/scan_control.h"
#include "text_scan/text_pieces.h"
#include "text_scan/text_scan.h"
#include "text_scan_test_support.h"

namespace ts = velk::text_scan;
using ts::PlanKind;
using ts::test_support::TempFolder;

namespace {

// Picks the length by range and spreads the bits six at a time: 0xE9 is below 0x800, so it gives
// 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. Surrogates are not rejected, so a caller that walks
// code points has to skip them.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A pattern that does not compile is recorded as a failure and yields null. The tests dereference
// the result at once, so they may pass only patterns that compile.
std::unique_ptr<ts::Matcher> matcher(const std::string& source) {
  auto made = ts::make_matcher(source);
  EXPECT_TRUE(made.has_value()) << source;
  return made ? std::move(*made) : nullptr;
}

// The same pattern, forced through the regex engine: a group is never a literal.
std::unique_ptr<ts::Matcher> regex_matcher(const std::string& literal_source, bool ignore_case) {
  // The flag stands before the group, so it covers each alternative inside. Callers pass the
  // pattern without "(?i)" and choose the case rule through the argument.
  auto m = matcher(std::string(ignore_case ? "(?i)" : "") + "(?:" + literal_source + ")");
  EXPECT_EQ(m->kind(), PlanKind::Regex);
  return m;
}

// Counts the matches of `source` in the file piece by piece with a window of `window` bytes.
std::optional<uint64_t> count_in_pieces(const std::filesystem::path& file, const std::string& source,
                                        size_t window, uint64_t cap = 100000) {
  // The file's own folder serves as the root, so the path handed to open_file is just the file
  // name.
  ts::WorkspaceRoot root(file.parent_path().string());
  ts::OpenFile opened = root.open_file(file.filename().string());
  EXPECT_TRUE(opened.is_open());
  auto m = matcher(source);
  ts::PieceReader reader(window);
  return ts::count_file_matches(*m, reader, opened, cap);
}

}  // namespace

TEST(TextScanPlan, TakesTheLiteralSearchOnlyForPlainText) {
  struct Case {
    std::string source;
    // Each alternative: its bytes, or "~" and its folded text when compared ignoring case.
    std::vector<std::string> literals;  // empty: the regex engine
    // True when one \b stands on each side of the whole pattern, as in \b(?:a|b)\b. The wrapper is
    // then not part of the literals and must be checked separately around each match.
    bool word_bounded = false;
  };
  // Length alone does not send a pattern to the engine: 5000 bytes still plan as one literal.
  const std::string long_literal(5000, 'a');
  std::vector<std::string> words;
  for (int i = 0; i < 33; ++i) words.push_back("w" + std::to_string(i));
  const std::vector<std::string> first_32(words.begin(), words.begin() + 32);
  auto join = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : "|") + part;
    return out;
  };
  // Under "(?i)" a literal without case variants, such as "2024", is still expected as exact text,
  // without the "~". Flags are read only at the very front, where the last setting wins:
  // "(?i)(?-i)Ab" is exact, while "a(?i)b" goes to the engine.
  const Case cases[] = {
      {"deadline", {"deadline"}},
      {"a\\.b\\*c\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", {"a.b*c()[]{}|^$\\"}},
      {"\\Qa.b(c\\E+d", {}},  // the "+" after \E repeats "c"
      {"\\Qa.b(c\\Ed", {"a.b(cd"}},
      {"\\Qa.b(c", {"a.b(c"}},
      {"line\\none\\ttab", {"line\none\ttab"}},
      {"(?s)(?m)a b", {"a b"}},
      {"(?i)Meeting", {"~meeting"}},
      {"(?is)\xC3\x89T\xC3\x89", {"~\xC3\xA9t\xC3\xA9"}},
      {"(?i)12-34 \xE4\xBC\x9A\xE8\xAE\xAE", {"12-34 \xE4\xBC\x9A\xE8\xAE\xAE"}},
      {"(?i-i)Ab", {"Ab"}},
      {"(?i)(?-i)Ab", {"Ab"}},
      {long_literal, {long_literal}},
      {"review|release|budget", {"review", "release", "budget"}},
      {"(?i)Review|2024|\xC3\x89lan", {"~review", "2024", "~\xC3\xA9lan"}},
      {"a\\|b|\\Qc|d\\E|e", {"a|b", "c|d", "e"}},
      {"\\Qa|b", {"a|b"}},
      {"\\bword\\b", {"word"}, true},
      {"(?i)\\b(?:Review|2024)\\b", {"~review", "2024"}, true},
      {"\\b(?:a\\))\\b", {"a)"}, true},
      {"\\b\\Qa.b\\E\\b", {"a.b"}, true},
      {"\\ba|b\\b", {}},          // "\ba" or "b\b"
      {"\\b\\Qab\\b", {}},        // the \Q takes the rest: "ab\b" as text
      {"\\bab\\\\b", {}},        // an escaped backslash, then "b"
      {"\\b(?:a)|(?:b)\\b", {}},
      {"\\b\\b", {}},
      {join(first_32), first_32},  // 32 alternatives are taken...
      {join(words), {}},           // ...33 are not
      {"", {}},
      {"(?i)", {}},
      {"a|", {}},
      {"|a", {}},
      {"a||b", {}},
      {"a.b", {}},
      {"ab+", {}},
      {"^ab", {}},
      {"ab$", {}},
      {"a|b+", {}},
      {"(a|b)", {}},
      {"[a|b]", {}},
      {"a{2}", {}},
      {"\\d", {}},
      {"\\bword", {}},
      {"\\x41", {}},
      {"(?i:a)b", {}},
      {"a(?i)b", {}},
      {"a|(?i)b", {}},
  };
  for (const auto& c : cases) {
    auto plan = ts::plan_search(c.source);
    std::vector<std::string> got;
    for (const auto& literal : plan.literals) {
      // Exact literals carry their bytes in text, folded ones their code points in folded; both
      // are brought to one string here. An exact literal must leave folded empty, or the loop
      // below appends to it and the comparison fails.
      std::string folded = literal.ignore_case ? "~" : literal.text;
      for (char32_t f : literal.folded) folded += utf8(f);
      got.push_back(folded);
    }
    EXPECT_EQ(plan.kind, c.literals.empty() ? PlanKind::Regex : PlanKind::Literals) << c.source;
    EXPECT_EQ(got, c.literals) << c.source;
    EXPECT_EQ(plan.word_bounded, c.word_bounded) << c.source;
  }
}

// Random texts and literals are counted twice, once by the literal search and once by the regex
// engine, and the counts must agree. The fixed seed makes a failing round repeat.
TEST(TextScanLiteral, CountsLikeTheRegexEngine) {
  // Letters whose case partners are outside ASCII or of another length in UTF-8.
  const std::vector<std::string> alphabet = {
      "a", "A", "b", "k", "K", "\xE2\x84\xAA" /* Kelvin */, "s", "S", "\xC5\xBF" /* long s */,
      "\xC3\x9F", "\xE1\xBA\x9E" /* sharp s */, "\xCF\x83", "\xCF\x82", "\xCE\xA3" /* sigma */,
      "\xC3\xA9", "\xC3\x89", "\xC4\xB0", "\xC4\xB1", "i", "I", "\xE4\xB8\xAD", ".", "\n", "1",
      " ", "_"};
  std::mt19937 rng(11);
  // The argument counts alphabet entries, not bytes. Entries are at most 3 bytes long, so a text
  // of 299 entries stays below 900 bytes.
  auto pick = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  // The alphabet contains a dot, which unquoted would match other characters and take the pattern
  // away from the literal search.
  auto escape = [](const std::string& s) { return RE2::QuoteMeta(s); };
  // A literal from the text itself, so that it matches, or from scratch.
  auto pick_literal = [&](const std::string& text, bool from_text) {
    if (text.empty() || !from_text) return pick(1 + rng() % 3);
    // The cut is made at byte offsets and may split characters, so the loops below trim both ends
    // to whole ones. From C3 A9 E4 B8 AD, offset 1 and length 3 give A9 E4 B8: the leading A9 goes
    // first, then B8 and E4 as an unfinished character, and the empty rest becomes "a".
    size_t from = rng() % text.size();
    std::string literal = text.substr(from, 1 + rng() % 12);
    while (!literal.empty() && (static_cast<unsigned char>(literal.back()) & 0xC0) == 0xC0)
      literal.pop_back();
    while (!literal.empty() && (static_cast<unsigned char>(literal.front()) & 0xC0) == 0x80)
      literal.erase(0, 1);
    while (!literal.empty() && (static_cast<unsigned char>(literal.back()) >= 0x80) &&
           !velk::text_scan::is_utf8(literal))
      literal.pop_back();
    return literal.empty() ? std::string("a") : literal;
  };
  for (int round = 0; round < 3000; ++round) {
    // Long texts take the vector scan over several blocks, short ones only its tail.
    std::string text = pick(round % 4 == 0 ? rng() % 300 : rng() % 60);
    // One literal, or an alternation whose alternatives may start alike or overlap.
    std::string alternatives;
    // Even rounds use one literal, odd rounds one to four, and in every third round the literals
    // are drawn without looking at the text. None is ever empty, which matters because an empty
    // alternative would plan as a regex and fail the assertion below.
    for (size_t n = 1 + (round % 2 == 0 ? 0 : rng() % 4), i = 0; i < n; ++i)
      alternatives += (i ? "|" : "") + escape(pick_literal(text, round % 3 != 0));
    // As typed, and as a whole-word search.
    for (const std::string& body : {alternatives, "\\b(?:" + alternatives + ")\\b"}) {
      for (bool ignore_case : {false, true}) {
        const std::string source = (ignore_case ? "(?i)" : "") + body;
        auto fast = matcher(source);
        // Without this check a pattern that fell back to the engine would be compared with itself
        // and prove nothing.
        ASSERT_NE(fast->kind(), PlanKind::Regex) << source;
        auto engine = regex_matcher(body, ignore_case);
        // The cap of 1000 is out of reach, as these matches are not empty and the text has fewer
        // than 900 bytes. A difference can therefore not hide behind it.
        ASSERT_EQ(ts::count_matches(*fast, text, 1000), ts::count_matches(*engine, text, 1000))
            << source << " in " << testing::PrintToString(text);
      }
    }
  }
}

TEST(TextScanLiteral, AlternationsCountLikeTheRegexEngineOnTrickyText) {
  // The long literals below are ab_run plus one more letter. In ab_text a match attempt at an "a"
  // can agree for 200 bytes and fail on the last, the costly case for a naive search.
  std::string ab_run, ab_text;
  while (ab_run.size() < 200) ab_run += "ab";
  while (ab_text.size() < 3000) ab_text += "ab";
  struct Case {
    std::string body;
    bool ignore_case;
    std::string text;
  };
  // Worked counts for one copy of the text: "\r\n|\n" finds 4 line ends and leaves the lone "\r"
  // at the end. "\bk\b" ignoring case also finds 4: the Kelvin sign is no ASCII word character, so
  // by itself it has no boundary, but a "k" or "K" beside it does.
  const Case cases[] = {
      // Case partners of another length in UTF-8, and partners outside ASCII.
      {"stra\xC3\x9F" "e|STRASSE", true, "Stra\xC3\x9F" "e STRASSE strasse STRA\xE1\xBA\x9E" "E"},
      {"k|s", true, "Kelvin \xE2\x84\xAA long \xC5\xBF s S k"},
      {"\xCF\x83|x", true, "\xCE\xA3 \xCF\x83 \xCF\x82 X"},
      {"\xC3\xA9t\xC3\xA9|e", true, "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9 e E \xC3\xA9"},
      // Leftmost first: at one place the earlier alternative wins, whatever its length.
      {"ab|abc|b", false, "abcab abc b"},
      {"abc|ab", false, "abcab abc b"},
      {"ABC|ab", true, "abcab AbC b"},
      // Line ends and empty lines.
      {"\\r\\n|\\n", false, "a\r\nb\n\r\n\nc\r"},
      {"\\n\\n|\\r\\n\\r\\n", false, "a\n\n\nb\r\n\r\n\r\nc\n"},
      // Whole words: ASCII word characters, whatever the case variants are.
      {"\\b(?:ab|abc)\\b", false, "abc ab abcd _ab ab_ 1ab ab1 ab \xC3\xA9" "ab ab"},
      {"\\bk\\b", true, "K \xE2\x84\xAA k xk \xE2\x84\xAAk k\xE2\x84\xAA"},
      {"\\b(?:\xC3\xA9t\xC3\xA9|t)\\b", true,
       "\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89 t \xC3\xA9t\xC3\xA9x xt"},
      {"\\bab\\b", false, "ab abab ab_ab ab ab ab1 ab ab ab ab ab ab ab ab ab ab ab ab ab ab "},
      {"\xE4\xB8\xAD\xE6\x96\x87|\xE6\x96\x87\xE5\xAD\x97", false,
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xE6\x96\x87\xE5\xAD\x97\xE4\xB8\xAD\xE6\x96\x87"},
      // Long alternatives on repetitive text: the search goes on with the engine.
      {ab_run + "c|zz", false, ab_text + ab_run + "c"},
      {ab_run + "C", true, ab_text + ab_run + "c"},
      {ab_run + "c", false, ab_text + ab_run + "c"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    auto fast = matcher((c.ignore_case ? "(?i)" : "") + c.body);
    ASSERT_EQ(fast->kind(), PlanKind::Literals) << c.body;
    auto engine = regex_matcher(c.body, c.ignore_case);
    const size_t longest = fast->longest_match().value_or(0);
    // Padding moves the matches across the vector scan's blocks and the pieces' borders.
    for (size_t pad : {0, 1, 29, 31, 33}) {
      // The text is there twice with padding around the first copy, so a search that stops early
      // or loses its place after a match gets the count wrong.
      std::string text = std::string(pad, '.') + c.text + std::string(pad, '.') + c.text;
      const uint64_t expected = ts::count_matches(*engine, text, 100000);
      // Two searches that find nothing would agree as well, so each case has to match at least
      // once.
      EXPECT_GT(expected, 0u) << c.body;
      EXPECT_EQ(ts::count_matches(*fast, text, 100000), expected) << c.body << " pad " << pad;
      folder.write("n.md", text);
      for (size_t window : {64, 97}) {
        // The window grows with the longest match: for 201 bytes it is 2 * 201 + 16 = 418, and
        // both window sizes then become the same run. Short literals keep 64 and 97.
        window = std::max(window, 2 * longest + 16);
        EXPECT_EQ(count_in_pieces(folder.path() / "n.md", (c.ignore_case ? "(?i)" : "") + c.body,
                                  window),
                  expected)
            << c.body << " pad " << pad << " window " << window;
      }
    }
  }
}

// Compares fold_case with RE2's case folding by class size. Each code point is in the text once,
// so a case-insensitive search for a fold target must find as many characters as fold to it: if k,
// K and the Kelvin sign share a fold, the regex must find 3.
TEST(TextScanLiteral, FoldsCaseAsTheRegexEngineDoes) {
  // Every code point up to the end of the supplementary plane 1, one after another.
  std::string all;
  std::vector<size_t> members(0x20000, 0);
  for (char32_t c = 1; c < 0x20000; ++c) {
    // Surrogates have no valid UTF-8 form, and their bytes would spoil the text for the regex.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all += utf8(c);
    // Slot f counts the code points that fold to f. A fold beyond the table is counted in slot 0,
    // which the loop below never looks at because it starts at 1.
    ++members[ts::fold_case(c) < members.size() ? ts::fold_case(c) : 0];
  }
  RE2::Options options;
  options.set_log_errors(false);
  size_t checked = 0;
  for (char32_t f = 1; f < members.size(); ++f) {
    if (members[f] < 2) continue;  // only folds shared by several code points
    RE2 re("(?i)" + RE2::QuoteMeta(utf8(f)), options);
    ASSERT_TRUE(re.ok());
    // FindAndConsume moves this view forward past each match, so each pattern needs a fresh view
    // of the whole text.
    re2::StringPiece input(all);
    size_t found = 0;
    while (RE2::FindAndConsume(&input, re)) ++found;
    EXPECT_EQ(found, members[f]) << "fold target U+" << std::hex << static_cast<uint32_t>(f);
    ++checked;
  }
  // If fold_case returned its argument unchanged, no slot would reach 2 and the loop would check
  // nothing. This bound turns that into a failure.
  EXPECT_GT(checked, 1000u);
}

TEST(TextScanPieces, ReaderHoldsAtMostItsWindowAndJoinsToTheNote) {
  std::string utf8_text;
  // Characters of 2, 3 and 4 bytes sit in lines of 17 or 18 bytes, so the small windows cut them
  // at changing places.
  for (int i = 0; i < 60; ++i) utf8_text += "line " + std::to_string(i) + " \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\n";
  std::string gbk;
  for (int i = 0; i < 80; ++i) gbk += "\xD6\xD0\xCE\xC4 gbk ";  // "中文" in GBK
  std::string utf16le = "\xFF\xFE";
  // Each UTF-8 byte becomes a 16-bit unit of its own, so the text differs from utf8_text. That
  // does not matter, because the expected text is decoded from these same bytes.
  for (char c : utf8_text.substr(0, 300)) utf16le += std::string{c, '\0'};
  std::string utf16be = "\xFE\xFF";
  for (char c : utf8_text.substr(0, 300)) utf16be += std::string{'\0', c};
  const std::string bom_utf8 = "\xEF\xBB\xBF" + utf8_text;
  // The literal is split after \xBF because a hex escape takes in all hex digits that follow, and
  // "a" and "b" are such digits.
  const std::string bom_broken = "\xEF\xBB\xBF" "ab\xFF" + utf8_text;
  // With a small window the reader can hand out many UTF-8 pieces before it meets the bad byte.
  // This input covers the restart from the beginning.
  const std::string late_invalid = utf8_text + "caf\xE9";  // UTF-8 until its very end
  const std::string cut_at_end = utf8_text + "\xE4\xB8";

  TempFolder folder;
  struct Case {
    // The "empty" row binds this reference to a temporary string, which brace initialization of
    // the array keeps alive as long as the array. The other rows refer to the locals above.
    const char* name;
    const std::string& bytes;
  };
  const Case cases[] = {{"utf8", utf8_text},     {"gbk", gbk},           {"utf16le", utf16le},
                        {"utf16be", utf16be},    {"bom", bom_utf8},      {"bom-broken", bom_broken},
                        {"late", late_invalid},  {"cut", cut_at_end},    {"empty", ""}};
  for (const auto& c : cases) {
    folder.write(c.name, c.bytes);
    // Decoding the whole file at once gives the reference text, whatever encoding it turns out to
    // be.
    const std::string expected = velk::files::decode_text_bytes(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())).text;
    // 4096 exceeds the size of each sample, while the other windows force many pieces.
    for (size_t window : {16, 17, 23, 64, 4096}) {
      ts::WorkspaceRoot root(folder.path().string());
      ts::OpenFile file = root.open_file(c.name);
      ASSERT_TRUE(file.is_open());
      ts::PieceReader reader(window);
      reader.start(file);
      std::string joined;
      // An offset into the decoded text, not into the file or the piece: the next piece has to
      // begin exactly there.
      uint64_t keep_from = 0;
      for (int steps = 0;; ++steps) {
        // A reader that stops making progress fails here instead of looping forever.
        ASSERT_LT(steps, 10000) << c.name;
        auto step = reader.next(keep_from);
        ASSERT_NE(step, ts::PieceReader::Step::ReadError) << c.name;
        // What was read so far was taken as UTF-8 and no longer holds. Decoding changes lengths,
        // so old offsets are useless too, and both the text and keep_from start again from zero.
        if (step == ts::PieceReader::Step::NotUtf8) {
          joined.clear();
          keep_from = 0;
          continue;
        }
        ASSERT_LE(reader.piece().size(), window) << c.name;
        ASSERT_EQ(reader.base(), keep_from) << c.name;
        // The piece repeats the kept text and goes on with the next; it ends whole.
        std::string_view usable = reader.piece().substr(0, reader.usable());
        ASSERT_TRUE(ts::is_utf8(usable)) << c.name << " window " << window;
        ASSERT_LE(reader.base(), joined.size());
        // The start of the piece must repeat what was kept from the one before. If usable text
        // were shorter than the kept part, the two strings would differ in length and fail as
        // well.
        ASSERT_EQ(joined.substr(reader.base()), usable.substr(0, joined.size() - reader.base()))
            << c.name << " window " << window;
        joined = joined.substr(0, reader.base()) + std::string(usable);
        if (reader.last()) break;
        // Keep a few bytes, as the match counter does; at least one piece must move on.
        keep_from = reader.base() + reader.usable() - std::min<size_t>(reader.usable(), 5);
        // Moves back to the first byte of a character. If the usable text ends in a 3-byte and a
        // 4-byte character, five bytes back is the last byte of the first one, so two more are
        // kept, 7 in all. At most 8 are ever kept, which leaves room for new text even in a window
        // of 16.
        while (keep_from > reader.base() &&
               (static_cast<unsigned char>(reader.piece()[keep_from - reader.base()]) & 0xC0) == 0x80)
          --keep_from;
      }
      EXPECT_EQ(joined, expected) << c.name << " window " << window;
    }
  }
}

TEST(TextScanPieces, MatchesAcrossPieceBordersCountOnce) {
  // Each pattern's matches are shorter than a quarter of the smallest window, the part a
  // regex piece repeats; literals are exact at any length.
  const std::string patterns[] = {
      "ab",         "(?i)AB",      "abcabd",   "(?i)\xC3\xA9t\xC3\xA9 ",
      "a\\nb",      "ab{1,3}c",    "\\bab\\b", "(?m)^a",
      "^a",         "b$",          "(?m)b$",   "",
      "x*",         "(?s)b.a",     "[^a]b",    "\xE4\xB8\xAD",
      "(?i)\xE2\x84\xAA", std::string(40, 'a')};
  const std::vector<std::string> alphabet = {"a", "b", "c", "d", " ", "\n", "\xC3\xA9", "t",
                                             "\xC3\x89", "T", "\xE4\xB8\xAD", "k", "K"};
  std::mt19937 rng(5);
  TempFolder folder;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const size_t length = 1 + rng() % 600;
    while (text.size() < length) {
      // Runs of "a" make long literal matches possible.
      text += rng() % 8 == 0 ? std::string(rng() % 60, 'a') : alphabet[rng() % alphabet.size()];
    }
    folder.write("n.md", text);
    for (const auto& source : patterns) {
      // The reference is the same pattern over the whole text. The anchors depend on this: "^a"
      // may count once at most, so a piece's start must not pass for the start of the text, nor
      // its end for the end in "b$". An empty match on a border must count once, not twice.
      const uint64_t whole = ts::count_matches(*matcher(source), text, 100000);
      for (size_t window : {64, 97, 200}) {
        auto pieces = count_in_pieces(folder.path() / "n.md", source, window);
        ASSERT_TRUE(pieces.has_value());
        ASSERT_EQ(*pieces, whole) << "pattern " << source << " window " << window << " text "
                                  << testing::PrintToString(text);
      }
    }
  }
}

TEST(TextScanPieces, ScanWithSmallPiecesAgreesWithWholeFiles) {
  TempFolder folder;
  std::vector<std::string> paths;
  std::string base;
  for (int i = 0; i < 400; ++i) base += "word" + std::to_string(i % 7) + (i % 9 == 0 ? "\n" : " ");
  folder.write("plain.md", base);
  folder.write("gbk.md", base + "\xD6\xD0\xCE\xC4 word1");  // decoded once the bad byte shows
  // The explicit length 10 is five characters of two bytes and carries the text past its NULs. "1"
  // starts a new literal because "\01" would be read as one octal escape.
  folder.write("utf16.md", "\xFF\xFE" + std::string("w\0o\0r\0d\0" "1\0", 10));
  folder.write("nothing.md", "none here");
  paths = {"plain.md", "gbk.md", "utf16.md", "nothing.md", "missing.md"};
  for (const std::string source : {"word1", "(?i)WORD1", "word[13]\\b", "(?m)^word"}) {
    ts::ScanRequest whole{folder.path().string(), paths, source};
    // A copy, so that the two requests differ in nothing but the piece size.
    ts::ScanRequest small = whole;
    small.piece_bytes = 64;
    auto a = ts::scan_text(whole);
    auto b = ts::scan_text(small);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->files.size(), b->files.size()) << source;
    // plain.md and gbk.md both contain the base text, which each of the four patterns matches. The
    // bound keeps two empty reports from passing as agreement.
    EXPECT_GE(a->files.size(), 2u) << source;
    for (size_t i = 0; i < a->files.size(); ++i) {
      EXPECT_EQ(a->files[i].path, b->files[i].path);
      EXPECT_EQ(a->files[i].count, b->files[i].count) << source << " " << a->files[i].path;
    }
    // nothing.md is read and so counts as scanned though it is not listed; missing.md does not
    // exist and is the one skipped.
    EXPECT_EQ(b->scanned, 4u);
    EXPECT_EQ(b->skipped, 1u);
  }
}

TEST(TextScanLiteral, LongLiteralOnRepetitiveText) {
  // A case the regex engine takes tens of seconds over; the literal search is linear.
  TempFolder folder;
  std::string text;
  while (text.size() < (1u << 20)) text += "ab";
  // Both files are exactly 1,048,576 bytes. Matches do not overlap, so the 5000-byte literal fits
  // 209 times in one and the 9999-byte run of "a" 104 times in the other.
  folder.write("rep.md", text);
  folder.write("upper.md", std::string(1u << 20, 'A'));
  std::string ab_literal;
  while (ab_literal.size() < 5000) ab_literal += "ab";
  struct Case {
    std::string source;
    PlanKind kind;
    uint64_t rep, upper;
  };
  const Case cases[] = {
      {ab_literal, PlanKind::Literals, (1u << 20) / 5000, 0},
      {ab_literal.substr(0, 4999) + "X", PlanKind::Literals, 0, 0},
      {"(?i)" + std::string(9999, 'a'), PlanKind::Literals, 0, (1u << 20) / 9999},
      {"(?i)" + ab_literal, PlanKind::Literals, (1u << 20) / 5000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ts::plan_search(c.source).kind, c.kind);
    ts::ScanRequest request{folder.path().string(), {"rep.md", "upper.md"}, c.source};
    // A border at byte 65,536 would fall 536 bytes into the fourteenth match of the 5000-byte
    // literal.
    request.piece_bytes = 64u << 10;  // many piece borders, too
    auto report = ts::scan_text(request);
    ASSERT_TRUE(report);
    std::vector<std::pair<std::string, uint64_t>> got, expected;
    for (const auto& hit : report->files) got.emplace_back(hit.path, hit.count);
    // Files without a match are left out of the report, so a count of zero means no entry.
    if (c.rep > 0) expected.emplace_back("rep.md", c.rep);
    if (c.upper > 0) expected.emplace_back("upper.md", c.upper);
    EXPECT_EQ(got, expected) << c.source.substr(0, 20);
  }
}

TEST(TextScanCancel, NewerScanFromTheSameCallerSupersedesTheOlder) {
  // A registry of its own: cancel_all below also affects scans begun later, which in the shared
  // registry would reach other tests.
  ts::ScanRegistry registry;
  auto older = registry.begin("main");
  auto other_window = registry.begin("capture");
  auto anonymous = registry.begin("");
  auto newer = registry.begin("main");
  EXPECT_TRUE(older->cancelled());
  EXPECT_FALSE(newer->cancelled());
  EXPECT_FALSE(other_window->cancelled());
  EXPECT_FALSE(registry.begin("")->cancelled());
  EXPECT_FALSE(anonymous->cancelled());  // scans without a caller supersede nothing

  registry.cancel_all();  // quitting
  EXPECT_TRUE(newer->cancelled());
  EXPECT_TRUE(other_window->cancelled());
  EXPECT_TRUE(anonymous->cancelled());
  EXPECT_TRUE(registry.begin("main")->cancelled());  // and every scan begun later
}

TEST(TextScanCancel, RunningScanEndsWithTheCancelledError) {
  TempFolder folder;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "needle hay ";
  folder.write("n.md", text);
  // Far more work than the test waits for: the scan can only end by being cancelled.
  ts::ScanRequest endless{folder.path().string(), std::vector<std::string>(2'000'000, "n.md"),
                          "needle"};
  endless.threads = 2;
  ts::ScanRegistry registry;
  auto older = registry.begin("main");
  velk::common::Result<ts::ScanReport> older_result;
  // The thread uses locals by reference, so it must be joined before the test returns. No ASSERT
  // may stand between here and join(): its early return would destroy a joinable thread, which
  // ends the process. older_result is read only after the join.
  std::thread running([&] { older_result = ts::scan_text(endless, &older->flag()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Beginning a scan under the same caller name is what sets the older scan's flag; nothing else
  // in this test cancels it.
  auto newer = registry.begin("main");
  ts::ScanRequest small{folder.path().string(), {"n.md"}, "needle"};
  auto newer_result = ts::scan_text(small, &newer->flag());
  running.join();
  ASSERT_FALSE(older_result.has_value());
  EXPECT_EQ(older_result.error(), ts::kCancelledText);
  ASSERT_TRUE(newer_result.has_value());
  ASSERT_EQ(newer_result->files.size(), 1u);
  EXPECT_EQ(newer_result->files[0].count, 20000u);

  // Inside one file the count stops too, without reading to the end.
  std::atomic<bool> stop{true};
  ts::WorkspaceRoot root(folder.path().string());
  ts::OpenFile file = root.open_file("n.md");
  ts::PieceReader reader(4096);
  auto partial = ts::count_file_matches(*matcher("needle"), reader, file, 100000, &stop);
  ASSERT_TRUE(partial.has_value());
  EXPECT_LT(*partial, 20000u);
}

TEST(TextScanCancel, TheCommandSupersedesByCallingWindow) {
  TempFolder folder;
  folder.write("a.md", "x");
  // The command uses the process-wide registry, so the window name is one that no other test here
  // uses. The handle is taken first, to be superseded by the command's own scan.
  auto older = ts::ScanRegistry::shared().begin("text-scan-test-window");
  nlohmann::json body{{"root", folder.path().string()}, {"paths", {"a.md"}}, {"source", "x"}};
  velk::common::CommandArgs args("scan_workspace_text", &body);
  auto outcome = ts::scan_workspace_text(args, "text-scan-test-window");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(older->cancelled());
  // std::get throws if the command answers with anything but ready-made JSON text. The reference
  // points into outcome, which has to outlive it.
  const auto& answer = std::get<velk::common::JsonText>(*outcome).text;
  EXPECT_EQ(nlohmann::json::parse(answer)["files"].size(), 1u);
}
