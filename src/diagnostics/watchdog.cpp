#include "diagnostics/watchdog.h"

namespace velk::diagnostics {

namespace {

void note_visibility(WatchdogState& state, const WatchdogInputs& in) {
  const bool visible = in.window.visible;
  if (visible && !state.visible_last_cycle) {
    // The very first showing never arms the reload.
    if (state.shown_before) {
      state.visible_since = in.now_ms;
      state.reloaded_this_showing = false;
    }
    state.shown_before = true;
  }
  if (!visible) state.visible_since = 0;
  state.visible_last_cycle = visible;
}

bool reload_due(const WatchdogState& state, const WatchdogInputs& in, uint64_t silence) {
  return in.window.visible && state.visible_since != 0 && silence > kSilenceLimitMs &&
         in.now_ms >= state.visible_since + kShownSettleMs && !state.reloaded_this_showing;
}

}  // namespace

WatchdogDecision decide_watchdog_cycle(WatchdogState& state, const WatchdogInputs& in) {
  note_visibility(state, in);
  const uint64_t silence =
      in.now_ms > in.last_heartbeat_ms ? in.now_ms - in.last_heartbeat_ms : 0;

  if (reload_due(state, in, silence)) {
    state.reloaded_this_showing = true;
    if (!in.data_dir_known) return {};
    state.stall_start = 0;
    state.visible_since = 0;
    return {WatchdogAction::reload, silence, 0};
  }
  if (!in.diagnostics_enabled || !in.data_dir_known) return {};

  const bool watching = in.window.visible && in.window.focused && !in.window.minimized;
  if (watching && silence > kSilenceLimitMs) {
    if (state.stall_start != 0) return {};
    state.stall_start = in.now_ms;
    return {WatchdogAction::stall_detected, silence, 0};
  }
  if (state.stall_start == 0) return {};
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

}  // namespace velk::diagnostics
