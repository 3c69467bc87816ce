// Work that has to stop before the process tears down (requests in flight, running scans,
// files to save once) registers a hook here. The application runs the hooks once, on the
// main thread, after its event loop has ended and before anything is destroyed.
#pragma once

#include <functional>
#include <string>

namespace velk::common {

// Hooks run in the reverse order of registration (later subsystems stop first). A hook
// registered after shutdown began runs at once.
void on_shutdown(std::string name, std::function<void()> hook);

// Runs every hook once; calls after the first do nothing.
void run_shutdown_hooks();

bool shutting_down();

}  // namespace velk::common
