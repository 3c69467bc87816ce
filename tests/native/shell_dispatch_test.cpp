/*
 * Pins the shell's command layer from table to answer. Small case tables check name lookup, body
 * decoding, safe mode and the close watchdog by calling the functions directly. The dispatch test
 * goes the whole way: it sends calls through `dispatch_command`, and a recording responder keeps
 * what comes back, perhaps from another thread, until the test waits for it. The tests that touch
 * the disk build their own temporary folder and remove it at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shell/builtin_commands.h"
#include "shell/dispatcher.h"

using velk::shell::Mode;

// The three mode counts add up to the number of names (10 + 62 + 34 = 106), so a new command
// changes the total and exactly one mode count.
TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
  auto table = velk::shell::command_table();
  std::set<std::string_view> names;
  int inline_count = 0, sync_count = 0, async_count = 0;
  for (const auto& row : table) {
    // `insert` yields false in `second` when the name is already in the set, so a duplicate is
    // reported by name and not just as a wrong total.
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    EXPECT_TRUE(row.body) << row.name;
    inline_count += row.mode == Mode::Inline;
    sync_count += row.mode == Mode::Sync;
    async_count += row.mode == Mode::Async;
  }
  EXPECT_EQ(names.size(), 106u);
  EXPECT_EQ(inline_count, 10);
  EXPECT_EQ(sync_count, 62);
  EXPECT_EQ(async_count, 34);
}

// Lookup yields null for an unknown name. Case, surrounding blanks and a mere prefix such as
// `read_text` all make a name unknown.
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
    // Stops here on an unexpected success, because `error()` below may only be read from a failed
    // outcome. The cut to 40 characters keeps the 10000-character nesting case out of the message.
    ASSERT_FALSE(outcome.has_value()) << body.substr(0, 40);
    EXPECT_TRUE(outcome.error().starts_with(expected)) << outcome.error();
  }
}

// Either source can switch safe mode on, and the variable cannot switch it off again:
// `--safe-mode` with "0" is still safe. The argument must match exactly, while the variable takes
// 1 or true in several letter cases, untrimmed.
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
    // Milliseconds. At now = 100000 a hold from 90001 is 9999 old and still protects, one from
    // 90000 is 10000 old and does not. Both are unsigned, so for a hold in the future a plain `now
    // - held_at` would wrap to a huge age.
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

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "files/file_commands.h"

namespace {

// An answer slot that keeps the answer for the test to wait on.
class RecordingResponder final : public velk::framework::CallResponder {
 public:
  // The prefix records which of the three methods was called, so one string comparison checks both
  // the kind of answer and its content.
  void resolve_json(std::string text) override { set("json:" + text); }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    set("bytes:" + std::to_string(bytes.size()));
  }
  void reject(std::string error) override { set("error:" + error); }
  bool answered() {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  // Gives up after 20 seconds with a text that matches no expected answer, so a lost answer fails
  // the comparison and does not hang the run.
  std::string wait() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answer_.has_value(); }))
      return "<no answer>";
    return *answer_;
  }

 private:
  void set(std::string answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> answer_;
};

// The responder is shared between the call and the test, since the answer may arrive after
// `dispatch_command` has returned.
std::shared_ptr<RecordingResponder> dispatch(const char* name, const nlohmann::json& args) {
  auto responder = std::make_shared<RecordingResponder>();
  velk::framework::CommandCall call{name, "main", args.dump(), {}, {}, responder};
  EXPECT_TRUE(velk::shell::dispatch_command(call));
  return responder;
}

}  // namespace

// A large note must not hold the window: the file work leaves the dispatching thread, and
// the calls on one path still complete in the order they were made.
TEST(Dispatch, FileReadsAndWritesRunOffTheCallingThreadInOrderPerPath) {
  std::string folder = (std::filesystem::temp_directory_path() / "velk-dispatch-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::string path = folder + "/n.md";
  std::promise<void> gate;
  // Blocks the work queue of this path until the gate opens, so the three calls below have to line
  // up behind it. `share()` makes the future copyable, and with it the lambda.
  velk::files::post_file_work(path, [opened = gate.get_future().share()] { opened.wait(); });

  auto write = dispatch("write_text_file", {{"path", path}, {"text", "one"}});
  auto read = dispatch("read_text_file", {{"path", path}});
  auto document = dispatch("read_document", {{"path", path}});
  // Getting here unanswered shows that the calls neither waited for the gate nor overtook it. A
  // failed EXPECT goes on, so the gate is still opened.
  EXPECT_FALSE(write->answered() || read->answered() || document->answered());
  gate.set_value();
  EXPECT_EQ(write->wait(), "json:null");
  // Reading "one" proves that the write queued before it had finished.
  EXPECT_EQ(read->wait(), "json:\"one\"");
  std::string answer = document->wait();
  ASSERT_TRUE(answer.starts_with("json:")) << answer;
  // Drops the five characters of `json:` and compares parsed values, so key order does not matter.
  EXPECT_EQ(nlohmann::json::parse(answer.substr(5)),
            (nlohmann::json{{"text", "one"}, {"encoding", "UTF-8"}, {"binary", false}}));

  // Arguments are still decoded inside the call.
  auto bad = dispatch("read_file_bytes", {{"path", 5}});
  // No wait comes before this check: a decoding error must be answered before dispatch returns.
  EXPECT_TRUE(bad->answered());
  EXPECT_EQ(bad->wait(),
            "error:invalid args `path` for command `read_file_bytes`: invalid type: integer `5`, "
            "expected a string");
  std::filesystem::remove_all(folder);
}

#include <sys/stat.h>

#include <fstream>

// Start-up and every save read the saved window state: only a small regular file is read.
TEST(WindowState, ReadsOnlySmallRegularFiles) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "velk-window-state-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string saved = R"({"main":{"maximized":true}})";
  std::ofstream(folder + "/saved.json") << saved;
  std::ofstream(folder + "/huge.json") << std::string(200 * 1024, ' ');
  // Opening a pipe for reading normally blocks until a writer appears, so reading this one would
  // hang.
  ASSERT_EQ(mkfifo((folder + "/pipe.json").c_str(), 0600), 0);
  // The link leads to a device that never ends, so the target's type has to count, not the link's
  // name.
  fs::create_symlink("/dev/zero", folder + "/zero.json");
  // A refused file gives the same empty text as a missing one.
  const std::pair<const char*, std::string> cases[] = {
      {"saved.json", saved}, {"missing.json", ""}, {"huge.json", ""},
      {"pipe.json", ""},     {"zero.json", ""},
  };
  for (const auto& [name, text] : cases)
    EXPECT_EQ(velk::shell::read_window_state_text(folder + "/" + name), text) << name;
  fs::remove_all(folder);
}
