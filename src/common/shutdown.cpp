/*
 * Collects hooks under a mutex and runs them newest first. The flag is set and the list taken
 * under one lock, so a hook registered meanwhile either joins the list or runs in its caller.
 */
#include "common/shutdown.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace velk::common {

namespace {

struct Hook {
  std::string name;
  std::function<void()> run;
};

std::mutex hooks_mutex;
std::vector<Hook>& hooks() {
  static auto* list = new std::vector<Hook>();  // outlives every static that registers
  return *list;
}
std::atomic<bool> started{false};

}  // namespace

void on_shutdown(std::string name, std::function<void()> hook) {
  {
    std::lock_guard lock(hooks_mutex);
    if (!started.load()) {
      hooks().push_back({std::move(name), std::move(hook)});
      return;
    }
  }
  hook();
}

void run_shutdown_hooks() {
  std::vector<Hook> taken;
  {
    std::lock_guard lock(hooks_mutex);
    if (started.exchange(true)) return;
    taken.swap(hooks());
  }
  // Runs without the lock, so a hook may itself call on_shutdown.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) it->run();
}

bool shutting_down() { return started.load(); }

}  // namespace velk::common
