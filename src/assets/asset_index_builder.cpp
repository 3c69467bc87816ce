/*
 * Turns a list of keys into the two arrays that the asset table's lookup reads. Keys are grouped
 * by hash, a seed is searched for each non-empty group, and slots are written only once the whole
 * group fits.
 */
#include "assets/asset_index_builder.h"

#include <algorithm>
#include <numeric>

#include "assets/asset_hash.h"

namespace velk::assets {

BuiltIndex build_asset_index(const std::vector<std::string>& keys) {
  size_t n = keys.size();
  // Ten keys give 3 buckets and 13 slots; the minimum of one keeps both divisors non-zero for an
  // empty list.
  size_t buckets = std::max<size_t>(1, (n + 3) / 4);
  size_t slots = std::max<size_t>(1, n + n / 4 + 1);
  std::vector<std::vector<int>> members(buckets);
  for (size_t i = 0; i < n; ++i)
    members[asset_hash(0, keys[i]) % buckets].push_back(static_cast<int>(i));
  std::vector<size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
  BuiltIndex index{std::vector<int>(slots, -1), std::vector<uint32_t>(buckets, 0)};
  std::vector<size_t> taken;
  for (size_t b : order) {
    if (members[b].empty()) continue;
    for (uint32_t seed = 1;; ++seed) {
      taken.clear();
      bool ok = true;
      for (int k : members[b]) {
        size_t s = asset_hash(seed, keys[k]) % slots;
        // `taken` catches two keys of this bucket landing on one slot, since neither is in
        // slot_to_key yet.
        if (index.slot_to_key[s] != -1 || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          ok = false;
          break;
        }
        taken.push_back(s);
      }
      if (!ok) continue;
      for (size_t i = 0; i < taken.size(); ++i) index.slot_to_key[taken[i]] = members[b][i];
      index.displacements[b] = seed;
      break;
    }
  }
  return index;
}

}  // namespace velk::assets
