/*
 * Forks a child per case, lets it install a crash hook and die, then checks from the parent how it
 * ended and what it wrote. The parent notes the current second first, so the entry's time stamp
 * can be bounded from both sides. Parent and child meet only through the temporary data folder,
 * stderr and the exit status. The last test needs no child and checks the message text directly.
 */
#include "diagnostics/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>
#include <stdexcept>

#include "common/time.h"
#include "diagnostics/diagnostics.h"
#include "diagnostics_test_support.h"

namespace velk::diagnostics {
namespace {

// The crash hooks end the process, so each case runs in a death-test child and the parent
// reads what the child left in crash.log.
class DiagnosticsCrashDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The child must write into this fixture's folder: fork without re-running the test.
    GTEST_FLAG_SET(death_test_style, "fast");
    std::filesystem::create_directories(home_.app_dir());
  }
  std::filesystem::path crash_log() const { return home_.file("crash.log"); }
  // The entry's message after checking its frame, time stamp, version and backtrace.
  std::string only_entry_message(uint64_t started_s,
                                 const std::string& version = "unknown") const {
    // A missing file becomes an empty string here, so it fails the framing check below as an
    // ordinary test failure.
    const std::string log = home_.read("crash.log").value_or("");
    const std::string head = "\n[unixtime ";
    const size_t close = log.find("] ");
    // The size check asks for at least one character after "] ", so the closing newline cannot be
    // part of the head.
    const bool framed = log.starts_with(head) && close != std::string::npos &&
                        log.ends_with("\n") && log.size() >= close + 3;
    // ASSERT macros need a void function, so each check that later code depends on is an EXPECT
    // followed by an early return.
    EXPECT_TRUE(framed) << log.substr(0, 200);
    if (!framed) return {};
    const std::string digits = log.substr(head.size(), close - head.size());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    const uint64_t stamp = std::stoull(digits);
    // Both bounds are whole seconds rounded down, so a crash in the same second as the start still
    // passes.
    EXPECT_GE(stamp, started_s);
    EXPECT_LE(stamp, common::now_unix_ms() / 1000);
    // Searched as one string, so the version line and the backtrace heading must follow each other
    // directly.
    const std::string trailer = "\nversion " + version + "\nbacktrace:\n";
    const size_t at = log.find(trailer);
    EXPECT_NE(at, std::string::npos) << log.substr(0, 400);
    if (at == std::string::npos) return {};
    // At least one frame line, naming this program's file.
    const std::string frames = log.substr(at + trailer.size());
    EXPECT_NE(frames.find("velk_native_tests"), std::string::npos) << frames.substr(0, 400);
    // The search starts at 1 to step over the head at position 0; a hit further on is a second
    // entry.
    EXPECT_EQ(log.find("\n[unixtime ", 1), std::string::npos) << "more than one entry";
    // With close at 21 and the trailer at 60, the message starts at 23 and is 37 characters long.
    // It may contain newlines.
    return log.substr(close + 2, at - close - 2);
  }

  velk::testing::TempDataHome home_;
  // Stays true in these tests; the switched-off case goes through Diagnostics::set_enabled
  // instead.
  std::atomic<bool> enabled_{true};
};

TEST_F(DiagnosticsCrashDeathTest, PanicWritesItsLocationAndMessageOnce) {
  const uint64_t started = common::now_unix_ms() / 1000;
  // Taken in the parent and passed to panic, so the expected text can name the same file, line and
  // column.
  const auto where = std::source_location::current();
  EXPECT_EXIT(
      {
        install_crash_report_hook(crash_log(), enabled_);
        panic("index out of range: 7 \xFF", where);
      },
      ::testing::KilledBySignal(SIGABRT), "panicked at .*index out of range");
  // One entry: the abort that follows the panic adds no second report.
  EXPECT_EQ(only_entry_message(started),
            std::string("panicked at ") + where.file_name() + ":" + std::to_string(where.line()) +
                ":" + std::to_string(where.column()) + ":\nindex out of range: 7 \xEF\xBF\xBD");
}

// The old log is one byte over the 262144 that are still kept. Had its content survived, the entry
// would not start the file and the framing check would fail.
TEST_F(DiagnosticsCrashDeathTest, FatalSignalIsReportedThenPassedOn) {
  // A log over the size limit starts over with the report.
  home_.write("crash.log", std::string(262145, 'x'));
  const uint64_t started = common::now_unix_ms() / 1000;
  EXPECT_EXIT(
      {
        install_crash_report_hook(crash_log(), enabled_, "1.4.2");
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  // A signal carries no source location, hence the <unknown>:0:0 in place of one.
  EXPECT_EQ(only_entry_message(started, "1.4.2"),
            "panicked at <unknown>:0:0:\nfatal signal 11 (SIGSEGV)");
}

// Ends the process with a code of its own, which tells this handler apart from a death by SIGBUS.
// _exit may be called inside a signal handler.
void exit_from_previous_handler(int) { _exit(42); }

// The handler has to be set before the hook is installed; the other way round it would simply
// replace the hook.
TEST_F(DiagnosticsCrashDeathTest, TheHandlerInstalledBeforeStillRuns) {
  const uint64_t started = common::now_unix_ms() / 1000;
  EXPECT_EXIT(
      {
        signal(SIGBUS, exit_from_previous_handler);
        install_crash_report_hook(crash_log(), enabled_);
        raise(SIGBUS);
      },
      ::testing::ExitedWithCode(42), "");
  // The previous handler ends the process at once, so this entry must have been written before it
  // was called.
  EXPECT_EQ(only_entry_message(started), "panicked at <unknown>:0:0:\nfatal signal 7 (SIGBUS)");
}

// An exception that leaves a thread's function calls std::terminate. Thrown directly in the
// statement, it would be caught by the death-test macro and never reach the hook.
TEST_F(DiagnosticsCrashDeathTest, UncaughtExceptionIsReportedWithItsText) {
  const uint64_t started = common::now_unix_ms() / 1000;
  EXPECT_EXIT(
      {
        install_crash_report_hook(crash_log(), enabled_);
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "boom");
  EXPECT_EQ(only_entry_message(started), "panicked at <unknown>:0:0:\nuncaught exception: boom");
}

// Switching off stops only the file: the child still prints the panic and dies by SIGABRT.
TEST_F(DiagnosticsCrashDeathTest, DisabledDiagnosticsWriteNothing) {
  EXPECT_EXIT(
      {
        Diagnostics diagnostics;
        diagnostics.set_enabled(false);
        diagnostics.install_crash_report_hook();
        panic("quiet");
      },
      ::testing::KilledBySignal(SIGABRT), "quiet");
  EXPECT_FALSE(home_.read("crash.log"));
}

TEST_F(DiagnosticsCrashDeathTest, StateObjectInstallsIntoTheDataFolder) {
  // With the folder gone before the fork, an entry can only appear if the child created the folder
  // itself.
  std::filesystem::remove_all(home_.app_dir());
  EXPECT_EXIT(
      {
        Diagnostics diagnostics;
        if (!diagnostics.install_crash_report_hook()) _exit(3);
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // A start of 0 drops the lower bound on the time stamp.
  EXPECT_EQ(only_entry_message(0), "panicked at <unknown>:0:0:\nfatal signal 6 (SIGABRT)");
}

TEST(DiagnosticsCrash, MessageFormat) {
  // Without a message the text ends after the column; with one, a colon and a newline come
  // between.
  EXPECT_EQ(format_crash_message("src/a.cpp", 12, 5, std::nullopt), "panicked at src/a.cpp:12:5");
  EXPECT_EQ(format_crash_message("src/a.cpp", 12, 5, "bad\nthing"),
            "panicked at src/a.cpp:12:5:\nbad\nthing");
  EXPECT_EQ(fatal_signal_message(SIGFPE), "panicked at <unknown>:0:0:\nfatal signal 8 (SIGFPE)");
}

}  // namespace
}  // namespace velk::diagnostics
