// The lanes of outside requests: bounds per key and in all, and lanes that never wait for
// each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/task_pool.h"

namespace {

using velk::common::LanePool;
using velk::common::NetworkLane;

// Tasks that hold their thread until the gate opens, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  std::map<std::string, int> running, peak;
  int total = 0, total_peak = 0, finished = 0;

  std::function<void()> task(std::string key) {
    return [this, key] {
      std::unique_lock lock(mutex);
      peak[key] = std::max(peak[key], ++running[key]);
      total_peak = std::max(total_peak, ++total);
      changed.notify_all();
      changed.wait(lock, [this] { return open; });
      --running[key];
      --total;
      ++finished;
      changed.notify_all();
    };
  }
  // Waits (at most a generous while) until `ready` holds.
  template <typename Ready>
  bool wait(Ready ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return ready(); });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(LanePool, BoundsTasksPerKeyAndInAllAndRunsOtherKeysMeanwhile) {
  LanePool pool(4, 2);
  Gate gate;
  for (int i = 0; i < 6; ++i) pool.post("a", gate.task("a"));
  pool.post("b", gate.task("b"));
  pool.post("b", gate.task("b"));
  pool.post("c", gate.task("c"));
  // Two of "a" and both of "b" run although four of "a" wait; "c" finds no thread.
  ASSERT_TRUE(gate.wait([&] { return gate.running["a"] == 2 && gate.running["b"] == 2; }));
  EXPECT_EQ(gate.running["c"], 0);
  gate.release();
  ASSERT_TRUE(gate.wait([&] { return gate.finished == 9; }));
  EXPECT_EQ(gate.peak["a"], 2);
  EXPECT_EQ(gate.total_peak, 4);
}

TEST(LanePool, AClosedPoolDropsWhatWaitsAndTakesNothingNew) {
  LanePool pool(1, 1);
  Gate gate;
  pool.post("a", gate.task("a"));
  ASSERT_TRUE(gate.wait([&] { return gate.running["a"] == 1; }));
  auto token = std::make_shared<int>(0);
  pool.post("a", [token] { ++*token; });  // waits behind the first
  pool.close();
  EXPECT_EQ(token.use_count(), 1) << "the waiting task was kept";
  pool.post("b", [token] { ++*token; });
  EXPECT_EQ(token.use_count(), 1) << "a task was taken after closing";
  gate.release();
  ASSERT_TRUE(gate.wait([&] { return gate.finished == 1; }));
  EXPECT_EQ(*token, 0);
}

// Plugins that hold every thread they may have (many requests each, to servers that never
// answer) leave the image, account and update lanes, and other plugins, free.
TEST(NetworkLanes, StalledPluginRequestsHoldOnlyTheirOwnThreads) {
  Gate stalled;
  for (int plugin = 0; plugin < 5; ++plugin)
    for (int i = 0; i < 20; ++i)
      velk::common::network_lane(NetworkLane::Plugin).post("p" + std::to_string(plugin), stalled.task("p" + std::to_string(plugin)));
  ASSERT_TRUE(stalled.wait([&] { return stalled.total == 8; }));
  Gate others;
  others.open = true;
  for (auto lane : {NetworkLane::Image, NetworkLane::Account, NetworkLane::Update, NetworkLane::Page})
    velk::common::network_lane(lane).post("", others.task("other"));
  ASSERT_TRUE(others.wait([&] { return others.finished == 4; }));
  {
    std::lock_guard lock(stalled.mutex);
    EXPECT_EQ(stalled.total_peak, 8);
    EXPECT_EQ(stalled.finished, 0);
  }
  stalled.release();
  ASSERT_TRUE(stalled.wait([&] { return stalled.finished == 100; }));
  for (const auto& [plugin, peak] : stalled.peak) EXPECT_LE(peak, 4) << plugin;
}

}  // namespace
