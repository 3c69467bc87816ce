/*
 * Checks the log helpers byte by byte: entry layout, appending with the size limit, cutting text
 * by characters, UTF-8 repair and reading files back. The file tests work in a temporary data
 * home, and the text tests use tables of input and expected output. Non-ASCII text is written as
 * escaped bytes, so the byte count of each character is visible.
 */
#include "diagnostics/log_file.h"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics_test_support.h"

namespace velk::diagnostics {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DiagnosticsLog, EntryFormat) {
  EXPECT_EQ(format_log_entry(1700000000, "[ui-freeze] ended duration_s=3"),
            "\n[unixtime 1700000000] [ui-freeze] ended duration_s=3\n");
  // An empty message still leaves the space after the bracket.
  EXPECT_EQ(format_log_entry(0, ""), "\n[unixtime 0] \n");
}

// The size before the append decides: a file of exactly 262144 bytes is kept although the new
// entry takes it over the limit, and one of 262145 is deleted.
TEST(DiagnosticsLog, FileOverTheLimitIsDeletedBeforeTheNextEntry) {
  velk::testing::TempDataHome home;
  const std::string entry = format_log_entry(5, "next");
  struct Case {
    std::optional<size_t> existing_size;  // nullopt: no file yet
    bool starts_over;
  };
  const Case cases[] = {{std::nullopt, true}, {0, false}, {262144, false}, {262145, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing_size ? std::to_string(*c.existing_size) : "missing");
    // Each case starts from an empty folder, so the file of the case before cannot count. The
    // folder is made again because appending does not create it.
    std::filesystem::remove_all(home.app_dir());
    std::filesystem::create_directories(home.app_dir());
    std::string before;
    if (c.existing_size) {
      before = std::string(*c.existing_size, 'x');
      home.write("perf.log", before);
    }
    append_log_entry(home.file("perf.log"), 5, "next");
    EXPECT_EQ(home.read("perf.log"), c.starts_over ? entry : before + entry);
  }
  // With no file there is nothing to delete, even though the table lists that case as starting
  // over.
  EXPECT_FALSE(deletes_before_append(std::nullopt));
}

TEST(DiagnosticsLog, AppendCreatesTheFileWithUsualPermissions) {
  velk::testing::TempDataHome home;
  std::filesystem::create_directories(home.app_dir());
  // The mask belongs to the whole process, so it is fixed at 022 for the two appends and put back
  // before the checks. The expected 0644 depends on it.
  const mode_t old_mask = umask(022);
  append_log_entry(home.file("crash.log"), 1, "a");
  append_log_entry(home.file("crash.log"), 2, "b");
  umask(old_mask);
  // The newline ending one entry and the one opening the next leave a blank line between them.
  EXPECT_EQ(home.read("crash.log"), "\n[unixtime 1] a\n\n[unixtime 2] b\n");
  const auto perms = std::filesystem::status(home.file("crash.log")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms(0644));
}

// The folder is not created on the way, and the caller learns nothing of the lost entry.
TEST(DiagnosticsLog, AppendToAMissingFolderIsDroppedSilently) {
  velk::testing::TempDataHome home;
  append_log_entry(home.root() / "absent" / "perf.log", 1, "lost");
  EXPECT_FALSE(std::filesystem::exists(home.root() / "absent"));
}

TEST(DiagnosticsLog, TailKeepsTheLastCharactersOnACharacterBoundary) {
  struct Case {
    std::string text;
    size_t max;
    std::string expected;
  };
  // In the fourth row a limit of 2 keeps four bytes: one three-byte character and the b. The
  // literal is split before b because the hex escape would otherwise take it in as another digit.
  const Case cases[] = {
      {"", 5, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "bcd"},
      {"a\xE4\xB8\xAD" "b", 2, "\xE4\xB8\xAD" "b"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2, "\xE6\x96\x87\xE5\xAD\x97"},
      {"x\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tail_chars(c.text, c.max), c.expected) << c.text << " max " << c.max;
  }
  // The read limit counts characters, not bytes.
  const std::string cjk = "\xE5\xAD\x97" + repeat("\xE4\xB8\xAD", kLogReadMaxChars);
  EXPECT_EQ(tail_chars(cjk), repeat("\xE4\xB8\xAD", kLogReadMaxChars));
  const std::string short_cjk = repeat("\xE4\xB8\xAD", kLogReadMaxChars);
  EXPECT_EQ(tail_chars(short_cjk).size(), short_cjk.size());
}

// Two characters here are six bytes; a limit beyond the end returns the whole text.
TEST(DiagnosticsLog, TakeKeepsTheFirstCharacters) {
  EXPECT_EQ(take_chars("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 2), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(take_chars("ab", 5), "ab");
  EXPECT_EQ(take_chars("ab", 0), "");
}

// Repair puts in one replacement character for each bad byte, not one per broken sequence: the two
// bytes of a cut-short character become two marks.
TEST(DiagnosticsLog, Utf8ValidationAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain \xE4\xB8\xAD \xF0\x9F\x98\x80", true, "plain \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a" + fffd + "b"},
      {"\xC0\x80", false, fffd + fffd},          // overlong NUL
      {"\xED\xA0\x80", false, fffd + fffd + fffd},  // surrogate
      {"\xE4\xB8", false, fffd + fffd},           // cut short
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
  }
}

// Empty text counts as blank, and a single other character is enough to make it not blank.
TEST(DiagnosticsLog, BlankMeansOnlyWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\xE3\x80\x80\xC2\xA0"));  // ideographic and no-break space
  EXPECT_FALSE(is_blank("  x "));
  EXPECT_FALSE(is_blank("\xE4\xB8\xAD"));
}

// One bad byte empties the whole result; nothing is repaired here. A path that is a folder reads
// as empty too.
TEST(DiagnosticsLog, ReadingTreatsMissingAndNonUtf8FilesAsEmpty) {
  velk::testing::TempDataHome home;
  home.write("good.log", "\xE4\xB8\xAD ok");
  home.write("bad.log", "ok \xFF");
  EXPECT_EQ(read_utf8_file_or_empty(home.file("good.log")), "\xE4\xB8\xAD ok");
  EXPECT_EQ(read_utf8_file_or_empty(home.file("bad.log")), "");
  EXPECT_EQ(read_utf8_file_or_empty(home.file("missing.log")), "");
  EXPECT_EQ(read_utf8_file_or_empty(home.app_dir()), "");
}

}  // namespace
}  // namespace velk::diagnostics
