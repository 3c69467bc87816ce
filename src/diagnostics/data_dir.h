// The per-user application data folder: the XDG data home joined with the application id.
#pragma once

#include <filesystem>

#include "common/command_args.h"

namespace velk::diagnostics {

inline constexpr const char* kApplicationId = "com.velk.editor";

// `$XDG_DATA_HOME/com.velk.editor` when XDG_DATA_HOME is an absolute path, else
// `~/.local/share/com.velk.editor`. Read from the environment on every call, so a test can
// point it at a temporary folder. Fails when no home folder can be found.
common::Result<std::filesystem::path> application_data_dir();

}  // namespace velk::diagnostics
