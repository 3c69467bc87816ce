/*
 * Prints one start-up step to standard error; the first call reads the environment and fixes the
 * answer for the whole run.
 */
#include "framework/start_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace velk::framework {

void trace_start_step(const char* step) {
  static const bool on = std::getenv("VELK_START_TRACE") != nullptr;
  if (!on) return;
  using namespace std::chrono;
  const double ms = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "[velk] start-trace %s %.1f\n", step, ms);
}

}  // namespace velk::framework
