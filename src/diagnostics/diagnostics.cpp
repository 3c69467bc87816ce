/*
 * Tracks whether the page still answers and acts when it falls silent. The page's heartbeats and
 * plugin reports leave times here, and a detached thread compares them with the clock, first for a
 * freeze inside plugin code, then for a general stall. The decide_ functions choose the action;
 * this code gathers their inputs, writes the log entries and calls the reload or recover callback.
 * The switch and the last heartbeat are atomics, while the context, the watchdog state and the
 * plugin state each have their own mutex.
 */
#include "diagnostics/diagnostics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "common/time.h"
#include "diagnostics/crash_report.h"
#include "common/paths.h"
#include "diagnostics/log_file.h"

namespace velk::diagnostics {

Diagnostics::Diagnostics(WallClock clock) : clock_(std::move(clock)) {}

uint64_t Diagnostics::now() const { return clock_ ? clock_() : common::now_unix_ms(); }

void Diagnostics::set_enabled(bool enabled) {
  enabled_.store(enabled);
  // Switching on leaves the stall state and the last heartbeat as they are.
  if (enabled) return;
  {
    std::lock_guard lock(watchdog_mutex_);
    watchdog_.stall_start = 0;
  }
  last_heartbeat_ms_.store(now());
}

void Diagnostics::heartbeat(std::optional<std::string_view> context) {
  if (context) {
    std::string cut = take_chars(*context, kHeartbeatContextMaxChars);
    std::lock_guard lock(context_mutex_);
    context_ = std::move(cut);
  }
  last_heartbeat_ms_.store(now());
}

std::string Diagnostics::heartbeat_context() const {
  std::lock_guard lock(context_mutex_);
  return context_;
}

bool Diagnostics::install_crash_report_hook(std::string_view version) {
  auto folder = common::app_data_dir();
  if (!folder) return false;
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  // A folder that could not be created does not stop the installation, because the hook only keeps
  // the path. It also keeps a reference to enabled_, so this object must not be destroyed while
  // the process runs.
  return velk::diagnostics::install_crash_report_hook(*folder / kCrashLogName, enabled_, version);
}

void Diagnostics::start_ui_freeze_watchdog(WindowProbe probe, PageReloader reload,
                                           PageRecoverer recover) {
  // Without this a first cycle with no heartbeat yet would measure the silence from 0, that is
  // from 1970.
  last_heartbeat_ms_.store(now());
  try {
    std::thread([this, probe = std::move(probe), reload = std::move(reload),
                 recover = std::move(recover)] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWatchdogIntervalMs));
        run_watchdog_cycle(probe, reload, recover);
      }
    }).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}

void Diagnostics::run_watchdog_cycle(const WindowProbe& probe, const PageReloader& reload,
                                     const PageRecoverer& recover) {
  // A page stuck in plugin code is caught whatever the window and the diagnostics switch say.
  if (auto folder = common::app_data_dir())
    check_plugin_freeze(*folder, recover);
  else
    check_plugin_freeze(std::nullopt, recover);
  const std::optional<WindowObservation> window = probe ? probe() : std::nullopt;
  if (!window) return;
  WatchdogInputs inputs;
  inputs.now_ms = now();
  inputs.window = *window;
  // Loaded after the plugin check: a recovery there has just moved this time forward, so the same
  // cycle does not count the old silence again.
  inputs.last_heartbeat_ms = last_heartbeat_ms_.load();
  inputs.diagnostics_enabled = enabled_.load();
  const auto folder = common::app_data_dir();
  inputs.data_dir_known = folder.has_value();

  WatchdogDecision decision;
  {
    std::lock_guard lock(watchdog_mutex_);
    decision = decide_watchdog_cycle(watchdog_, inputs);
  }
  if (decision.action == WatchdogAction::none) return;

  // Every action other than none needs a folder, which is why data_dir_known is among the inputs
  // of the decision.
  const auto perf_log = *folder / kPerfLogName;
  const uint64_t seconds = inputs.now_ms / 1000;
  const std::string context =
      decision.action == WatchdogAction::stall_detected ? heartbeat_context() : std::string();
  append_log_entry(perf_log, seconds, watchdog_log_message(decision, context));
  if (decision.action != WatchdogAction::reload) return;

  // Restarts the silence so that the reloading page gets time to answer. Stored before reload(),
  // so a heartbeat arriving during the call is not overwritten with an older time.
  last_heartbeat_ms_.store(inputs.now_ms);
  auto sent = reload ? reload() : common::Result<void>(std::unexpected("no page to reload"));
  if (!sent) append_log_entry(perf_log, seconds, reload_failed_message(sent.error()));
}

void Diagnostics::plugin_activity(std::string_view id) {
  std::lock_guard lock(plugin_mutex_);
  // Made valid UTF-8 first, because dump() throws on invalid bytes when the id is written to the
  // marker.
  plugin_id_ = take_chars(to_valid_utf8(id), 200);
  plugin_since_ = plugin_id_.empty() ? 0 : now();
}

std::string Diagnostics::running_plugin() const {
  std::lock_guard lock(plugin_mutex_);
  return plugin_id_;
}

void Diagnostics::check_plugin_freeze(const std::optional<std::filesystem::path>& folder,
                                      const PageRecoverer& recover) {
  const uint64_t at = now();
  PluginFreezeAction action;
  std::string id;
  {
    std::lock_guard lock(plugin_mutex_);
    action = decide_plugin_freeze(plugin_freeze_, at, last_heartbeat_ms_.load(), plugin_since_);
    // Copied under the same lock as the decision, so the marker names the plugin that was judged.
    id = plugin_id_;
  }
  if (action == PluginFreezeAction::none) return;
  if (action == PluginFreezeAction::note) {
    if (!folder) return;
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
    const nlohmann::json marker{{"pluginId", id}, {"at", at}};
    std::ofstream(*folder / kPluginFreezeName, std::ios::binary | std::ios::trunc)
        << marker.dump() << "\n";
    // dump() quotes and escapes the id, so a line break inside it cannot split the log entry: a"b
    // is logged as plugin="a\"b".
    append_log_entry(*folder / kPerfLogName, at / 1000,
                     "[ui-freeze] inside plugin code plugin=" + marker["pluginId"].dump());
    return;
  }
  // Still stuck: the page's process is ended and the page loads again, and comes up with
  // community plugins off.
  {
    std::lock_guard lock(plugin_mutex_);
    plugin_id_.clear();
    plugin_since_ = 0;
  }
  last_heartbeat_ms_.store(at);
  auto sent = recover ? recover() : common::Result<void>(std::unexpected("no page to recover"));
  if (!sent && folder)
    append_log_entry(*folder / kPerfLogName, at / 1000, reload_failed_message(sent.error()));
}

nlohmann::json take_plugin_freeze(const std::filesystem::path& folder) {
  const auto path = folder / kPluginFreezeName;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return nullptr;
  const std::string text = read_utf8_file_or_empty(path);
  // Removed before parsing, so a damaged marker is not met again at the next call. The parse does
  // not throw; bad text gives a discarded value, which fails is_object() and ends as null.
  std::filesystem::remove(path, error);
  auto marker = nlohmann::json::parse(text, nullptr, false);
  if (!marker.is_object() || !marker.contains("pluginId") || !marker["pluginId"].is_string())
    return nullptr;
  return nlohmann::json{{"pluginId", marker["pluginId"]},
                        {"at", marker.value("at", nlohmann::json(0))}};
}

}  // namespace velk::diagnostics
