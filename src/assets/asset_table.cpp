/*
 * Looks files up by key in a perfect-hash table and decompresses them, keeping results in a
 * bounded cache. A lookup hashes twice: once to find the bucket, then with that bucket's seed to
 * find the slot. Cached bytes are reference-counted, and one mutex guards the map and its byte
 * total.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "assets/asset_hash.h"

namespace velk::assets {

struct AssetTable::DecodedCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files;
  size_t bytes = 0;
};

// The descriptor is only a set of views, so the data behind it must outlive the table. Copies of a
// table share one cache.
AssetTable::AssetTable(AssetTableDescriptor descriptor)
    : d_(descriptor), cache_(std::make_shared<DecodedCache>()) {}

std::shared_ptr<const std::vector<uint8_t>> AssetTable::decoded(std::string_view key) const {
  std::string name(key);
  {
    std::lock_guard lock(cache_->mutex);
    auto it = cache_->files.find(name);
    if (it != cache_->files.end()) return it->second;
  }
  // Decompression runs outside the lock so that other requests need not wait; two threads may do
  // the same work, and the first to insert wins.
  auto bytes = decompressed(key);
  if (!bytes) return nullptr;
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  std::lock_guard lock(cache_->mutex);
  auto [it, added] = cache_->files.try_emplace(name, shared);
  if (!added) return it->second;  // another thread decoded it meanwhile
  // Nothing is evicted. With 30 MiB kept, a 3 MiB file is handed out but not stored, while a later
  // 2 MiB file still fits.
  if (cache_->bytes + shared->size() > kDecodedCacheBytes) {
    cache_->files.erase(it);
    return shared;
  }
  cache_->bytes += shared->size();
  return shared;
}

std::optional<std::span<const uint8_t>> AssetTable::compressed(std::string_view key) const {
  if (d_.slots.empty() || d_.displacements.empty()) return std::nullopt;
  uint64_t bucket = asset_hash(0, key) % d_.displacements.size();
  uint64_t slot = asset_hash(d_.displacements[bucket], key) % d_.slots.size();
  const AssetEntry& e = d_.slots[slot];
  // An unknown key also hashes to some slot, so the stored key must be compared in full.
  if (e.key == nullptr || e.key_length != key.size() ||
      std::memcmp(e.key, key.data(), key.size()) != 0)
    return std::nullopt;
  return std::span<const uint8_t>(d_.blob + e.offset, e.size);
}

std::optional<std::vector<uint8_t>> AssetTable::decompressed(std::string_view key) const {
  auto data = compressed(key);
  if (!data) return std::nullopt;
  return brotli_decompress(*data);
}

size_t AssetTable::size() const {
  size_t n = 0;
  for (const auto& e : d_.slots) n += e.key != nullptr;
  return n;
}

std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  // The non-zero minimum lets doubling make progress: 100 compressed bytes holding 700 grow the
  // buffer through 200 and 400 to 800, then it is trimmed.
  std::vector<uint8_t> out(std::max<size_t>(compressed.size(), 64));
  size_t available_in = compressed.size();
  const uint8_t* next_in = compressed.data();
  size_t total = 0;
  BrotliDecoderResult result;
  for (;;) {
    size_t available_out = out.size() - total;
    uint8_t* next_out = out.data() + total;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    total = static_cast<size_t>(next_out - out.data());
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
    out.resize(out.size() * 2);
  }
  BrotliDecoderDestroyInstance(state);
  // The whole input was supplied at once, so a request for more means truncation; leftover bytes
  // after the stream are refused too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  out.resize(total);
  return out;
}

}  // namespace velk::assets
