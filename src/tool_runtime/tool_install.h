// Downloading, checking and unpacking a tool release into tools/<id>/<version>/ under the
// application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "tool_runtime/catalog.h"
#include "tool_runtime/tool_settings.h"

namespace velk::tool_runtime {

inline constexpr size_t kMaxDownloadBytes = 83886080;       // 80 MiB
inline constexpr uint64_t kMaxUnpackedBytes = 512ull << 20;  // 512 MiB

struct ReleasePaths {
  std::filesystem::path folder;      // tools/<id>/<version>
  std::filesystem::path executable;  // <folder>/<entry>
  std::filesystem::path marker;      // <folder>/.installed
};

// Fails when the id, version or entry would lead outside tools/<id>/<version>.
std::expected<ReleasePaths, std::string> release_paths(const ToolSettings& settings, const ToolEntry& tool,
                                                       const PlatformEntry& platform);

// Whether the release's executable is there with a marker naming the archive's digest.
bool is_installed(const ReleasePaths& paths, const PlatformEntry& platform);

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::span<const uint8_t> bytes);

// The installed executable, downloading and unpacking the release first when needed; errors
// begin with "tool_download_failed: ".
std::expected<std::filesystem::path, std::string> install_bundled_tool(const ToolSettings& settings,
                                                                       const ToolEntry& tool,
                                                                       const PlatformEntry& platform);

}  // namespace velk::tool_runtime
