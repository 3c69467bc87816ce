// The UI-freeze watchdog's decision for one cycle, as a pure function of the times and the
// main window's state, so every rule can be tested without a window.
//
// Two rules. Reload: when the main window has been shown again (not its first showing) and
// its page has been silent for more than 8 s while at least 5 s have passed since that
// showing, the page is reloaded once per showing, whatever the diagnostics switch says.
// Stall log (diagnostics enabled only): while the window is visible, focused and not
// minimised and the page is silent for more than 8 s, one "detected" line starts a stall;
// the first cycle that no longer sees one writes one "ended" line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::diagnostics {

inline constexpr uint64_t kWatchdogIntervalMs = 5000;
inline constexpr uint64_t kSilenceLimitMs = 8000;
inline constexpr uint64_t kShownSettleMs = 5000;

// What the watchdog remembers between cycles.
struct WatchdogState {
  bool visible_last_cycle = false;
  bool shown_before = false;      // set at the first hidden-to-visible change
  uint64_t visible_since = 0;     // when shown again; 0 while hidden, after a reload, at first
  bool reloaded_this_showing = false;
  uint64_t stall_start = 0;       // start of the stall being logged; 0 when none
};

// The main window as one cycle sees it; a failed query counts as false.
struct WindowObservation {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
};

struct WatchdogInputs {
  uint64_t now_ms = 0;
  uint64_t last_heartbeat_ms = 0;
  bool diagnostics_enabled = true;
  bool data_dir_known = true;
  WindowObservation window;
};

enum class WatchdogAction { none, reload, stall_detected, stall_ended };

struct WatchdogDecision {
  WatchdogAction action = WatchdogAction::none;
  uint64_t silence_ms = 0;       // for reload and stall_detected
  uint64_t stall_seconds = 0;    // for stall_ended
};

// Runs the rules for one cycle, updating `state`. The caller performs the action: on reload it
// also moves the last heartbeat to now.
WatchdogDecision decide_watchdog_cycle(WatchdogState& state, const WatchdogInputs& in);

// The perf.log message of a decision ("" for none). The context is the page's last reported
// one; CR and LF in it become spaces.
std::string watchdog_log_message(const WatchdogDecision& decision, std::string_view context);

std::string reload_failed_message(std::string_view error);

// A freeze inside plugin code. The page says when its thread enters and leaves a plugin's
// code; when it has been inside one plugin for more than 8 s and has sent no heartbeat for
// as long, the freeze is noted once (the next start comes up with community plugins off and
// names the plugin), and when it goes on for more than 20 s the page is recovered once (its
// process ended and the page loaded again). A heartbeat after the freeze starts afresh.
inline constexpr uint64_t kPluginRecoverMs = 20000;

struct PluginFreezeState {
  uint64_t noted_for_heartbeat = 0;      // the heartbeat time of the freeze already noted
  uint64_t recovered_for_heartbeat = 0;  // ... and of the one already recovered
};

enum class PluginFreezeAction { none, note, recover };

// `plugin_since` is when the page entered the plugin code it is still inside, 0 when idle.
PluginFreezeAction decide_plugin_freeze(PluginFreezeState& state, uint64_t now_ms,
                                        uint64_t last_heartbeat_ms, uint64_t plugin_since_ms);

}  // namespace velk::diagnostics
