// A fixed pool of worker threads for asynchronous commands and other background work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velk::common {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);
  // Drops the tasks still waiting and takes no new ones; running tasks finish on their own.
  void close();

  // The shared pool for asynchronous commands.
  static TaskPool& shared();
  // The pool for long file work (listing, reading many files, scans).
  static TaskPool& blocking();
  // The pool for network requests, apart from the others so that stalled servers can never
  // hold up file and scan work. Never torn down: a request still resolving a name at exit
  // must not keep the process waiting.
  static TaskPool& network();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  bool closed_ = false;
};

}  // namespace velk::common
