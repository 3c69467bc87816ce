// The shell's flags: single atomic words, no locks.
#pragma once

#include <atomic>
#include <cstdint>

namespace velk::shell {

struct ShellFlags {
  std::atomic<int64_t> process_start_ms{0};
  std::atomic<bool> start_background{false};
  std::atomic<bool> start_minimized{false};
  std::atomic<bool> safe_mode{false};
  std::atomic<int64_t> last_heartbeat_ms{0};
  std::atomic<bool> main_revealed{false};
};

ShellFlags& flags();

// Shows the main window once: the first caller wins, later calls do nothing.
void reveal_main_window_once();

}  // namespace velk::shell
