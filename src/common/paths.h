// The per-user folders: the XDG data, configuration and cache homes joined with the
// application identifier. Read from the environment on every call, so tests can point
// them at temporary folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/command_args.h"

namespace velk::common {

inline constexpr std::string_view kApplicationId = "com.velk.editor";

// $HOME when absolute, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

// `$XDG_DATA_HOME/com.velk.editor` when that variable is absolute, else
// `~/.local/share/com.velk.editor`; fails when no home folder can be found.
Result<std::filesystem::path> app_data_dir();
Result<std::filesystem::path> app_config_dir();  // XDG_CONFIG_HOME, else ~/.config
Result<std::filesystem::path> app_cache_dir();   // XDG_CACHE_HOME, else ~/.cache

}  // namespace velk::common
