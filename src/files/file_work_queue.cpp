// File work of the read and write commands, kept in order per path on the blocking pool.
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "common/task_pool.h"
#include "files/file_commands.h"

namespace velk::files {

namespace {

struct Queues {
  std::mutex mutex;
  // The jobs of each path that has work: the first is running, the others wait for it.
  std::unordered_map<std::string, std::deque<std::function<void()>>> by_path;
#ifdef VELK_TEST_HOOKS
  std::unordered_map<std::string, uint64_t> posted;  // jobs ever posted, per path
#endif
};

Queues& queues() {
  static Queues q;
  return q;
}

// Runs the jobs of one path until none is left.
void drain(const std::string& path) {
  Queues& q = queues();
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(q.mutex);
      job = std::move(q.by_path[path].front());
    }
    job();
    std::lock_guard lock(q.mutex);
    auto it = q.by_path.find(path);
    it->second.pop_front();
    if (it->second.empty()) {
      q.by_path.erase(it);
      return;
    }
  }
}

}  // namespace

void post_file_work(const std::string& path, std::function<void()> job) {
  Queues& q = queues();
  {
    std::lock_guard lock(q.mutex);
    auto& jobs = q.by_path[path];
    jobs.push_back(std::move(job));
#ifdef VELK_TEST_HOOKS
    ++q.posted[path];
#endif
    if (jobs.size() > 1) return;  // the running job's thread takes it on
  }
  velk::common::TaskPool::blocking().post([path] { drain(path); });
}

uint64_t file_work_posted(const std::string& path) {
#ifdef VELK_TEST_HOOKS
  Queues& q = queues();
  std::lock_guard lock(q.mutex);
  auto it = q.posted.find(path);
  return it == q.posted.end() ? 0 : it->second;
#else
  (void)path;
  return 0;
#endif
}

}  // namespace velk::files
