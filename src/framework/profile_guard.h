// Checks made before any window exists: the per-user data, configuration and cache
// folders must take files, and without a session bus the data folder belongs to the one
// launch that holds its lock file. A launch that fails either says why and stops, instead
// of showing an empty window or sharing a profile with another instance.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velk::framework {

// Creates the folder with its parents when missing and makes (and removes) a file in it.
// The error names the folder's role ("data", "configuration", "cache") and the cause.
std::expected<void, std::string> check_profile_folder(std::string_view role, const std::filesystem::path& folder);

// Every per-user folder that can be resolved, checked in turn.
std::expected<void, std::string> check_profile_folders();

// Takes the lock file `.instance-lock` in `data_folder` without waiting and answers its
// descriptor (kept open for the life of the process). A lock held by another process and a
// lock file that cannot be opened both refuse the launch: the second would otherwise run
// beside the first on the same profile.
std::expected<int, std::string> lock_profile(const std::filesystem::path& data_folder);

// Says why start-up stops: a "[velk] " line on the error stream and, where a display can
// be opened and `show_dialog` holds, a message dialog (test and automation runs have no one
// to close it).
void report_start_failure(const std::string& message, bool show_dialog);

}  // namespace velk::framework
