/*
 * Reads the wall clock as Unix milliseconds and keeps one process-wide start stamp in an atomic,
 * so a thread may read it while another records it.
 */
#include "common/time.h"

#include <atomic>
#include <chrono>

namespace velk::common {

namespace {
std::atomic<uint64_t> g_process_start_ms{0};
}  // namespace

uint64_t now_unix_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

uint64_t record_process_start_ms() {
  const uint64_t now = now_unix_ms();
  // Relaxed order is enough because the stamp stands alone and publishes no other data.
  g_process_start_ms.store(now, std::memory_order_relaxed);
  return now;
}

uint64_t process_start_ms() { return g_process_start_ms.load(std::memory_order_relaxed); }

}  // namespace velk::common
