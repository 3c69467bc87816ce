/*
 * Finds the application's per-user folders: app_dir prefers an absolute XDG variable and otherwise
 * builds on home_dir. The paths are only computed; no folder is created or checked for existence.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velk::common {

namespace {

// An environment variable that holds an absolute path; relative values are ignored, as the
// XDG base directory rules ask.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable fails this test too and so counts as unset.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

Result<std::filesystem::path> app_dir(const char* variable, const char* fallback) {
  if (auto base = absolute_env_path(variable)) return *base / kApplicationId;
  auto home = home_dir();
  if (!home) return std::unexpected(std::string("could not determine the user's home folder"));
  return *home / fallback / kApplicationId;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_env_path("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives return code 0 with a null result, so both are tested. The
  // entry's strings lie in the buffer, so the path is built before it goes.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

Result<std::filesystem::path> app_data_dir() { return app_dir("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> app_config_dir() { return app_dir("XDG_CONFIG_HOME", ".config"); }
Result<std::filesystem::path> app_cache_dir() { return app_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace velk::common
