// Turning a client's path into a file inside the shared folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk::lan_share {

// A request refused by the program: an HTTP status and the message of the error form.
struct Refusal {
  int status;
  std::string message;
};
template <typename T>
using Checked = std::expected<T, Refusal>;

inline constexpr std::string_view kBadPath = "非法路径";
inline constexpr std::string_view kOutsideRoot = "路径越界";
inline constexpr std::string_view kNoSuchFile = "文件不存在";
inline constexpr std::string_view kNoSuchFolder = "目录不存在";

// Trims, turns "\" into "/", refuses NUL, a leading "/", ":", ".." and hidden components,
// drops empty and "." components. The empty result names the shared folder.
Checked<std::string> sanitize_relative_path(std::string_view text);

// True when `path` is `root` or lies below it, compared component by component.
bool is_inside(const std::filesystem::path& root, const std::filesystem::path& path);

// The canonical path of an existing entry inside `root` (which is canonical); links are
// resolved, so one that leads out of the folder is refused.
Checked<std::filesystem::path> resolve_existing_path(const std::filesystem::path& root,
                                                     std::string_view text);

// Where a file may be written: an existing entry as above, else the canonical parent folder
// (which must exist inside `root`) joined with the new name. A dangling link is followed to
// where a write would land, and refused when that lies outside.
Checked<std::filesystem::path> resolve_write_path(const std::filesystem::path& root,
                                                  std::string_view text);

}  // namespace velk::lan_share
