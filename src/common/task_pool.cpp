#include "common/task_pool.h"

#include <algorithm>

namespace velk::common {

namespace {
// Enough for a burst of page requests; a stalled one ends at its idle time-out.
constexpr unsigned kNetworkThreads = 16;
}  // namespace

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

TaskPool& TaskPool::network() {
  static TaskPool* pool = new TaskPool(kNetworkThreads);
  return *pool;
}

}  // namespace velk::common
