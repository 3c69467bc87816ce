#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/builtin_commands.h"
#include "shell/dispatcher.h"

using velk::shell::Mode;

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  auto table = velk::shell::command_table();
  std::set<std::string_view> names;
  int inline_count = 0, sync_count = 0, async_count = 0;
  for (const auto& row : table) {
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    EXPECT_TRUE(row.body) << row.name;
    inline_count += row.mode == Mode::Inline;
    sync_count += row.mode == Mode::Sync;
    async_count += row.mode == Mode::Async;
  }
  EXPECT_EQ(names.size(), 103u);
  EXPECT_EQ(inline_count, 10);
  EXPECT_EQ(sync_count, 59);
  EXPECT_EQ(async_count, 34);
}

TEST(CommandTable, NamesMatchExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"read_text_file", true},  {"Read_Text_File", false}, {"read_text_file ", false},
      {" read_text_file", false}, {"read_text", false},     {"", false},
      {"startup_flags", true},   {"plugin:event|emit", false},
  };
  for (auto [name, known] : cases)
    EXPECT_EQ(velk::shell::find_command(name) != nullptr, known) << '"' << name << '"';
}

// The body is decoded before any argument: an undecodable one names its own cause.
TEST(CommandTable, BodiesThatAreNotJsonAreRefusedBeforeTheCommandRuns) {
  const velk::shell::CommandRow* row = velk::shell::find_command("read_text_file");
  ASSERT_NE(row, nullptr);
  const std::pair<std::string, std::string> cases[] = {
      {"{", "request body is not valid JSON: "},
      {"{\"path\": \"/tmp/a.md\"", "request body is not valid JSON: "},
      {std::string(5000, '[') + std::string(5000, ']'),
       "request body is not valid JSON: nesting deeper than 512 levels"},
      {"{\"path\": \"/tmp/x\\u0000y\"}",
       "invalid args `path` for command `read_text_file`: invalid value: string "
       "\"/tmp/x\\u0000y\", expected a path without NUL characters"},
      {"[1]", "invalid args `path` for command `read_text_file`: command read_text_file "
              "missing required key path"},
  };
  for (const auto& [body, expected] : cases) {
    velk::framework::CommandCall call;
    call.name = "read_text_file";
    call.json = body;
    velk::shell::CommandContext context;
    auto outcome = velk::shell::run_command(*row, call, context);
    ASSERT_FALSE(outcome.has_value()) << body.substr(0, 40);
    EXPECT_TRUE(outcome.error().starts_with(expected)) << outcome.error();
  }
}

TEST(BuiltinCommands, SafeModeFromArgumentsAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string_view> env;
    bool safe;
  };
  const Case cases[] = {
      {{"velk"}, std::nullopt, false},
      {{"velk", "--safe-mode"}, std::nullopt, true},
      {{"velk", "--safe-mode"}, "0", true},
      {{"velk", "--safe-mode=1"}, std::nullopt, false},
      {{"velk", "--SAFE-MODE"}, std::nullopt, false},
      {{"--safe-mode"}, std::nullopt, false},  // the program path itself does not count
      {{"velk"}, "1", true},
      {{"velk"}, "TRUE", true},
      {{"velk"}, "True", true},
      {{"velk"}, "yes", false},
      {{"velk"}, " 1", false},
      {{"velk"}, "0", false},
      {{"velk"}, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velk::shell::safe_mode_from(c.args, c.env), c.safe)
        << (c.args.size() > 1 ? c.args[1] : "") << " / " << (c.env ? *c.env : "(unset)");
}

#include "shell/window_placement.h"

TEST(CloseWatchdog, DestroysUnlessAYoungHoldExists) {
  struct Case {
    bool held;
    uint64_t held_at, now;
    bool destroys;
  };
  const Case cases[] = {
      {false, 0, 100000, true},
      {true, 0, 100000, true},            // a hold without a time is no hold
      {true, 98500, 100000, false},       // held 1.5 s ago
      {true, 90001, 100000, false},       // just under 10 s
      {true, 90000, 100000, true},        // exactly 10 s
      {true, 88000, 100000, true},        // held 12 s before
      {true, 200000, 100000, false},      // a hold in the future (clock turned back) counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(velk::shell::close_watchdog_destroys(c.held, c.held_at, c.now), c.destroys)
        << c.held << " " << c.held_at << " " << c.now;
}
