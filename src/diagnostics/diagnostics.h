// The process-wide diagnostics state: the switch, the page's heartbeat, the UI-freeze
// watchdog and the crash-report hook. One instance lives for the whole process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/command_args.h"
#include "diagnostics/watchdog.h"

namespace velk::diagnostics {

inline constexpr size_t kHeartbeatContextMaxChars = 1800;

// Looks at the main window from the watchdog thread (the caller hops to the main thread);
// nullopt when there is no main window.
using WindowProbe = std::function<std::optional<WindowObservation>()>;
// Asks for the main window's page to be reloaded; an error text when the request could not
// be sent.
using PageReloader = std::function<common::Result<void>()>;
using WallClock = std::function<uint64_t()>;
// Ends the main window's page process and loads the page again; an error text when the
// request could not be sent.
using PageRecoverer = std::function<common::Result<void>()>;

// The file in the data folder that names the plugin the page froze in.
inline constexpr const char* kPluginFreezeName = "plugin-freeze.json";

class Diagnostics {
 public:
  // `clock` answers milliseconds since 1970 (tests pass their own).
  explicit Diagnostics(WallClock clock = nullptr);
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  bool enabled() const { return enabled_.load(); }
  // Switching off also ends a logged stall without a line and restarts the silence.
  void set_enabled(bool enabled);

  // Stores the first 1800 characters of a given context (none keeps the stored one) and
  // marks the page as alive now.
  void heartbeat(std::optional<std::string_view> context);
  uint64_t last_heartbeat_ms() const { return last_heartbeat_ms_.load(); }
  std::string heartbeat_context() const;

  // Resolves and creates the data folder and installs the crash-report hook for crash.log in
  // it, with the program version its reports carry; false when the folder cannot be
  // determined (start-up goes on without the hook).
  bool install_crash_report_hook(std::string_view version = {});

  // Marks the page alive and starts the watchdog on a detached thread that checks every 5 s
  // for the life of the process. Ends the process when the thread cannot be started.
  void start_ui_freeze_watchdog(WindowProbe probe, PageReloader reload,
                                PageRecoverer recover = nullptr);

  // One watchdog check (what the thread runs after each 5 s sleep).
  void run_watchdog_cycle(const WindowProbe& probe, const PageReloader& reload,
                          const PageRecoverer& recover = nullptr);

  // The page's thread entered the code of plugin `id` ("" when it left plugin code, or when
  // the page is loaded anew).
  void plugin_activity(std::string_view id);
  std::string running_plugin() const;

  // The plugin check of one watchdog cycle: notes a freeze inside plugin code in
  // `folder`/plugin-freeze.json and asks for the page to be recovered when it goes on.
  void check_plugin_freeze(const std::optional<std::filesystem::path>& folder,
                           const PageRecoverer& recover);

 private:
  uint64_t now() const;

  WallClock clock_;
  std::atomic<bool> enabled_{true};
  std::atomic<uint64_t> last_heartbeat_ms_{0};
  mutable std::mutex context_mutex_;
  std::string context_;
  std::mutex watchdog_mutex_;  // the watchdog's flags and times; never held across a callback
  WatchdogState watchdog_;
  mutable std::mutex plugin_mutex_;  // the running plugin and the freeze flags
  std::string plugin_id_;
  uint64_t plugin_since_ = 0;
  PluginFreezeState plugin_freeze_;
};

// Reads and removes plugin-freeze.json in `folder`: {"pluginId", "at"}, or null when there is
// none or it cannot be read.
nlohmann::json take_plugin_freeze(const std::filesystem::path& folder);

}  // namespace velk::diagnostics
