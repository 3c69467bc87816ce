// The sign-in file `<local data>/license/dilmo-auth.json`: located (the folder made with mode
// 0700), read whole, replaced atomically with mode 0600, deleted.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velk::dilmo_auth {

using DataDirFinder = std::function<std::expected<std::filesystem::path, std::string>()>;

inline constexpr char kAuthFolder[] = "license";
inline constexpr char kAuthFileName[] = "dilmo-auth.json";

// The sign-in file's path, making the `license` folder (mode 0700) when it is missing.
// Fails with the user's text ("无法定位应用本地数据目录：…", "无法创建授权目录：…").
std::expected<std::filesystem::path, std::string> locate_auth_file(const DataDirFinder& local_data,
                                                                   const DataDirFinder& app_data);

// The file's bytes; nullopt when it does not exist; else the system's error text.
std::expected<std::optional<std::string>, std::string> read_auth_file(const std::filesystem::path& file);

// Replaces the file: a 0600 temporary file in the same folder, flushed, renamed over it. A
// reader sees the old or the new record, never a part.
std::expected<void, std::string> write_auth_file(const std::filesystem::path& file, const std::string& bytes);

// Deletes the file; a missing file counts as deleted.
std::expected<void, std::string> delete_auth_file(const std::filesystem::path& file);

// "No such file or directory (os error 2)"
std::string os_error_text(int error);

}  // namespace velk::dilmo_auth
