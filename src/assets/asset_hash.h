// The hash of the asset table's perfect-hash index, shared by the build tool and the lookup.
#pragma once

#include <cstdint>
#include <string_view>

namespace velk::assets {

// FNV-1a, 64-bit, seeded; good enough spread for a few thousand paths.
constexpr uint64_t asset_hash(uint64_t seed, std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace velk::assets
