/*
 * Checks the rules that decide which workspace paths are skipped or supported, and how file times,
 * raw bytes and system errors become numbers and text. Each test passes literals straight to the
 * functions and shares no state, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include "files/file_rules.h"

using namespace velk::files;

TEST(FileRules, IgnoredNamesAndComponents) {
  for (const char* name :
       {".git", ".obsidian", ".", "..", "__MACOSX", "__pycache__", "node_modules"})
    EXPECT_TRUE(is_ignored_name(name)) << name;
  // Matching is case-sensitive and covers the whole name, so "Node_Modules" and "_macosx" are
  // kept.
  for (const char* name : {"", "Node_Modules", "notes", "a.md", "_macosx"})
    EXPECT_FALSE(is_ignored_name(name)) << name;
  EXPECT_TRUE(has_ignored_component("a/.git/b.md"));
  EXPECT_TRUE(has_ignored_component("a/../b.md"));
  EXPECT_TRUE(has_ignored_component("node_modules"));
  EXPECT_FALSE(has_ignored_component("a/b/c.md"));
  EXPECT_FALSE(has_ignored_component(""));
  EXPECT_FALSE(has_ignored_component("10:30.md"));
}

TEST(FileRules, SupportedExtensions) {
  // Pins the table size: adding or removing an extension must update this count too.
  EXPECT_EQ(std::size(kWorkspaceExtensions), 36u);
  for (const char* path :
       {"a.md", "dir/image.PNG", "x.tar.Md", "slides.pptx", ".notes.md", "a.b/c.HTM"})
    EXPECT_TRUE(is_supported_workspace_ext(path)) << path;
  // Only the last path component counts, and its leading dot starts no extension: ".md" has none,
  // while ".notes.md" above yields "md".
  for (const char* path : {"data.json", ".md", "Makefile", "a.md/", "dir.md/file", "x.\xFFmd"})
    EXPECT_FALSE(is_supported_workspace_ext(path)) << path;
  EXPECT_EQ(extension_of("a/.hidden"), "");
  EXPECT_EQ(extension_of("a.b/c"), "");
  EXPECT_EQ(extension_of("a/b.tar.gz"), "gz");
  EXPECT_TRUE(is_external_open_ext("page.XHTML"));
  EXPECT_FALSE(is_external_open_ext("image.png"));
}

TEST(FileRules, FileTimesInMilliseconds) {
  // Nanoseconds are truncated, not rounded: 1000 + 999 gives 1999, never 2000.
  EXPECT_EQ(system_time_to_ms({1, 999'999'999}), 1999u);
  EXPECT_EQ(system_time_to_ms({0, 0}), 0u);
  // Times before the epoch clamp to 0.
  EXPECT_EQ(system_time_to_ms({-5, 0}), 0u);
}

TEST(FileRules, LossyTextReplacesEachBadSequence) {
  EXPECT_EQ(to_utf8_lossy("plain \xE4\xBD\xA0"), "plain \xE4\xBD\xA0");
  // The literal is split because "b" is a hex digit and would otherwise extend the \xFF escape.
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated sequence is one replacement, and the byte after it survives.
  EXPECT_EQ(to_utf8_lossy("\xE4\xBD"
                          "x"),
            "\xEF\xBF\xBD"
            "x");
  // Surrogates and overlong forms are invalid.
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // C0 can never start a valid sequence and AF is then a stray continuation byte, hence two
  // replacements.
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(FileRules, ErrorTexts) {
  EXPECT_EQ(path_error("/a", 2), "/a: No such file or directory (os error 2)");
  // The number and wording follow POSIX systems such as Linux, where ENOTDIR is 20.
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::not_a_directory)),
            "Not a directory (os error 20)");
}
