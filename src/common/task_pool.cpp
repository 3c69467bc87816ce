#include "common/task_pool.h"

#include <algorithm>

namespace velk::common {

TaskPool::TaskPool(unsigned threads) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskPool::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

TaskPool& TaskPool::shared() {
  static TaskPool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool;
}

TaskPool& TaskPool::blocking() {
  static TaskPool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

LanePool::LanePool(unsigned threads, unsigned per_key) : max_threads_(std::max(1u, threads)), per_key_(std::max(1u, per_key)) {}

void LanePool::post(std::string key, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  waiting_.push_back({std::move(key), std::move(task)});
  // The waiting tasks that may run now; a woken thread still counts as idle until it takes
  // one, so more runnable tasks than idle threads means starting threads.
  unsigned runnable = 0;
  std::map<std::string, unsigned> taken;
  for (const auto& w : waiting_) {
    auto it = running_.find(w.key);
    unsigned& count = taken[w.key];
    if ((it == running_.end() ? 0 : it->second) + count < per_key_) {
      ++count;
      ++runnable;
    }
  }
  for (unsigned have = idle_; have < runnable && threads_ < max_threads_; ++have) {
    ++threads_;
    std::thread([this] { work(); }).detach();
  }
  wake_.notify_all();
}

LanePool::~LanePool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  waiting_.clear();
  wake_.notify_all();
  wake_.wait(lock, [this] { return threads_ == 0; });
}

void LanePool::close() {
  std::deque<Waiting> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(waiting_);
}

void LanePool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = std::find_if(waiting_.begin(), waiting_.end(), [this](const Waiting& w) {
      auto it = running_.find(w.key);
      return it == running_.end() || it->second < per_key_;
    });
    if (next == waiting_.end() || stopping_) {
      if (stopping_) {
        --threads_;
        wake_.notify_all();
        return;
      }
      ++idle_;
      wake_.wait(lock);
      --idle_;
      continue;
    }
    Waiting item = std::move(*next);
    waiting_.erase(next);
    ++running_[item.key];
    lock.unlock();
    item.task();
    item.task = nullptr;  // its captures go before the lock is taken again
    lock.lock();
    if (--running_[item.key] == 0) running_.erase(item.key);
    // A task of the same key may run now.
    wake_.notify_all();
  }
}

namespace {

struct LaneSize {
  unsigned threads, per_key;
};

// A page burst (an index, its icons) keeps a browser's six connections per origin; a plugin
// cannot take more than four threads, nor all plugins together more than eight; images of
// one host four of eight; sign-in and updates keep theirs whatever the others do.
constexpr LaneSize kLaneSizes[] = {{12, 6}, {8, 4}, {8, 4}, {4, 4}, {2, 2}};

LanePool* make_lane(NetworkLane lane) {
  const LaneSize& size = kLaneSizes[static_cast<size_t>(lane)];
  return new LanePool(size.threads, size.per_key);
}

}  // namespace

LanePool& network_lane(NetworkLane lane) {
  static LanePool* lanes[] = {make_lane(NetworkLane::Page), make_lane(NetworkLane::Plugin),
                              make_lane(NetworkLane::Image), make_lane(NetworkLane::Account),
                              make_lane(NetworkLane::Update)};
  return *lanes[static_cast<size_t>(lane)];
}

void close_network_lanes() {
  for (auto lane : {NetworkLane::Page, NetworkLane::Plugin, NetworkLane::Image, NetworkLane::Account, NetworkLane::Update})
    network_lane(lane).close();
}

}  // namespace velk::common
