// Small blocking file operations shared by the file commands, the tree scan, the window
// state and the LAN share.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace velk::files {

// Why a file operation failed: the system's error number, or a reason of our own.
class FileError {
 public:
  FileError(int os_error) : os_error_(os_error) {}  // NOLINT: errno converts as is
  static FileError because(std::string_view reason) {
    FileError error(0);
    error.reason_ = reason;
    return error;
  }
  int os_error() const { return os_error_; }  // 0 for a reason of our own
  // "Permission denied (os error 13)", or the reason.
  std::string text() const;
  friend bool operator==(const FileError& a, int os_error) { return a.os_error_ == os_error; }

 private:
  int os_error_ = 0;
  std::string_view reason_;  // always a constant of this layer
};

// Reasons of our own.
inline constexpr std::string_view kNotARegularFile = "Not a regular file";
inline constexpr std::string_view kTooLargeForText =
    "file is too large to open as text (over 128 MiB)";

// Texts above this size are refused: the page cannot hold them, and moving them would stall
// it for many seconds.
inline constexpr uint64_t kMaxTextFileBytes = uint64_t{128} << 20;
inline constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

// The whole content of a regular file (a link to one is followed). Nothing else is opened
// for reading or waited on: a folder fails with EISDIR, a pipe, device or socket with
// kNotARegularFile. A file longer than `max_bytes` fails with `too_large`.
std::expected<std::string, FileError> read_whole_file(const std::string& path,
                                                      uint64_t max_bytes = kNoSizeLimit,
                                                      std::string_view too_large =
                                                          kTooLargeForText);

// Creates the folder and every missing parent (mode 0777 reduced by the umask); an existing
// folder is success. A call that fails removes the folders it made; one that succeeds appends
// them to `created` when given, outermost first.
std::expected<void, int> create_dir_all(const std::string& path,
                                        std::vector<std::string>* created = nullptr);

// Removes the folders `create_dir_all` reported, innermost first, as long as they are empty:
// a write that failed leaves no folders behind.
void remove_created_dirs(const std::vector<std::string>& created);

// False when the path does not name an entry by a name of its own: empty, ending in "/",
// or ending in a "." or ".." component. Such a path could resolve to a folder above the one
// the caller meant (a workspace root joined with an empty name), so nothing is removed,
// renamed or written through it.
bool names_an_entry(std::string_view path);

// False when the last component (trailing "/" ignored) is "." or "..".
bool last_component_is_a_name(std::string_view path);

}  // namespace velk::files
