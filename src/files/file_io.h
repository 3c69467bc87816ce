// Small blocking file operations shared by the file commands, the tree scan and the LAN
// share. Failures answer the system's error number.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velk::files {

// The whole file.
std::expected<std::string, int> read_whole_file(const std::string& path);

// Creates the folder and every missing parent (mode 0777 reduced by the umask); an existing
// folder is success.
std::expected<void, int> create_dir_all(const std::string& path);

// False when the path does not name an entry by a name of its own: empty, ending in "/",
// or ending in a "." or ".." component. Such a path could resolve to a folder above the one
// the caller meant (a workspace root joined with an empty name), so nothing is removed,
// renamed or written through it.
bool names_an_entry(std::string_view path);

// False when the last component (trailing "/" ignored) is "." or "..".
bool last_component_is_a_name(std::string_view path);

}  // namespace velk::files
