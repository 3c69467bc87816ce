// Replacing a file's content so that a crash never leaves it half written: the bytes go to
// a temporary file in the same folder, are flushed to disk and the temporary file is renamed
// over the target. A symbolic link is followed first (the link stays a link), and the mode
// of an existing file is kept.
#pragma once

#include <expected>
#include <span>
#include <string>

namespace velk::files {

// On failure answers the system's error number.
std::expected<void, int> write_file_atomically(const std::string& path,
                                               std::span<const char> bytes);

}  // namespace velk::files
