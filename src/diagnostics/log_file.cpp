/*
 * Appends timestamped entries to log files and reads such files back as checked UTF-8 text.
 * Appending runs from format_log_entry to append_bytes_signal_safe, which applies the size rule
 * while opening, writes in a loop and closes; those descriptor-level helpers use system calls and
 * no heap, so a signal handler can share them. Validation, repair and the blank test rest on one
 * decoder, utf8_sequence_length. The two cutting functions only skip continuation bytes, so they
 * rely on valid input.
 */
#include "diagnostics/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velk::diagnostics {

namespace {

// Continuation bytes have the form 10xxxxxx, so in valid text a byte that fails this test starts a
// character.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is not one
// (overlong forms, surrogates and values above U+10FFFF are refused).
size_t utf8_sequence_length(std::string_view bytes, char32_t* scalar) {
  // Reads the first byte unchecked: callers must pass at least one byte, which their loops ensure
  // by stopping at empty.
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    *scalar = b0;
    return 1;
  }
  size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!is_continuation(b)) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *scalar = value;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

void append_decimal(std::string& out, uint64_t value) { out += std::to_string(value); }

}  // namespace

std::string format_log_entry(uint64_t unix_seconds, std::string_view message) {
  std::string entry = "\n[unixtime ";
  append_decimal(entry, unix_seconds);
  entry += "] ";
  entry += message;
  entry += '\n';
  return entry;
}

// The comparison is strict: a log of exactly 262144 bytes still takes one more entry, and the
// append after that deletes it. An unknown size keeps the file.
bool deletes_before_append(std::optional<uint64_t> size) {
  return size.has_value() && *size > kLogRotateBytes;
}

int open_log_signal_safe(const char* file) {
  struct stat info {};
  // A failed stat, as for a missing file, skips the deletion and leaves open to create the log.
  if (stat(file, &info) == 0 &&
      deletes_before_append(static_cast<uint64_t>(info.st_size))) {
    unlink(file);
  }
  return open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

void write_all_signal_safe(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    // A write interrupted before it moved a byte is repeated; other errors, or a count of zero,
    // drop the rest. After a partial write the loop goes on from the first unwritten byte.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    data += written;
    length -= static_cast<size_t>(written);
  }
}

void append_bytes_signal_safe(const char* file, const char* data, size_t length) {
  const int fd = open_log_signal_safe(file);
  if (fd < 0) return;
  write_all_signal_safe(fd, data, length);
  close(fd);
}

void append_log_entry(const std::filesystem::path& file, uint64_t unix_seconds,
                      std::string_view message) {
  // Built whole before the file is opened, so that the entry normally goes out in a single write.
  const std::string entry = format_log_entry(unix_seconds, message);
  append_bytes_signal_safe(file.c_str(), entry.data(), entry.size());
}

std::string tail_chars(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  size_t start = text.size();
  while (start > 0) {
    // Walk back to the first byte of the previous character.
    size_t lead = start - 1;
    while (lead > 0 && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
    // Tested before `start` moves, so the cut stays on a character boundary. For "aé" (61 C3 A9)
    // and a limit of 1, `lead` steps from A9 to C3, `start` becomes 1, and the next round stops
    // with "é".
    if (chars == max_chars) break;
    ++chars;
    start = lead;
  }
  return std::string(text.substr(start));
}

std::string take_chars(std::string_view text, size_t max_chars) {
  size_t end = 0;
  for (size_t chars = 0; end < text.size() && chars < max_chars; ++chars) {
    // Takes a lead byte, then its continuation bytes, so a character is never split at the limit.
    ++end;
    while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end]))) ++end;
  }
  return std::string(text.substr(0, end));
}

bool is_valid_utf8(std::string_view bytes) {
  char32_t scalar = 0;
  while (!bytes.empty()) {
    const size_t length = utf8_sequence_length(bytes, &scalar);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t scalar = 0;
  while (!bytes.empty()) {
    const size_t length = utf8_sequence_length(bytes, &scalar);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so decoding resumes right behind it: E2 82 41 becomes two U+FFFD and
      // "A".
      bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

bool is_blank(std::string_view text) {
  char32_t scalar = 0;
  while (!text.empty()) {
    const size_t length = utf8_sequence_length(text, &scalar);
    // An invalid byte counts as content, so damaged text is not blank.
    if (length == 0 || !is_white_space(scalar)) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string read_utf8_file_or_empty(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read error discards what was gathered: the caller gets the whole file or nothing.
    if (got < 0) content.clear();
    if (got <= 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (!is_valid_utf8(content)) return {};
  return content;
}

}  // namespace velk::diagnostics
