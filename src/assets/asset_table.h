// The embedded asset table: every file of the web app, Brotli-compressed, with a
// hash-and-displace perfect hash over the keys ("/index.html", "/assets/x.js", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velk::assets {

struct AssetEntry {
  const char* key;      // nullptr in an empty slot
  uint32_t key_length;
  uint64_t offset;      // into the blob
  uint64_t size;        // compressed size
};

// Points into the program's read-only data (generated at build time) or into test fixtures.
struct AssetTableDescriptor {
  const uint8_t* blob = nullptr;
  std::span<const AssetEntry> slots;          // slot count M
  std::span<const uint32_t> displacements;    // one seed per bucket
};

// Decompressed files are kept up to this many bytes in all; past it they are decompressed
// for each request.
inline constexpr size_t kDecodedCacheBytes = 32u << 20;

class AssetTable {
 public:
  explicit AssetTable(AssetTableDescriptor descriptor);

  // The compressed bytes stored under `key`, or nothing.
  std::optional<std::span<const uint8_t>> compressed(std::string_view key) const;
  // The decompressed bytes under `key`; an entry that does not decompress counts as absent.
  std::optional<std::vector<uint8_t>> decompressed(std::string_view key) const;
  // The same bytes, decompressed once and then shared by every later request; nullptr when
  // absent or corrupt. Safe from any thread.
  std::shared_ptr<const std::vector<uint8_t>> decoded(std::string_view key) const;
  size_t size() const;

 private:
  struct DecodedCache;
  AssetTableDescriptor d_;
  std::shared_ptr<DecodedCache> cache_;
};

// Decompresses one whole Brotli stream; nothing when the stream is corrupt or truncated.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed);

}  // namespace velk::assets
