// The per-user folders: XDG data, configuration and cache homes joined with the identifier.
#pragma once

#include <filesystem>

namespace velk::framework {

std::filesystem::path data_dir();
std::filesystem::path config_dir();
std::filesystem::path cache_dir();

}  // namespace velk::framework
