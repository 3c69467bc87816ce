// Looking for a usable copy of a tool already on the system: the tool's names in the
// folders of PATH, then in the usual system folders; a copy must report a high enough
// version and pass a short health run.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_runtime/catalog.h"

namespace velk::tool_runtime {

struct SystemTool {
  std::filesystem::path path;
  std::string version;
};

struct ProbeOptions {
  std::string path_env;  // the PATH value to search
  std::vector<std::filesystem::path> system_folders{"/usr/bin", "/usr/local/bin", "/snap/bin"};
  std::chrono::milliseconds health_limit{5000};
};

// The run of digits and dots from the first digit of `text` ("NVIM v0.10.0-dev" → "0.10.0").
std::string version_text(std::string_view text);
// Up to three numbers of a version text; missing or unreadable parts count as 0.
std::array<long, 3> version_triple(std::string_view text);

// Absolute PATH folders in order (empty and relative entries are skipped: a search that
// runs before the user agreed must not start programs from the working folder).
std::vector<std::filesystem::path> path_folders(std::string_view path_env);

std::optional<SystemTool> probe_system_tool(const ToolEntry& tool, const ProbeOptions& options);

// ProbeOptions with this process's PATH.
ProbeOptions default_probe_options();

}  // namespace velk::tool_runtime
