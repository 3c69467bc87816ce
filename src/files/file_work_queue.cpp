// File work of the read and write commands, kept in order per path on the blocking pool.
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
    if (jobs.size() > 1) return;  // the running job's thread takes it on
  }
  velk::common::TaskPool::blocking().post([path] { drain(path); });
}

}  // namespace velk::files
