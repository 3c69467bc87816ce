// Build-time construction of the asset table's perfect-hash index (hash and displace).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk::assets {

struct BuiltIndex {
  std::vector<int> slot_to_key;         // key index per slot, -1 for an empty slot
  std::vector<uint32_t> displacements;  // one seed per bucket
};

// Keys fall into buckets by hash(0); each bucket, largest first, gets the first seed that
// places all its keys in free slots. Keys must be distinct.
BuiltIndex build_asset_index(const std::vector<std::string>& keys);

}  // namespace velk::assets
