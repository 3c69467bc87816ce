// The crash report: a fatal internal error (panic(), an uncaught exception, or a fatal signal
// such as SIGSEGV) appends one entry to crash.log while diagnostics are enabled, and is then
// passed on to the handler that was installed before. The process always ends afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace velk::diagnostics {

// "panicked at {file}:{line}:{column}", then ":\n{message}" when there is a message.
std::string format_crash_message(std::string_view file, uint32_t line, uint32_t column,
                                 std::optional<std::string_view> message);

// The message of a fatal signal (no source location is known in a signal handler).
std::string fatal_signal_message(int signal_number);

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and the terminate
// handler, each in front of the one installed before. `enabled` is read at the time of the
// failure and must live as long as the process. Calling it again only changes the log path,
// the switch and the version. Answers false (and installs nothing) when the path is too long
// to keep. Each report's message is followed by "\nversion {version}\nbacktrace:\n" and
// the failing thread's frames, one a line ("unknown" stands for a version not given).
bool install_crash_report_hook(const std::filesystem::path& crash_log,
                               const std::atomic<bool>& enabled, std::string_view version = {});

// Reports a fatal internal error with its source location, prints it to stderr and aborts.
[[noreturn]] void panic(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace velk::diagnostics
