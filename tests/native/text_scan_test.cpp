/*
 * Runs the workspace scan from its JSON command down to single pattern matches, against temporary
 * folders. Most tests go through the helpers scan and run, which build the arguments and turn the
 * outcome into plain JSON, so one comparison covers files, counts, totals and errors. Others call
 * the path check, the UTF-8 checks, the matcher or the scan itself directly. The tests share no
 * state: each one that needs files creates its own folder.
 */
#include "text_scan/text_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "text_scan/pattern.h"
#include "files/text_decoding.h"
#include "text_scan/workspace_file.h"
#include "text_scan_test_support.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velk::common::CommandArgs;
using velk::text_scan::compile_pattern;
using velk::text_scan::count_matches;
using velk::text_scan::is_plain_workspace_path;
using velk::text_scan::scan_workspace_text;
using velk::text_scan::test_support::TempFolder;

namespace {

// Brings the possible outcomes to one JSON shape: a failure becomes an object with the key
// "error", ready-made JSON text is parsed, and a JSON value is returned as it is.
json run(const json& body, const std::string& caller = "") {
  CommandArgs args("scan_workspace_text", &body);
  auto outcome = scan_workspace_text(args, caller);
  if (!outcome) return json{{"error", outcome.error()}};
  if (auto* text = std::get_if<velk::common::JsonText>(&*outcome)) return json::parse(text->text);
  return std::get<json>(*outcome);
}

json scan(const fs::path& root, const std::vector<std::string>& paths, const std::string& source,
          std::optional<int64_t> max_per_file = std::nullopt) {
  json body{{"root", root.string()}, {"paths", paths}, {"source", source}};
  // The key is left out when no limit is given, so the command's own default applies.
  if (max_per_file) body["maxPerFile"] = *max_per_file;
  return run(body);
}

// A pattern that does not compile is recorded as a failure and counts as 0, so the other rows of a
// table still run.
uint64_t count(const std::string& pattern, std::string_view text, uint64_t cap = 1000) {
  auto matcher = velk::text_scan::make_matcher(pattern);
  EXPECT_TRUE(matcher.has_value()) << pattern;
  return matcher ? count_matches(**matcher, text, cap) : 0;
}

}  // namespace

TEST(TextScanPaths, AcceptsOnlyPlainWorkspacePaths) {
  struct Case {
    const char* path;
    bool plain;
  };
  // A ".." segment is refused anywhere, a "." segment only at the front, so "a/./b.md" passes and
  // "./a.md" does not. Dots inside a name are ordinary, as in "..a/b..md". "C:\notes\a.md" passes
  // as a relative name, since only a leading backslash is refused.
  const Case cases[] = {
      {"", false},           {"/etc/passwd", false},   {"\\share\\a.md", false},
      {"../a.md", false},    {"a/../b.md", false},     {"a/..", false},
      {"./a.md", false},     {".", false},             {"a.md", true},
      {"a/./b.md", true},    {"a//b.md", true},        {".notes/a.md", true},
      {"..a/b..md", true},   {"C:\\notes\\a.md", true}, {"time 10:30.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_workspace_path(c.path), c.plain) << c.path;
  // The length 22 is 4 bytes of name, the NUL and 17 bytes after it. Without it the string would
  // end at the NUL and be the accepted "a.md".
  EXPECT_FALSE(is_plain_workspace_path(std::string("a.md\0/../../etc/passwd", 22)));
}

TEST(TextScanPaths, Utf8CheckAgreesWithTheDecoder) {
  std::vector<std::string> inputs = {
      "", "plain ascii text", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "\xC0\x80",          // overlong
      "\xE0\x9F\xBF",      // overlong
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80", "abcdefgh\xE4\xB8", "\x80", "caf\xE9 cr\xE8me",
  };
  std::mt19937 rng(7);
  // Besides "a" these are bytes at the edges of the UTF-8 rules: the second byte's range narrows
  // after E0 (from A0), ED (to 9F), F0 (from 90) and F4 (to 8F). Random strings of them hit valid
  // and nearly valid sequences often.
  const unsigned char alphabet[] = {'a', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                    0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int i = 0; i < 40000; ++i) {
    // Mostly short strings, some long enough to span several 16-byte blocks.
    std::string s(rng() % (i % 4 == 0 ? 70 : 12), 'a');
    for (auto& ch : s) ch = static_cast<char>(alphabet[rng() % std::size(alphabet)]);
    inputs.push_back(s);
  }
  // Valid text cut or corrupted at every offset around block edges.
  const std::string unit = "ab\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 0123456789abcdef"
                           "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xC3\xA9xyz";
  // Three units of 42 bytes make 126, enough to cross several 16-byte and 32-byte blocks.
  const std::string valid = unit + unit + unit;
  for (size_t cut = 0; cut <= valid.size(); ++cut) {
    inputs.push_back(valid.substr(0, cut));
    std::string broken = valid;
    // A continuation byte replaced by 0x80 can leave the text valid, so the expected answer is
    // taken from the decoder below and not assumed to be false.
    if (cut < broken.size()) broken[cut] = static_cast<char>(0x80);
    inputs.push_back(broken);
    // The ASCII prefix shifts the same valid text by one byte each time, so its characters fall on
    // each position within a block.
    inputs.push_back(std::string(cut, 'x') + valid);
  }
  for (const auto& s : inputs) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    const bool expected = velk::files::is_valid_utf8(bytes);
    ASSERT_EQ(velk::text_scan::is_utf8(s), expected) << testing::PrintToString(s);
    ASSERT_EQ(velk::text_scan::is_utf8_scalar(s), expected) << testing::PrintToString(s);
#if defined(__x86_64__) || defined(__i386__)
    // The vector versions are called directly, and a processor without these instructions would
    // fault on them, hence the check before each call.
    if (__builtin_cpu_supports("ssse3")) {
      ASSERT_EQ(velk::text_scan::is_utf8_ssse3(s), expected) << testing::PrintToString(s);
    }
    if (__builtin_cpu_supports("avx2")) {
      ASSERT_EQ(velk::text_scan::is_utf8_avx2(s), expected) << testing::PrintToString(s);
    }
#endif
  }
}

TEST(TextScan, RefusedAndMissingPathsAreSkippedNotScanned) {
  TempFolder root;
  root.write("a.md", "x");
  // a.md exists, yet "./a.md" is skipped: a path is refused for its spelling. Four of the five are
  // refused that way, while "C:\notes\a.md" is an acceptable name that is not in the folder.
  auto out = scan(root.path(), {"../a.md", "/etc/hostname", "C:\\notes\\a.md", "", "./a.md"},
                  "x");
  EXPECT_EQ(out, (json{{"files", json::array()}, {"scanned", 0}, {"skipped", 5}}));
}

TEST(TextScan, ListsFilesByPathInByteOrderOnce) {
  TempFolder root;
  // Names are chosen for byte order, which puts "B" (0x42) before "a" (0x61) and the accented
  // name, starting with 0xC3, last. Quotes, a backslash and control characters test the escaping
  // of the answer.
  for (const char* name : {"z.md", "B.md", "a.md", "\xC3\x89t\xC3\xA9.md", "sub/b.md",
                           "q\"b\\s\x01\t.md"})
    root.write(name, "word and word");
  root.write("none.md", "nothing here");
  auto out = scan(root.path(),
                  {"z.md", "none.md", "\xC3\x89t\xC3\xA9.md", "a.md", "sub/b.md", "B.md", "a.md",
                   "sub//b.md", "sub/./b.md", "q\"b\\s\x01\t.md"},
                  "word");
  // Repeated paths are merged by their text, not by the file they lead to, so three spellings of
  // sub/b.md stay as three entries. They sort by the byte after "sub/": "." is 0x2E, "/" is 0x2F
  // and "b" is 0x62.
  json expected = json::array();
  // Quotes, backslashes and control characters in names come back as written.
  for (const char* name : {"B.md", "a.md", "q\"b\\s\x01\t.md", "sub/./b.md", "sub//b.md",
                           "sub/b.md", "z.md", "\xC3\x89t\xC3\xA9.md"})
    expected.push_back({{"path", name}, {"count", 2}});
  EXPECT_EQ(out["files"], expected);
  EXPECT_EQ(out["scanned"], 10);  // "a.md" was asked for, and read, twice
  EXPECT_EQ(out["skipped"], 0);
}

TEST(TextScan, CapsCountsAtMaxPerFile) {
  TempFolder root;
  root.write("n.md", "x x x x x");
  struct Case {
    std::optional<int64_t> max;
    json files;
  };
  // With five matches, a limit of 3 gives 3. A limit of 0 gives a count of 0, and files with that
  // count are not listed.
  const Case cases[] = {
      {std::nullopt, json::array({{{"path", "n.md"}, {"count", 5}}})},
      {3, json::array({{{"path", "n.md"}, {"count", 3}}})},
      {0, json::array()},  // nothing is ever listed, the file is still read
  };
  for (const auto& c : cases) {
    auto out = scan(root.path(), {"n.md"}, "x", c.max);
    EXPECT_EQ(out["files"], c.files);
    EXPECT_EQ(out["scanned"], 1);
  }
}

TEST(TextScan, ReadsNamesWithColonsAndNotesInOtherEncodings) {
  TempFolder root;
  root.write("10:30 meeting.md", "agenda");
  root.write("gbk.md", "\xD6\xD0\xCE\xC4 agenda");           // "中文" in GBK
  root.write("latin1.md", "caf\xE9 agenda");                  // not UTF-8: read as GBK
  root.write("bom.md", "\xEF\xBB\xBF" "agenda first");        // the mark is not text
  // The length 14 is the 2-byte mark and six characters of 2 bytes; without it the string would
  // stop at the first NUL.
  root.write("utf16.md", std::string("\xFF\xFE" "a\0g\0e\0n\0d\0a\0", 14));
  root.write("big.md", std::string(3 << 20, '-') + "\nagenda");  // read to its very end
  // Without "(?m)" the anchors mean the start and end of the whole text. bom.md can only match if
  // the mark is removed first, and big.md only if its last bytes are reached. gbk.md counts 2,
  // once for the decoded word and once for "agenda" at the end.
  auto out = scan(root.path(),
                  {"10:30 meeting.md", "gbk.md", "latin1.md", "bom.md", "utf16.md", "big.md"},
                  "^agenda|\xE4\xB8\xAD\xE6\x96\x87|agenda$");
  json expected = json::array({
      {{"path", "10:30 meeting.md"}, {"count", 1}},
      {{"path", "big.md"}, {"count", 1}},
      {{"path", "bom.md"}, {"count", 1}},
      {{"path", "gbk.md"}, {"count", 2}},
      {{"path", "latin1.md"}, {"count", 1}},
      {{"path", "utf16.md"}, {"count", 1}},
  });
  EXPECT_EQ(out["files"], expected);
  EXPECT_EQ(out["scanned"], 6);
  EXPECT_EQ(out["skipped"], 0);
}

TEST(TextScan, NeverLeavesTheRootThroughLinksAndSkipsWhatIsNotAFile) {
  TempFolder outside;
  outside.write("secret.md", "secret");
  TempFolder root;
  root.write("notes/real.md", "secret");
  fs::create_symlink("notes/real.md", root.path() / "inside.md");
  // This link climbs with ".." but ends inside the root, so it must be followed. What counts is
  // where a link leads, not how its target is written.
  fs::create_symlink("../notes/real.md", root.path() / "notes" / "sibling.md");
  fs::create_symlink(outside.path() / "secret.md", root.path() / "escape.md");
  // The target climbs one level and enters the other temporary folder, which works as an escape
  // only while both folders have the same parent.
  fs::create_symlink("../" + outside.path().filename().string() + "/secret.md",
                     root.path() / "relative-escape.md");
  fs::create_directory_symlink(outside.path(), root.path() / "folder-link");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a scan that
  // opened it that way would hang.
  ASSERT_EQ(mkfifo((root.path() / "pipe.md").c_str(), 0600), 0);

  const std::vector<std::string> paths = {"inside.md",          "notes/sibling.md",
                                          "escape.md",          "relative-escape.md",
                                          "folder-link/secret.md", "pipe.md",
                                          "notes",              "missing.md"};
  auto out = scan(root.path(), paths, "secret");
  json expected = json::array({{{"path", "inside.md"}, {"count", 1}},
                               {{"path", "notes/sibling.md"}, {"count", 1}}});
  EXPECT_EQ(out["files"], expected);
  EXPECT_EQ(out["scanned"], 2);
  // The six are three ways out of the root, the pipe, the folder "notes" and the missing file.
  EXPECT_EQ(out["skipped"], 6);

  // The fallback for kernels without openat2 keeps the same boundary.
  velk::text_scan::WorkspaceRoot opened(root.path().string());
  // The file that opens by real path must be the same two that were scanned above.
  for (const auto& path : paths) {
    bool inside = path == "inside.md" || path == "notes/sibling.md";
    EXPECT_EQ(opened.open_file_by_real_path(path).is_open(), inside) << path;
  }
}

// A root that cannot be opened is not an error: the scan succeeds and counts each path as skipped.
TEST(TextScan, MissingRootSkipsEveryPath) {
  auto out = scan("/nonexistent/velk-root", {"a.md", "b.md"}, "x");
  EXPECT_EQ(out, (json{{"files", json::array()}, {"scanned", 0}, {"skipped", 2}}));
}

TEST(TextScan, ManyThreadsCountLikeOne) {
  TempFolder root;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string name = "d" + std::to_string(i % 7) + "/n" + std::to_string(i) + ".md";
    // The name's number modulo 5 is the count of "k", and " tail" adds none. The 60 files with
    // none are read but not listed, which leaves 240.
    root.write(name, std::string(static_cast<size_t>(i % 5), 'k') + " tail");
    paths.push_back(name);
  }
  velk::text_scan::ScanRequest request{root.path().string(), paths, "k", 100000, 1};
  auto one = velk::text_scan::scan_text(request);
  request.threads = 8;
  auto eight = velk::text_scan::scan_text(request);
  ASSERT_TRUE(one && eight);
  ASSERT_EQ(one->files.size(), 240u);
  ASSERT_EQ(eight->files.size(), one->files.size());
  // Comparing by index works because the report is ordered by path, not by which thread finished
  // first.
  for (size_t i = 0; i < one->files.size(); ++i) {
    EXPECT_EQ(eight->files[i].path, one->files[i].path);
    EXPECT_EQ(eight->files[i].count, one->files[i].count);
  }
  EXPECT_EQ(eight->scanned, 300u);
}

TEST(TextScanPattern, CountsMatches) {
  struct Case {
    const char* pattern;
    const char* text;
    uint64_t cap;
    uint64_t count;
  };
  // For "a*" on "baab" the matches are an empty one at 0, "aa" from 1 to 3 and an empty one at 4.
  // The empty match at 3 is dropped because "aa" ended there, so the count is 3.
  const Case cases[] = {
      // Empty matches step one code point: positions 0, 1 and 3 of "aé".
      {"", "a\xC3\xA9", 1000, 3},
      {"x*", "a\xC3\xA9", 1000, 3},
      {"", "a\xC3\xA9", 2, 2},
      // No empty match is counted where the previous match ended.
      {"a*", "a\xC3\xA9", 1000, 2},
      {"a*", "baab", 1000, 3},
      // Case folding is inline and covers letters beyond ASCII.
      {"note", "note Note NOTE", 1000, 1},
      {"(?i)note", "note Note NOTE", 1000, 3},
      {"(?i)\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9", 1000, 2},
      {"(?i:a)b", "ab Ab aB", 1000, 2},
      // Non-overlapping, leftmost-first.
      {"aa", "aaaaa", 1000, 2},
      {"a|ab", "ab", 1000, 1},
      // Anchors and word boundaries see the text before the search position.
      {"^a", "aaa", 1000, 1},
      {"(?m)^a", "a\na\na", 1000, 3},
      {"a$", "aaa", 1000, 1},
      {"\\bb", "ab b bb", 1000, 2},
      {"(?s)a.b", "a\nb a\nb", 1000, 2},
      {"a.b", "a\nb", 1000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count(c.pattern, c.text, c.cap), c.count) << c.pattern;
}

TEST(TextScanPattern, ReportsCompileFailures) {
  struct Case {
    std::string pattern;
    std::string error;
  };
  const Case cases[] = {
      {"\\pL{1000}", "Compiled regex exceeds size limit of 10485760 bytes."},
      {"(abc", "missing ): (abc"},
      {"a**", "bad repetition operator: **"},
      {"(?<=a)b", "invalid perl operator: (?<"},
      {std::string(251, '(') + "a" + std::string(251, ')'),
       "Regex nesting exceeds the limit of 250 levels."},
  };
  for (const auto& c : cases) {
    // The root does not exist, yet the answer is the pattern's error and not a list of skipped
    // paths: a bad pattern fails the whole command.
    auto out = scan("/nonexistent", {"a.md"}, c.pattern);
    EXPECT_EQ(out, (json{{"error", c.error}})) << c.pattern;
  }
  // 250 levels are the last depth accepted; the table above has 251 refused.
  EXPECT_TRUE(compile_pattern(std::string(250, '(') + "a" + std::string(250, ')')));
  // Escaped, bracketed and quoted parentheses open no group.
  std::string many(300, '(');
  // 300 parentheses exceed the limit of 250, so these patterns compile only if the nesting count
  // passes over the ones that are plain text.
  std::string escaped;
  for (int i = 0; i < 300; ++i) escaped += "\\(";
  EXPECT_TRUE(compile_pattern(escaped));
  EXPECT_TRUE(compile_pattern("[]" + many + "]"));  // "]" first is a member
  EXPECT_TRUE(compile_pattern("[[:alpha:]" + many + "]"));
  EXPECT_TRUE(compile_pattern("\\Q" + many + "\\E"));
}

TEST(TextScan, ChecksItsArguments) {
  // paths is empty in this call, so the negative limit is reported even when there is no file to
  // apply it to.
  EXPECT_EQ(run(json{{"root", "/r"}, {"paths", json::array()}, {"source", "x"}, {"maxPerFile", -1}}),
            (json{{"error",
                   "invalid args `maxPerFile` for command `scan_workspace_text`: invalid value: "
                   "integer `-1`, expected a non-negative integer"}}));
  EXPECT_EQ(run(json{{"root", "/r"}, {"paths", "a.md"}, {"source", "x"}}),
            (json{{"error",
                   "invalid args `paths` for command `scan_workspace_text`: invalid type: "
                   "string \"a.md\", expected a sequence"}}));
  // maxPerFile may be absent, and an empty list of paths is a valid request that answers with
  // zeros.
  EXPECT_EQ(run(json{{"root", "/r"}, {"paths", json::array()}, {"source", "x"}}),
            (json{{"files", json::array()}, {"scanned", 0}, {"skipped", 0}}));
}
