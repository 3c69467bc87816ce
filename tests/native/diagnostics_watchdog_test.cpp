/*
 * Tests the watchdog on two levels: the decision function alone, fed with scripted steps, and the
 * Diagnostics object with a fake clock, window, reload and recover action. Decisions depend on the
 * state left by earlier cycles, so the order of steps in a test matters. Times go in as
 * milliseconds, while log stamps and stall lengths come out as whole seconds. The object tests
 * read their results from perf.log, the freeze record and the call counters.
 */
#include "diagnostics/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/diagnostics.h"
#include "diagnostics_test_support.h"

namespace velk::diagnostics {
namespace {

using A = WatchdogAction;

// One watchdog check: the inputs and what it should decide. `value` is the silence for
// reload and stall_detected, the seconds for stall_ended.
struct Step {
  uint64_t now;
  uint64_t last_heartbeat;
  bool visible;
  bool focused;
  bool minimized;
  A action;
  // Left at 0 for the action none, where run_steps expects a silence of 0 as well.
  uint64_t value = 0;
  bool enabled = true;
  bool data_dir_known = true;
};

// One state lives through all steps of a call, and a second call starts fresh. The decision does
// not move the heartbeat, so after a reload the rows must enter the new value themselves, as the
// caller would.
void run_steps(const std::vector<Step>& steps) {
  WatchdogState state;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(s.now));
    WatchdogInputs in;
    in.now_ms = s.now;
    in.last_heartbeat_ms = s.last_heartbeat;
    in.window = {s.visible, s.focused, s.minimized};
    in.diagnostics_enabled = s.enabled;
    in.data_dir_known = s.data_dir_known;
    const WatchdogDecision d = decide_watchdog_cycle(state, in);
    EXPECT_EQ(d.action, s.action);
    if (s.action == A::stall_ended) {
      EXPECT_EQ(d.stall_seconds, s.value);
    } else {
      EXPECT_EQ(d.silence_ms, s.value);
    }
  }
}

// The stall length runs from its detection, not from the last heartbeat: 65000 - 10000 gives 55
// seconds. It ends there because the silence is down to 3000.
TEST(DiagnosticsWatchdog, FirstShowingNeverReloadsButLogsTheStall) {
  run_steps({
      {5000, 0, true, true, false, A::none},
      {10000, 0, true, true, false, A::stall_detected, 10000},
      {15000, 0, true, true, false, A::none},  // one line per stall
      {60000, 0, true, true, false, A::none},
      {65000, 62000, true, true, false, A::stall_ended, 55},  // heartbeats are back
      {70000, 62000, true, true, false, A::none},
  });
}

// The limit is strict, so 8000 passes and 8001 is a stall. In the last row the heartbeat lies 1000
// ahead; the silence must count as 0 there, as a plain unsigned subtraction would wrap to a huge
// value and keep the stall open.
TEST(DiagnosticsWatchdog, SilenceMustExceedEightSeconds) {
  run_steps({
      {8000, 0, true, true, false, A::none},
      {8001, 0, true, true, false, A::stall_detected, 8001},
      {9000, 10000, true, true, false, A::stall_ended, 0},  // heartbeat ahead of the clock
  });
}

// Watched means visible, focused and not minimized, and each case breaks at least one of these.
// The silence itself goes on, so only the window can end the stall. 7999 ms round down to 7
// seconds.
TEST(DiagnosticsWatchdog, StallEndsWhenTheWindowIsNoLongerWatched) {
  struct Case {
    bool visible, focused, minimized;
  };
  for (const Case c : {Case{false, false, false}, Case{true, false, false},
                       Case{true, true, true}}) {
    run_steps({
        {10000, 0, true, true, false, A::stall_detected, 10000},
        {17999, 0, c.visible, c.focused, c.minimized, A::stall_ended, 7},
    });
  }
}

// Going from hidden to visible arms one reload, and hiding the window again is what allows the
// next. At 35000 the page has been silent for 15000, yet this showing has had its reload. The
// window stays unfocused so that no stall lines mix in.
TEST(DiagnosticsWatchdog, ShowingAgainReloadsOncePerShowing) {
  run_steps({
      {5000, 0, true, false, false, A::none},  // first showing
      {10000, 0, false, false, false, A::none},
      {15000, 0, true, false, false, A::none},  // shown again: armed at 15000
      {20000, 0, true, false, false, A::reload, 20000},
      // The caller moved the heartbeat to 20000; the page stays silent.
      {25000, 20000, true, false, false, A::none},
      {35000, 20000, true, false, false, A::none},  // no second reload for this showing
      {40000, 20000, false, false, false, A::none},
      {45000, 20000, true, false, false, A::none},
      {50000, 20000, true, false, false, A::reload, 30000},  // the next showing
  });
}

// At 16999 the showing is 4999 ms old, at 17000 it is 5000 and the reload comes, so this limit
// includes its end value. The reported silence still counts from the last heartbeat at 0.
TEST(DiagnosticsWatchdog, ReloadWaitsFiveSecondsAfterTheShowing) {
  run_steps({
      {1000, 0, true, false, false, A::none},
      {2000, 0, false, false, false, A::none},
      {12000, 0, true, false, false, A::none},  // shown again at 12000
      {16999, 0, true, false, false, A::none},
      {17000, 0, true, false, false, A::reload, 17000},
  });
}

// At 25000 the window has been shown for 5 seconds with a stall open, and the reload is the one
// action returned. It also clears the stall; otherwise the fresh heartbeat at 30000 would bring an
// ended line.
TEST(DiagnosticsWatchdog, ReloadIgnoresTheSwitchAndEndsTheLoggedStall) {
  run_steps({
      {5000, 0, true, true, false, A::none},
      {10000, 0, true, true, false, A::stall_detected, 10000},
      {15000, 0, false, false, false, A::stall_ended, 5},
      {20000, 0, true, true, false, A::stall_detected, 20000},  // shown again, watched
      {25000, 0, true, true, false, A::reload, 25000},
      // The reload dropped the stall: no ended line follows.
      {30000, 25000, true, true, false, A::none},
  });
  // With diagnostics off, the watched silence of 15000 in the third row brings no stall, but the
  // reload five seconds later still comes.
  run_steps({
      {5000, 0, true, true, false, A::none, 0, false},
      {10000, 0, false, true, false, A::none, 0, false},
      {15000, 0, true, true, false, A::none, 0, false},
      {20000, 0, true, true, false, A::reload, 20000, false},
  });
}

// The last row proves two things: the reload due at 20000 was used up, since none follows, and no
// stall was opened while the folder was unknown, since one is detected only now.
TEST(DiagnosticsWatchdog, UnknownDataFolderSpendsTheReloadAndSkipsTheLog) {
  run_steps({
      {5000, 0, true, true, false, A::none, 0, true, false},
      {10000, 0, false, true, false, A::none, 0, true, false},
      {15000, 0, true, true, false, A::none, 0, true, false},
      {20000, 0, true, true, false, A::none, 0, true, false},  // reload counted as done
      {25000, 0, true, true, false, A::stall_detected, 25000},
  });
}

// Only the detected line carries the context, and an empty one is left out. Each CR and LF becomes
// one space, so CR LF gives two and the entry stays on one line.
TEST(DiagnosticsWatchdog, LogMessages) {
  EXPECT_EQ(watchdog_log_message({A::reload, 9100, 0}, "ctx"),
            "[ui-freeze] reload after show silent_ms=9100");
  EXPECT_EQ(watchdog_log_message({A::stall_detected, 8500, 0}, ""),
            "[ui-freeze] detected silent_ms=8500");
  EXPECT_EQ(watchdog_log_message({A::stall_detected, 8500, 0}, "a\r\nb\nc"),
            "[ui-freeze] detected silent_ms=8500 context=a  b c");
  EXPECT_EQ(watchdog_log_message({A::stall_ended, 0, 12}, "ctx"),
            "[ui-freeze] ended duration_s=12");
  EXPECT_EQ(watchdog_log_message({A::none, 0, 0}, "ctx"), "");
  EXPECT_EQ(reload_failed_message("no view"), "[ui-freeze] reload failed: no view");
}

// The watchdog cycle of the state object, with a fake clock, window and reload.
class DiagnosticsWatchdogCycle : public ::testing::Test {
 protected:
  // Start-up creates the data folder; the watchdog only appends.
  void SetUp() override { std::filesystem::create_directories(home_.app_dir()); }

  velk::testing::TempDataHome home_;
  uint64_t now_ = 0;
  // Members are built in order: home_ must come first so the environment already points to the
  // test folder, and now_ must exist before a clock that reads it.
  Diagnostics diagnostics_{[this] { return now_; }};
  // Watched by default; nullopt plays the part of a missing main window.
  std::optional<WindowObservation> window_ = WindowObservation{true, true, false};
  int reloads_ = 0;
  common::Result<void> reload_result_;

  // Sets the clock, then runs one cycle. The callbacks read the members when called, so a test can
  // change window_ or reload_result_ between cycles.
  void cycle_at(uint64_t now) {
    now_ = now;
    diagnostics_.run_watchdog_cycle([this] { return window_; },
                                    [this] {
                                      ++reloads_;
                                      return reload_result_;
                                    });
  }
  std::string perf_log() const { return home_.read("perf.log").value_or(""); }
};

// At 9000 the silence is 4000, at 14000 it is 9000 and is logged. The cycle at 19500 sees the
// heartbeat of 17000 and ends the stall: 5500 ms round down to 5 seconds, stamped 19.
TEST_F(DiagnosticsWatchdogCycle, LogsAStallWithTheContextAndItsEnd) {
  now_ = 5000;
  diagnostics_.heartbeat("editing\nnote.md");
  cycle_at(9000);
  EXPECT_EQ(perf_log(), "");
  cycle_at(14000);
  now_ = 17000;
  diagnostics_.heartbeat(std::nullopt);
  cycle_at(19500);
  EXPECT_EQ(perf_log(),
            "\n[unixtime 14] [ui-freeze] detected silent_ms=9000 context=editing note.md\n"
            "\n[unixtime 19] [ui-freeze] ended duration_s=5\n");
  EXPECT_EQ(reloads_, 0);
}

// The showing at 5000 is the first and arms nothing; the one at 15000 does. The failed reload
// still moves the heartbeat to 20000 and uses up this showing, so nothing is tried again at 40000
// after another 20 seconds of silence.
TEST_F(DiagnosticsWatchdogCycle, ReloadsAPageSilentAfterShowingAgain) {
  cycle_at(5000);
  window_ = WindowObservation{false, false, false};
  cycle_at(10000);
  window_ = WindowObservation{true, false, false};
  cycle_at(15000);
  reload_result_ = std::unexpected(std::string("view gone"));
  cycle_at(20000);
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 20000u);
  EXPECT_EQ(perf_log(),
            "\n[unixtime 20] [ui-freeze] reload after show silent_ms=20000\n"
            "\n[unixtime 20] [ui-freeze] reload failed: view gone\n");
  cycle_at(40000);
  EXPECT_EQ(reloads_, 1);
}

// Switching off moves the heartbeat to 12000, and the cycle at 25000 drops the open stall without
// a line. Switching on does not move it again, so the new stall at 26000 reports 26000 - 12000 =
// 14000.
TEST_F(DiagnosticsWatchdogCycle, SwitchingOffEndsTheStallWithoutALine) {
  cycle_at(10000);
  now_ = 12000;
  diagnostics_.set_enabled(false);
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 12000u);
  cycle_at(25000);
  diagnostics_.set_enabled(true);
  cycle_at(26000);
  EXPECT_EQ(perf_log(),
            "\n[unixtime 10] [ui-freeze] detected silent_ms=10000\n"
            "\n[unixtime 26] [ui-freeze] detected silent_ms=14000\n");
}

// The silence goes on counting while cycles are skipped, so the first cycle with a window reports
// all 31000 ms.
TEST_F(DiagnosticsWatchdogCycle, NoMainWindowSkipsTheCycle) {
  window_ = std::nullopt;
  cycle_at(30000);
  window_ = WindowObservation{true, true, false};
  cycle_at(31000);  // the skipped cycle did not count as a showing
  EXPECT_EQ(perf_log(), "\n[unixtime 31] [ui-freeze] detected silent_ms=31000\n");
}

// A page stuck in plugin code: noted once (perf.log and the freeze record), recovered once when
// it goes on; whatever the window and the diagnostics switch say.
class PluginFreezeCycle : public DiagnosticsWatchdogCycle {
 protected:
  int recovers_ = 0;
  // With no window the reload and stall checks are skipped, which is why the reload callback may
  // be null. The plugin check runs all the same and calls the third callback to recover.
  void plugin_cycle_at(uint64_t now) {
    now_ = now;
    diagnostics_.run_watchdog_cycle([] { return std::nullopt; }, nullptr, [this] {
      ++recovers_;
      return common::Result<void>{};
    });
  }
  std::string freeze_record() const { return home_.read(kPluginFreezeName).value_or(""); }
};

// The plugin is entered at 2000. At 10500 it has run for 8500 ms and is noted, at 15500 nothing
// more happens, and at 22500 the page is recovered. Recovery clears the running plugin and sets
// the heartbeat, so the silence up to 40000 no longer counts as a plugin freeze.
TEST_F(PluginFreezeCycle, NotesThePluginAndRecoversThePageWhenItStaysStuck) {
  diagnostics_.set_enabled(false);
  now_ = 1000;
  diagnostics_.heartbeat(std::nullopt);
  now_ = 2000;
  diagnostics_.plugin_activity("looper");
  plugin_cycle_at(9500);  // 7.5 s inside the plugin: not yet
  EXPECT_EQ(freeze_record(), "");
  plugin_cycle_at(10500);
  EXPECT_EQ(freeze_record(), "{\"at\":10500,\"pluginId\":\"looper\"}\n");
  EXPECT_EQ(perf_log(), "\n[unixtime 10] [ui-freeze] inside plugin code plugin=\"looper\"\n");
  plugin_cycle_at(15500);
  EXPECT_EQ(recovers_, 0);
  plugin_cycle_at(22500);
  EXPECT_EQ(recovers_, 1);
  EXPECT_EQ(diagnostics_.running_plugin(), "");
  EXPECT_EQ(diagnostics_.last_heartbeat_ms(), 22500u);
  plugin_cycle_at(40000);
  EXPECT_EQ(recovers_, 1);

  // Taking the record also deletes its file, so a second call returns null.
  const auto taken = take_plugin_freeze(home_.app_dir());
  EXPECT_EQ(taken, (nlohmann::json{{"pluginId", "looper"}, {"at", 10500}}));
  EXPECT_FALSE(std::filesystem::exists(home_.file(kPluginFreezeName)));
  EXPECT_TRUE(take_plugin_freeze(home_.app_dir()).is_null());
}

// A freeze needs both: still inside a plugin and no heartbeat. At 50000 the plugin has run for 20
// seconds, but the page beat 5 seconds ago.
TEST_F(PluginFreezeCycle, PluginCodeThatLeavesOrAPageThatBeatsIsNoFreeze) {
  now_ = 1000;
  diagnostics_.plugin_activity("quick");
  now_ = 1100;
  diagnostics_.plugin_activity("");
  plugin_cycle_at(30000);  // the page is silent, but not inside a plugin
  now_ = 30000;
  diagnostics_.plugin_activity("busy");
  now_ = 45000;
  diagnostics_.heartbeat(std::nullopt);  // long inside the plugin, yet the page beats
  plugin_cycle_at(50000);
  EXPECT_EQ(freeze_record(), "");
  EXPECT_EQ(recovers_, 0);
  // An unreadable record gives null and is deleted as well, so it cannot turn up again.
  home_.write(kPluginFreezeName, "not json");
  EXPECT_TRUE(take_plugin_freeze(home_.app_dir()).is_null());
  EXPECT_FALSE(std::filesystem::exists(home_.file(kPluginFreezeName)));
}

}  // namespace
}  // namespace velk::diagnostics
