/*
 * Works out the folder for the program's per-user data from the environment, and falls back to the
 * user database when HOME gives no absolute path. Nothing is created on disk and no result is kept
 * between calls.
 */
#include "diagnostics/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velk::diagnostics {

namespace {

// An environment variable that holds an absolute path; relative values are ignored, as the
// XDG base directory rules ask.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env_path("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system states no limit; the buffer is then 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
  // buffer, so the path must copy it before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

common::Result<std::filesystem::path> application_data_dir() {
  if (auto data_home = absolute_env_path("XDG_DATA_HOME")) return *data_home / kApplicationId;
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("could not determine the user's home folder"));
  return *home / ".local" / "share" / kApplicationId;
}

}  // namespace velk::diagnostics
