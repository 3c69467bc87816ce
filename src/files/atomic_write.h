// Replacing a file's content so that a crash never leaves it half written: the bytes go to
// a temporary file in the same folder, are flushed to disk and the temporary file is renamed
// over the target. A symbolic link is followed first (the link stays a link); an existing
// file keeps its owner, group and mode, and one the user may not write is not replaced.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "files/file_io.h"

namespace velk::files {

// Fails with the system's error number, or kNotARegularFile when the target exists and is
// not a regular file (a pipe, a device): such a target is neither replaced nor written.
std::expected<void, FileError> write_file_atomically(const std::string& path,
                                                     std::span<const char> bytes);

// The same for secrets and tokens: the file gets exactly `mode` (0600, say), whatever it had
// before, and its temporary file has that mode from the start.
std::expected<void, FileError> write_file_atomically_with_mode(const std::string& path,
                                                               std::span<const char> bytes, mode_t mode);

// Copies the regular file `from` to `to`, which must not exist yet (EEXIST otherwise), without
// holding its content in memory: the kernel copies into a temporary file beside `to`, which is
// flushed and then renamed into place, so `to` never exists half written. `progress` is told
// the bytes copied so far and the total after each step of at most kCopyStepBytes.
inline constexpr uint64_t kCopyStepBytes = uint64_t{16} << 20;
using CopyProgress = std::function<void(uint64_t copied, uint64_t total)>;
std::expected<void, FileError> copy_file_atomically(const std::string& from, const std::string& to,
                                                    const CopyProgress& progress = {});

// True for a temporary file of an interrupted save (by its name, see is_save_temp_name)
// that is a regular file last written more than kStaleSaveTempSeconds before `now`.
bool is_stale_save_temp(std::string_view name, const struct stat& st, time_t now);

// Removes the stale save temporaries in `folder`. A save runs this at most once an hour per
// folder; listing a folder removes the ones it meets itself.
void remove_stale_save_temps(const std::string& folder);

}  // namespace velk::files
