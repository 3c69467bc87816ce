/*
 * Runs the diagnostics commands as a caller would, with a JSON body in and a JSON value or error
 * text out, against a temporary data home and a clock set by hand. The log tests write files into
 * that home and compare what the read commands return, including limits counted in characters. The
 * last test checks how the environment selects the data folder.
 */
#include "diagnostics/diagnostics_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/paths.h"
#include "diagnostics_test_support.h"

namespace velk::diagnostics {
namespace {

using nlohmann::json;

// Repeats the piece, not single bytes. With a multi-byte character as the piece, a limit in
// characters gives a different result from one in bytes.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class DiagnosticsCommands : public ::testing::Test {
 protected:
  velk::testing::TempDataHome home_;
  // The clock reads this field through `this` and moves only when a test assigns it. It is
  // declared before `diagnostics_` so that it is initialised before the clock can be called and
  // outlives it.
  uint64_t now_ = 1000;
  Diagnostics diagnostics_{[this] { return now_; }};

  using Command = common::CommandOutcome (*)(const common::CommandArgs&, Diagnostics&);
  // The default body is a temporary that lives until the end of the calling expression, long
  // enough for the command to read it through the pointer.
  common::CommandOutcome call(Command command, const char* name, const json& body = json::object()) {
    return command(common::CommandArgs(name, &body), diagnostics_);
  }
  static json value_of(const common::CommandOutcome& outcome) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // here and null is returned. Null is also the normal answer of some commands; the recorded
    // failure is what tells them apart.
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
    if (!outcome) return json();
    return std::get<json>(*outcome);
  }
};

TEST_F(DiagnosticsCommands, HeartbeatKeepsTheFirst1800CharactersOfAContext) {
  // Each character takes three bytes, so the 1800 that are kept fill 5400 bytes and the cut must
  // not fall inside one.
  const std::string long_context = repeat("\xE4\xB8\xAD", 2000);
  EXPECT_EQ(value_of(call(heartbeat, "heartbeat", {{"context", long_context}})), json());
  EXPECT_EQ(diagnostics_.heartbeat_context(), repeat("\xE4\xB8\xAD", 1800));
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 1000u);

  now_ = 2000;
  // A missing or null context still counts as a heartbeat: the time moves on while the old context
  // stays. Only an actual string replaces it, even an empty one.
  value_of(call(heartbeat, "heartbeat"));
  now_ = 3000;
  value_of(call(heartbeat, "heartbeat", {{"context", nullptr}}));
  EXPECT_EQ(diagnostics_.heartbeat_context(), repeat("\xE4\xB8\xAD", 1800));
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 3000u);

  value_of(call(heartbeat, "heartbeat", {{"context", ""}}));
  EXPECT_EQ(diagnostics_.heartbeat_context(), "");

  now_ = 4000;
  const auto bad = call(heartbeat, "heartbeat", {{"context", 5}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `context` for command `heartbeat`: invalid type: integer `5`, "
            "expected a string");
  // The refused call came at 4000, yet the time stays at 3000, so the arguments have to be checked
  // before anything is recorded.
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 3000u);
}

TEST_F(DiagnosticsCommands, SetDiagnosticsEnabled) {
  EXPECT_TRUE(diagnostics_.enabled());
  value_of(call(set_diagnostics_enabled, "set_diagnostics_enabled", {{"enabled", false}}));
  EXPECT_FALSE(diagnostics_.enabled());
  value_of(call(set_diagnostics_enabled, "set_diagnostics_enabled", {{"enabled", true}}));
  EXPECT_TRUE(diagnostics_.enabled());
  const auto missing = call(set_diagnostics_enabled, "set_diagnostics_enabled");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `enabled` for command `set_diagnostics_enabled`: command "
            "set_diagnostics_enabled missing required key enabled");
}

TEST_F(DiagnosticsCommands, ReadNativePerfAnswersTheLast128000Characters) {
  // No log yet gives an empty text, not an error.
  EXPECT_EQ(value_of(call(read_native_perf, "read_native_perf")), "");
  // The tail of 128000 two-byte characters fills 256000 bytes. A limit counted in bytes would keep
  // only half of them.
  const std::string log = repeat("a", 2000) + repeat("\xC3\xA9", 128000);
  home_.write("perf.log", log);
  EXPECT_EQ(value_of(call(read_native_perf, "read_native_perf")), repeat("\xC3\xA9", 128000));
  home_.write("perf.log", "short\n");
  EXPECT_EQ(value_of(call(read_native_perf, "read_native_perf")), "short\n");
}

TEST_F(DiagnosticsCommands, ReadNativeDiagnosticsAddsTheHostSections) {
  struct Case {
    // nullopt leaves the file out, while an empty string creates an empty file.
    std::optional<std::string> crash, java, android;
    std::string expected;
  };
  // A host log holding only whitespace gets no section. A newline goes before a header only if the
  // text so far has something other than whitespace: the crash text ` \n` is kept but gets no
  // extra newline, while `j\n` does before the android header.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "java trace", std::nullopt, "--- java ---\njava trace"},
      {"\n[unixtime 1] panicked at a.cpp:1:2\n", "  \n", "ev",
       "\n[unixtime 1] panicked at a.cpp:1:2\n\n--- android ---\nev"},
      {" \n", "j\n", "e\n", " \n--- java ---\nj\n\n--- android ---\ne\n"},
      {"bad \xFF", "j", std::nullopt, "--- java ---\nj"},  // unreadable as UTF-8: empty
  };
  for (const auto& c : cases) {
    // Files of the previous case would otherwise show up in this one.
    std::filesystem::remove_all(home_.app_dir());
    std::filesystem::create_directories(home_.app_dir());
    if (c.crash) home_.write("crash.log", *c.crash);
    if (c.java) home_.write("crash-java.log", *c.java);
    if (c.android) home_.write("android-events.log", *c.android);
    EXPECT_EQ(value_of(call(read_native_diagnostics, "read_native_diagnostics")), c.expected);
  }
  home_.write("crash.log", repeat("x", 130000));
  // Empties the java log left by the last case, so that only the crash text, cut to its last
  // 128000 characters, is expected.
  home_.write("crash-java.log", "");
  EXPECT_EQ(value_of(call(read_native_diagnostics, "read_native_diagnostics")),
            repeat("x", 128000));
}

TEST_F(DiagnosticsCommands, ClearRemovesTheCrashLogsButKeepsPerfLog) {
  for (const char* name : {"crash.log", "crash-java.log", "android-events.log", "perf.log"})
    home_.write(name, "x");
  EXPECT_EQ(value_of(call(clear_native_diagnostics, "clear_native_diagnostics")), json());
  EXPECT_FALSE(home_.read("crash.log"));
  EXPECT_FALSE(home_.read("crash-java.log"));
  EXPECT_FALSE(home_.read("android-events.log"));
  EXPECT_EQ(home_.read("perf.log"), "x");
  // Nothing left to delete is not a failure.
  EXPECT_EQ(value_of(call(clear_native_diagnostics, "clear_native_diagnostics")), json());
}

TEST_F(DiagnosticsCommands, DiagnosticsDirCreatesTheFolder) {
  // The home only names the folder at first; the command has to create it.
  EXPECT_FALSE(std::filesystem::exists(home_.app_dir()));
  EXPECT_EQ(value_of(call(diagnostics_dir, "diagnostics_dir")), home_.app_dir().string());
  EXPECT_TRUE(std::filesystem::is_directory(home_.app_dir()));

  // A data home that is a file cannot hold the folder.
  std::ofstream(home_.root() / "file") << "x";
  setenv("XDG_DATA_HOME", (home_.root() / "file").c_str(), 1);
  const auto failed = call(diagnostics_dir, "diagnostics_dir");
  ASSERT_FALSE(failed);
  // Error 20 is ENOTDIR on Linux, the result of making a folder beneath a regular file.
  EXPECT_EQ(failed.error(), (home_.root() / "file" / "com.velk.editor").string() +
                                ": Not a directory (os error 20)");
}

TEST(DiagnosticsDataDir, FollowsXdgDataHomeElseHome) {
  velk::testing::TempDataHome home;  // restores XDG_DATA_HOME afterwards
  // Copied into a string because the pointer from getenv may not survive the setenv below.
  const std::string old_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", "/home/someone", 1);
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* expected;
  };
  // Only an absolute XDG_DATA_HOME is used. Unset, empty and relative values all fall back to
  // .local/share under HOME.
  const Case cases[] = {
      {"/data/x", "/data/x/com.velk.editor"},
      {nullptr, "/home/someone/.local/share/com.velk.editor"},
      {"", "/home/someone/.local/share/com.velk.editor"},
      {"relative/dir", "/home/someone/.local/share/com.velk.editor"},
  };
  for (const auto& c : cases) {
    if (c.xdg) {
      setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    // The variable changes between cases within one process, so the folder must be worked out anew
    // on each call; a cached result would fail from the second row on.
    auto dir = common::app_data_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->string(), c.expected);
  }
  setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace velk::diagnostics
