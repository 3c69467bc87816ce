/*
 * Works out the per-user data, config and cache directories from the XDG variables, each ending in
 * the application's identifier; nothing is created on disk here.
 */
#include "framework/paths.h"

#include <cstdlib>

#include "config/app_context.h"

namespace velk::framework {

namespace {

std::filesystem::path xdg_home(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An unset, empty or relative value is passed over: XDG_DATA_HOME=data gives .local/share under
  // HOME, or under /tmp without HOME.
  if (value && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/tmp") / fallback;
}

}  // namespace

std::filesystem::path data_dir() {
  return xdg_home("XDG_DATA_HOME", ".local/share") / config::kIdentifier;
}
std::filesystem::path config_dir() {
  return xdg_home("XDG_CONFIG_HOME", ".config") / config::kIdentifier;
}
std::filesystem::path cache_dir() {
  return xdg_home("XDG_CACHE_HOME", ".cache") / config::kIdentifier;
}

}  // namespace velk::framework
