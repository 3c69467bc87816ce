/*
 * Classifies names and paths, and converts file times, raw bytes and system errors into the forms
 * shown to the user. The functions keep no state between calls and do not open or look up the
 * paths they get. Extension checks run through one chain: cut out the last component's extension,
 * lower it, search a table. The error texts are layered in the same way, with the path forms built
 * on the plain ones.
 */
#include "files/file_rules.h"

#include <algorithm>
#include <cstring>

namespace velk::files {

bool is_ignored_name(std::string_view name) {
  // Needed before front(), which is undefined on an empty view. It also means the empty component
  // in "a//b" is not ignored.
  if (name.empty()) return false;
  if (name.front() == '.') return true;
  return std::ranges::find(kIgnoredNames, name) != std::end(kIgnoredNames);
}

bool has_ignored_component(std::string_view relative_path) {
  size_t start = 0;
  // A trailing "/" leaves start equal to the size, which is still a valid, empty component. The
  // step past the end then stops the loop.
  while (start <= relative_path.size()) {
    size_t end = relative_path.find('/', start);
    if (end == std::string_view::npos) end = relative_path.size();
    if (is_ignored_name(relative_path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// Cutting to the last component first keeps the dot of "v1.2/readme" from counting. "a.tar.gz"
// gives "gz", while ".profile" and "a." both give an empty result.
std::string_view extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Changes only the bytes A to Z, so the locale has no influence and multi-byte UTF-8 characters
// stay intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// Only the path's extension is lowered, so table entries must be lower case to match: "Photo.JPG"
// is looked up as "jpg".
template <size_t N>
bool extension_in(std::string_view path, const std::string_view (&table)[N]) {
  std::string ext = ascii_lower(extension_of(path));
  if (ext.empty()) return false;
  return std::ranges::find(table, ext) != std::end(table);
}

}  // namespace

bool is_supported_workspace_ext(std::string_view path) {
  return extension_in(path, kWorkspaceExtensions);
}

bool is_external_open_ext(std::string_view path) {
  return extension_in(path, kExternalOpenExtensions);
}

bool is_save_temp_name(std::string_view name) {
  // The fixed tail is 6 + 12 + 4 = 22 bytes, so the shortest match has 24: the leading dot, one
  // byte of the target's name and the tail. Measuring from the end lets the target's name contain
  // dots of its own.
  size_t tail = kSaveTempMarker.size() + kSaveTempRandomDigits + kSaveTempSuffix.size();
  if (name.size() < 1 + 1 + tail || name.front() != '.' || !name.ends_with(kSaveTempSuffix))
    return false;
  std::string_view end = name.substr(name.size() - tail);
  if (!end.starts_with(kSaveTempMarker)) return false;
  std::string_view digits = end.substr(kSaveTempMarker.size(), kSaveTempRandomDigits);
  // Upper-case hex digits do not match.
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

uint64_t system_time_to_ms(const timespec& time) {
  // A negative value would become a huge number in the unsigned casts below.
  if (time.tv_sec < 0 || time.tv_nsec < 0) return 0;
  return static_cast<uint64_t>(time.tv_sec) * 1000u +
         static_cast<uint64_t>(time.tv_nsec) / 1000000u;
}

std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Each maximal invalid subpart becomes one U+FFFD (the WHATWG decoder's rule).
    size_t need = 0;
    // These bounds apply to the second byte only. The special cases below narrow them to shut out
    // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    unsigned char lower = 0x80, upper = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lower = 0xA0;
      if (c == 0xED) upper = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lower = 0x90;
      if (c == 0xF4) upper = 0x8F;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF cannot start a character, so each is
      // replaced alone.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t seen = 0;
    while (seen < need && j < n) {
      unsigned char b = s[j];
      // The offending byte is not consumed and gets examined again as a possible start: E2 82 41
      // becomes one U+FFFD followed by "A".
      if (b < lower || b > upper) break;
      lower = 0x80;
      upper = 0xBF;
      ++j;
      ++seen;
    }
    if (seen == need) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

std::string os_error_text(const std::error_code& error) {
  // Only in these two categories is the value treated as an errno number; in others strerror would
  // name an unrelated error.
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return os_error_text(error.value());
  return error.message();
}

std::string path_error(std::string_view path, std::string_view reason) {
  std::string out(path);
  out += ": ";
  out += reason;
  return out;
}

std::string path_error(std::string_view path, int error_number) {
  return path_error(path, os_error_text(error_number));
}

}  // namespace velk::files
