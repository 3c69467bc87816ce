// The shell's state: start flags (single atomic words) and the state objects that
// commands receive, each behind its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "workspace_scan/workspace_scan.h"

namespace velk::shell {

// A value waiting to be taken once (a pending path or link, a capture source).
class PendingSlot {
 public:
  void store(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  std::optional<std::string> peek() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

struct ShortcutBindings {
  std::mutex mutex;
  std::optional<std::string> capture;
  std::optional<std::string> summon;
};

struct ShellState {
  ShellState();

  std::atomic<bool> start_background{false};
  std::atomic<bool> start_minimized{false};
  std::atomic<bool> main_revealed{false};
  std::atomic<bool> quitting{false};

  ShortcutBindings shortcut_bindings;
  PendingSlot pending_path;
  PendingSlot pending_uri;
  PendingSlot capture_source;
  diagnostics::Diagnostics diagnostics;
  workspace_scan::WorkspaceWatchers workspace_watchers;

  std::vector<std::string> process_args;  // the program path first
};

ShellState& shell_state();

// Shows the main window once: the first caller wins, later calls do nothing.
void reveal_main_window_once();

// Emits `velk:menu` with the item id to every window.
void on_menu_event(const std::string& id);

}  // namespace velk::shell
