#include "diagnostics/crash_report.h"

#include <execinfo.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "diagnostics/log_file.h"

namespace velk::diagnostics {

namespace {

constexpr size_t kMaxSignalMessage = 128;
constexpr size_t kMaxVersion = 64;
constexpr int kMaxFrames = 64;

// Everything the signal handler needs is prepared at installation, so the handler itself only
// formats the time stamp and calls async-signal-safe functions.
struct SignalSlot {
  int signal_number;
  const char* name;
  char message[kMaxSignalMessage];
  size_t message_length;
  struct sigaction previous;
  bool installed;
};

SignalSlot g_slots[] = {
    {SIGSEGV, "SIGSEGV", {}, 0, {}, false}, {SIGBUS, "SIGBUS", {}, 0, {}, false},
    {SIGFPE, "SIGFPE", {}, 0, {}, false},   {SIGILL, "SIGILL", {}, 0, {}, false},
    {SIGABRT, "SIGABRT", {}, 0, {}, false},
};

char g_crash_log[PATH_MAX] = {};
char g_version[kMaxVersion] = "unknown";
std::atomic<const std::atomic<bool>*> g_enabled{nullptr};
// One report per process: a panic that aborts must not add a second SIGABRT report.
std::atomic<bool> g_reported{false};
std::terminate_handler g_previous_terminate = nullptr;
bool g_handlers_installed = false;
alignas(16) char g_alt_stack[64 * 1024];

// Claims the one report of this process; false when one was written or diagnostics are off.
bool claim_report() {
  if (g_reported.exchange(true)) return false;
  const std::atomic<bool>* enabled = g_enabled.load();
  return enabled != nullptr && enabled->load() && g_crash_log[0] != '\0';
}

uint64_t wall_clock_seconds() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
  return static_cast<uint64_t>(now.tv_sec);
}

size_t copy_text(char* out, size_t capacity, const char* text, size_t length) {
  const size_t n = length < capacity ? length : capacity;
  memcpy(out, text, n);
  return n;
}

size_t format_decimal(char* out, uint64_t value) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Async-signal-safe: appends "\n[unixtime {s}] {message}\nversion {v}\nbacktrace:\n" and
// then the frames of the failing thread, one a line, through one descriptor. The message is
// written first, so a fault while walking the stack still leaves it in the log.
void write_report_signal_safe(const char* message, size_t message_length) {
  if (!claim_report()) return;
  const int fd = open_log_signal_safe(g_crash_log);
  if (fd < 0) return;
  char head[64];
  size_t length = 0;
  static constexpr char kHead[] = "\n[unixtime ";
  length += copy_text(head + length, sizeof head - length, kHead, sizeof kHead - 1);
  length += format_decimal(head + length, wall_clock_seconds());
  head[length++] = ']';
  head[length++] = ' ';
  write_all_signal_safe(fd, head, length);
  write_all_signal_safe(fd, message, message_length);
  static constexpr char kVersion[] = "\nversion ";
  write_all_signal_safe(fd, kVersion, sizeof kVersion - 1);
  write_all_signal_safe(fd, g_version, strnlen(g_version, sizeof g_version));
  static constexpr char kTrace[] = "\nbacktrace:\n";
  write_all_signal_safe(fd, kTrace, sizeof kTrace - 1);
  void* frames[kMaxFrames];
  const int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);  // one line per frame, each ending in LF
  close(fd);
}

SignalSlot* slot_for(int signal_number) {
  for (auto& slot : g_slots) {
    if (slot.signal_number == signal_number) return &slot;
  }
  return nullptr;
}

void on_fatal_signal(int signal_number, siginfo_t*, void*) {
  const int saved_errno = errno;
  SignalSlot* slot = slot_for(signal_number);
  struct sigaction next {};
  next.sa_handler = SIG_DFL;
  if (slot != nullptr) {
    write_report_signal_safe(slot->message, slot->message_length);
    next = slot->previous;
    // An ignored fault would fault again for ever: let the default action end the process.
    if (!(next.sa_flags & SA_SIGINFO) && next.sa_handler == SIG_IGN) next.sa_handler = SIG_DFL;
  }
  sigaction(signal_number, &next, nullptr);
  // Blocked while this handler runs: delivered to the previous handler when it returns.
  raise(signal_number);
  errno = saved_errno;
}

void write_report(const std::string& message) {
  const std::string text = to_valid_utf8(message);
  write_report_signal_safe(text.data(), text.size());
}

void on_terminate() {
  std::optional<std::string> text;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      text = std::string("uncaught exception: ") + error.what();
    } catch (...) {
    }
  }
  write_report(format_crash_message("<unknown>", 0, 0, text));
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void install_alternate_stack() {
  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = sizeof g_alt_stack;
  sigaltstack(&stack, nullptr);  // without it a stack overflow dies without a report
}

void install_handlers() {
  install_alternate_stack();
  // The first call loads the unwinder, which allocates: do it now, not in a handler.
  void* frame = nullptr;
  backtrace(&frame, 1);
  for (auto& slot : g_slots) {
    const std::string message = fatal_signal_message(slot.signal_number);
    slot.message_length = copy_text(slot.message, sizeof slot.message, message.data(),
                                    message.size());
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    slot.installed = sigaction(slot.signal_number, &action, &slot.previous) == 0;
  }
  g_previous_terminate = std::set_terminate(on_terminate);
  g_handlers_installed = true;
}

}  // namespace

std::string format_crash_message(std::string_view file, uint32_t line, uint32_t column,
                                 std::optional<std::string_view> message) {
  std::string text = "panicked at ";
  text += file;
  text += ':' + std::to_string(line) + ':' + std::to_string(column);
  if (message) {
    text += ":\n";
    text += *message;
  }
  return text;
}

std::string fatal_signal_message(int signal_number) {
  const SignalSlot* slot = slot_for(signal_number);
  const std::string name = slot != nullptr ? slot->name : "signal";
  return format_crash_message("<unknown>", 0, 0,
                              "fatal signal " + std::to_string(signal_number) + " (" + name + ")");
}

bool install_crash_report_hook(const std::filesystem::path& crash_log,
                               const std::atomic<bool>& enabled, std::string_view version) {
  const std::string& path = crash_log.native();
  if (path.empty() || path.size() >= sizeof g_crash_log) return false;
  if (!version.empty()) {
    const std::string text = to_valid_utf8(version.substr(0, kMaxVersion - 1));
    g_version[0] = '\0';
    g_version[copy_text(g_version, kMaxVersion - 1, text.data(), text.size())] = '\0';
  }
  // While the path changes its first byte is NUL, so a report racing with the change finds no
  // path and is dropped instead of opening a half-written one.
  g_crash_log[0] = '\0';
  memcpy(g_crash_log + 1, path.data() + 1, path.size() - 1);
  g_crash_log[path.size()] = '\0';
  g_crash_log[0] = path[0];
  g_enabled.store(&enabled);
  if (!g_handlers_installed) install_handlers();
  return true;
}

void panic(std::string_view message, std::source_location where) {
  const std::string report =
      format_crash_message(where.file_name(), where.line(), where.column(), message);
  write_report(report);
  std::fprintf(stderr, "[velk] %s\n", to_valid_utf8(report).c_str());
  std::abort();
}

}  // namespace velk::diagnostics
