// The tool catalogue: which external programs plugins may run, where each release is
// downloaded from and how it starts. A built-in snapshot serves until a signed remote
// catalogue verifies; the verified copy is cached under tools/ and refreshed after six hours.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tool_runtime/tool_settings.h"

namespace velk::tool_runtime {

inline constexpr std::string_view kPlatformKey = "linux-x64";
inline constexpr int kSupportedSchema = 1;
inline constexpr size_t kMaxCatalogBytes = 1u << 20;
inline constexpr int64_t kRefreshAfterSeconds = 21599;

struct PlatformEntry {
  std::string url;
  std::string sha256;
  uint64_t size = 0;
  std::string archive;  // "tar.gz" or "zip"
  std::string entry;    // the executable inside the unpacked archive, slash-separated
  std::vector<std::string> fallback_urls;
  std::vector<std::string> base_args;
};

struct ToolEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string license;
  std::string risk;  // "read" or "execute"
  std::map<std::string, PlatformEntry> platforms;
  std::string resolve = "prefer-system";
  std::optional<std::string> min_version;
  std::vector<std::string> allowed_env;
  std::optional<std::string> min_app_version;
  std::vector<std::string> system_names;
};

struct Catalog {
  int schema_version = 0;
  std::vector<ToolEntry> tools;
  std::vector<std::string> revoked;  // "<id>@<version>"
};

// The catalogue compiled into the program (its fallback addresses on `tools_base`).
std::string snapshot_text(std::string_view tools_base);
Catalog snapshot_catalog(std::string_view tools_base);

// Reads a catalogue document; an error names the first field that is missing or mistyped.
std::expected<Catalog, std::string> parse_catalog(std::string_view json_text);

// Checks the signature (the Base64 of a minisign signature file) with `public_key` and
// reads the catalogue; the error texts are the ones the log and the page show.
std::expected<Catalog, std::string> verify_catalog(std::string_view text, std::string_view signature,
                                                   std::string_view public_key);

const ToolEntry* find_entry(const Catalog& catalog, std::string_view id);
bool is_revoked(const Catalog& catalog, const ToolEntry& entry);
const PlatformEntry* platform_entry(const ToolEntry& entry);
// Why the catalogue copy of a tool cannot be downloaded on this platform (no release here, or a
// release whose SHA-256 is unknown: all zeros or not 64 hexadecimal digits, so every download
// would fail its check); nothing when it can.
std::optional<std::string> download_unavailable_reason(const ToolEntry& entry);

// The catalogue in force: the built-in snapshot until a verified one replaces it whole.
class CatalogStore {
 public:
  explicit CatalogStore(ToolSettings settings);
  ~CatalogStore();
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  const ToolSettings& settings() const { return settings_; }
  // A copy of the catalogue in force.
  Catalog current() const;
  void install(Catalog catalog);
  bool loaded() const;

  // Once per run: a verified cache (refreshed in the background when it is six hours old),
  // else a fetch now, else the snapshot. Callers wait while another call loads it.
  void ensure_loaded();

  // Fetches, verifies, installs and caches the remote catalogue.
  std::expected<void, std::string> fetch_remote();

  // How many background refreshes were started (for tests).
  int refreshes_started() const { return refreshes_started_.load(); }

 private:
  ToolSettings settings_;
  mutable std::shared_mutex lock_;
  Catalog catalog_;
  std::mutex load_mutex_;
  std::atomic<bool> loaded_{false};
  std::atomic<int> refreshes_started_{0};
  std::thread refresh_;
};

// The program's one catalogue store.
CatalogStore& catalog_store();

}  // namespace velk::tool_runtime
