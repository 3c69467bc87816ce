/*
 * Holds the web pages' caret still once the desktop's blink timeout has passed without input, and
 * lets it blink again on the next key press or click. follow_desktop_caret reads the desktop's
 * values once; after that on_input and a single timer switch `resting`, and apply writes the
 * result to GtkSettings. The shared CaretState has no lock, so all this belongs on the GTK main
 * thread.
 */
#include "framework/caret_rest.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace velk::framework {
namespace {

struct CaretState {
  DesktopCaret desktop;
  bool read = false;
  bool resting = false;
  bool overridden = false;
  std::int64_t last_input_us = 0;
  guint timer = 0;
};

CaretState& state() {
  static CaretState s;
  return s;
}

void apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  WebCaretSettings plan = plan_web_caret(state().desktop, state().resting);
  if (plan.override) {
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", plan.time_ms, nullptr);
    state().overridden = true;
  } else if (state().overridden) {
    // Drops the program's value so the desktop's holds again. Blinking itself needs no reset: this
    // point is reached only when the desktop has it on.
    gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
    state().overridden = false;
  }
}

gboolean on_rest_timer(gpointer);

void schedule_rest() {
  auto& s = state();
  // At most one timer is pending. Input only moves last_input_us, and the timer works out the
  // remainder when it fires.
  if (s.timer || s.resting || !s.desktop.blink) return;
  std::int64_t idle_ms = (g_get_monotonic_time() - s.last_input_us) / 1000;
  std::int64_t wait = ms_until_rest(s.desktop, idle_ms);
  if (wait < 0) return;
  s.timer = g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(std::min<std::int64_t>(wait, G_MAXUINT)),
                               on_rest_timer, nullptr, nullptr);
}

gboolean on_rest_timer(gpointer) {
  auto& s = state();
  s.timer = 0;
  std::int64_t idle_ms = (g_get_monotonic_time() - s.last_input_us) / 1000;
  // With a timeout of 10 s and a key press 4 s ago, 6000 ms remain and the timer is set again.
  if (ms_until_rest(s.desktop, idle_ms) == 0) {
    s.resting = true;
    apply();
  } else {
    schedule_rest();
  }
  return G_SOURCE_REMOVE;
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer) {
  auto& s = state();
  s.last_input_us = g_get_monotonic_time();
  if (s.resting) {
    s.resting = false;
    apply();
  }
  schedule_rest();
  return FALSE;
}

}  // namespace

WebCaretSettings plan_web_caret(const DesktopCaret& desktop, bool resting) {
  if (!desktop.blink || resting) return {true, kStillCaretTime};
  return {};
}

std::int64_t ms_until_rest(const DesktopCaret& desktop, std::int64_t idle_ms) {
  if (!desktop.blink) return -1;
  std::int64_t timeout_ms = static_cast<std::int64_t>(std::max(desktop.timeout_s, 1)) * 1000;
  return std::max<std::int64_t>(timeout_ms - idle_ms, 0);
}

void follow_desktop_caret() {
  auto& s = state();
  GtkSettings* settings = gtk_settings_get_default();
  // A second read could return the values apply has written instead of the desktop's.
  if (!settings || s.read) return;
  gboolean blink = TRUE;
  gint time = 1200, timeout = 10;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time, "gtk-cursor-blink-timeout",
               &timeout, nullptr);
  s.desktop = {blink != FALSE, time, timeout};
  s.read = true;
  s.last_input_us = g_get_monotonic_time();
  apply();
  schedule_rest();
}

DesktopCaret desktop_caret() { return state().desktop; }

void watch_caret_input(GtkWidget* window, GtkWidget* view) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_input), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), nullptr);
}

}  // namespace velk::framework
