// A fixed pool of worker threads for asynchronous commands and other background work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  bool closed_ = false;
};

// Runs at most `threads` tasks at once, and at most `per_key` of them with the same key (a
// plugin, an origin); the others wait in the order they came. Threads start as they are
// needed and stay.
class LanePool {
 public:
  LanePool(unsigned threads, unsigned per_key);
  // Drops what waits and waits for the running tasks (the program's lanes are never destroyed).
  ~LanePool();
  LanePool(const LanePool&) = delete;
  LanePool& operator=(const LanePool&) = delete;

  void post(std::string key, std::function<void()> task);
  // Drops the tasks still waiting and takes no new ones; running tasks finish on their own.
  void close();

 private:
  struct Waiting {
    std::string key;
    std::function<void()> task;
  };
  void work();

  const unsigned max_threads_, per_key_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::map<std::string, unsigned> running_;  // tasks running per key
  unsigned threads_ = 0, idle_ = 0;
  bool closed_ = false, stopping_ = false;
};

// Outside requests run on lanes of their own purpose, so that servers that never answer
// (or answer a byte at a time) hold only the threads of their own kind: the page's requests
// (per origin), plugin requests (per plugin), remote images (per host), account sign-in and
// updates. The lanes are never torn down: a request still resolving a name at exit must not
// keep the process waiting.
enum class NetworkLane { Page, Plugin, Image, Account, Update };
LanePool& network_lane(NetworkLane lane);
// Quitting: every lane drops its waiting requests.
void close_network_lanes();

}  // namespace velk::common
