/*
 * Decides in each cycle whether a silent page is reloaded or a stall begins or ends, and
 * separately whether a freeze inside a plugin is noted or recovered. decide_watchdog_cycle records
 * visibility first, then tries the reload, and only then the stall rule; watchdog_log_message
 * words its result. No clock is read here: times arrive in milliseconds, and all memory between
 * cycles is in the state structs the caller passes back.
 */
#include "diagnostics/watchdog.h"

#include <algorithm>

namespace velk::diagnostics {

namespace {

void note_visibility(WatchdogState& state, const WatchdogInputs& in) {
  const bool visible = in.window.visible;
  if (visible && !state.visible_last_cycle) {
    // The very first showing never arms the reload.
    if (state.shown_before) {
      // A new showing starts the settle time and allows one reload again.
      state.visible_since = in.now_ms;
      state.reloaded_this_showing = false;
    }
    state.shown_before = true;
  }
  if (!visible) state.visible_since = 0;
  state.visible_last_cycle = visible;
}

// Shown again at 100000 with the last heartbeat at 90000: at 104000 the silence of 14000 is long
// enough but the settle time is not over; at 105000 the reload is due.
bool reload_due(const WatchdogState& state, const WatchdogInputs& in, uint64_t silence) {
  return in.window.visible && state.visible_since != 0 && silence > kSilenceLimitMs &&
         in.now_ms >= state.visible_since + kShownSettleMs && !state.reloaded_this_showing;
}

}  // namespace

WatchdogDecision decide_watchdog_cycle(WatchdogState& state, const WatchdogInputs& in) {
  note_visibility(state, in);
  // A heartbeat later than `now_ms` counts as no silence; the plain unsigned difference would wrap
  // to a huge one.
  const uint64_t silence =
      in.now_ms > in.last_heartbeat_ms ? in.now_ms - in.last_heartbeat_ms : 0;

  if (reload_due(state, in, silence)) {
    // Set before the folder test, so an unknown data folder also uses up this showing's reload.
    state.reloaded_this_showing = true;
    if (!in.data_dir_known) return {};
    // A reload drops a running stall without an "ended" line. Zeroing `visible_since` below keeps
    // the rule off until the window is hidden and shown again.
    state.stall_start = 0;
    state.visible_since = 0;
    return {WatchdogAction::reload, silence, 0};
  }
  if (!in.diagnostics_enabled || !in.data_dir_known) return {};

  const bool watching = in.window.visible && in.window.focused && !in.window.minimized;
  if (watching && silence > kSilenceLimitMs) {
    // This stall already has its "detected" line.
    if (state.stall_start != 0) return {};
    state.stall_start = in.now_ms;
    return {WatchdogAction::stall_detected, silence, 0};
  }
  if (state.stall_start == 0) return {};
  // Counted from detection, not from the start of the silence, and cut to whole seconds: 12999 ms
  // gives 12. Lost focus or a hidden window ends a stall just as a heartbeat does.
  const uint64_t seconds =
      in.now_ms > state.stall_start ? (in.now_ms - state.stall_start) / 1000 : 0;
  state.stall_start = 0;
  return {WatchdogAction::stall_ended, 0, seconds};
}

std::string watchdog_log_message(const WatchdogDecision& decision, std::string_view context) {
  switch (decision.action) {
    case WatchdogAction::none:
      return {};
    case WatchdogAction::reload:
      return "[ui-freeze] reload after show silent_ms=" + std::to_string(decision.silence_ms);
    case WatchdogAction::stall_ended:
      return "[ui-freeze] ended duration_s=" + std::to_string(decision.stall_seconds);
    case WatchdogAction::stall_detected:
      break;
  }
  std::string message = "[ui-freeze] detected silent_ms=" + std::to_string(decision.silence_ms);
  if (context.empty()) return message;
  message += " context=";
  for (char c : context) message += (c == '\r' || c == '\n') ? ' ' : c;
  return message;
}

std::string reload_failed_message(std::string_view error) {
  return "[ui-freeze] reload failed: " + std::string(error);
}

PluginFreezeAction decide_plugin_freeze(PluginFreezeState& state, uint64_t now_ms,
                                        uint64_t last_heartbeat_ms, uint64_t plugin_since_ms) {
  if (plugin_since_ms == 0) return PluginFreezeAction::none;
  const auto age = [now_ms](uint64_t since) { return now_ms > since ? now_ms - since : 0; };
  // The smaller age counts, so both must pass a limit: 30 s inside the plugin with a heartbeat 9 s
  // ago is a freeze of 9 s, noted but not recovered.
  const uint64_t stuck = std::min(age(plugin_since_ms), age(last_heartbeat_ms));
  if (stuck <= kSilenceLimitMs) return PluginFreezeAction::none;
  // The heartbeat time identifies the freeze, as it stays the same while the page is silent. The
  // note comes first even when 20 s have already passed; recovery then waits for a later call.
  if (state.noted_for_heartbeat != last_heartbeat_ms) {
    state.noted_for_heartbeat = last_heartbeat_ms;
    return PluginFreezeAction::note;
  }
  if (stuck > kPluginRecoverMs && state.recovered_for_heartbeat != last_heartbeat_ms) {
    state.recovered_for_heartbeat = last_heartbeat_ms;
    return PluginFreezeAction::recover;
  }
  return PluginFreezeAction::none;
}

}  // namespace velk::diagnostics
