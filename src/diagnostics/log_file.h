// The two diagnostics logs (crash.log, perf.log): entry format, size rule and bounded reads.
//
// An entry is "\n[unixtime {seconds}] {message}\n", so every entry follows an empty line.
// Before an entry is appended, a file larger than kLogRotateBytes is deleted and the entry
// starts a new one. Reads answer at most the last kLogReadMaxChars characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velk::diagnostics {

inline constexpr uint64_t kLogRotateBytes = 262144;
inline constexpr size_t kLogReadMaxChars = 128000;
inline constexpr const char* kCrashLogName = "crash.log";
inline constexpr const char* kPerfLogName = "perf.log";
// Written only by the Android host; read and cleared here.
inline constexpr const char* kCrashJavaLogName = "crash-java.log";
inline constexpr const char* kAndroidEventsLogName = "android-events.log";

std::string format_log_entry(uint64_t unix_seconds, std::string_view message);

// Whether a log of this size (nullopt: size unreadable) is deleted before the next entry.
bool deletes_before_append(std::optional<uint64_t> size);

// Appends one entry, applying the size rule. Failures are ignored: the entry is lost.
void append_log_entry(const std::filesystem::path& file, uint64_t unix_seconds,
                      std::string_view message);

// The text itself when it has at most `max_chars` characters (Unicode scalar values), else
// its last `max_chars` characters. `text` must be valid UTF-8.
std::string tail_chars(std::string_view text, size_t max_chars = kLogReadMaxChars);

// At most the first `max_chars` characters of valid UTF-8 text.
std::string take_chars(std::string_view text, size_t max_chars);

bool is_valid_utf8(std::string_view bytes);

// Invalid byte sequences replaced by U+FFFD, so a log stays readable as UTF-8.
std::string to_valid_utf8(std::string_view bytes);

// True when the text is empty or only white space (Unicode White_Space).
bool is_blank(std::string_view text);

// The file's content when it exists, can be read and is valid UTF-8; else empty.
std::string read_utf8_file_or_empty(const std::filesystem::path& file);

}  // namespace velk::diagnostics

namespace velk::diagnostics {

// The size rule, then open (O_APPEND | O_CREAT, mode 0666 before the mask): a descriptor,
// or -1. These use only async-signal-safe calls, so the fatal-signal handler can call them.
int open_log_signal_safe(const char* file);
void write_all_signal_safe(int fd, const char* data, size_t length);
// The size rule, open, one write, close.
void append_bytes_signal_safe(const char* file, const char* data, size_t length);

}  // namespace velk::diagnostics
