// WebKit draws its own caret in editable text and blinks it at half GTK's
// `gtk-cursor-blink-time`, forever: each blink repaints the window even where the page hides
// that caret under one it draws itself, and where the desktop turns blinking off WebKit
// re-arms its caret timer with no delay at all and spins. The program keeps WebKit's caret
// as GTK's own fields behave: it blinks while the desktop blinks, stops (left as it is) once
// `gtk-cursor-blink-timeout` has passed since the last key or click, and starts again on the
// next one; where the desktop does not blink, it holds still from the start.
#pragma once

#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace velk::framework {

// The desktop's caret settings as they were before the program changed any of them.
struct DesktopCaret {
  bool blink = true;
  int time_ms = 1200;  // a whole blink cycle
  int timeout_s = 10;  // blinking stops this long after the last input
};

// A blink time so long that a caret never toggles: one day (GTK's fields scale it by 2/3,
// which still fits an int).
inline constexpr int kStillCaretTime = 86'400'000;

// What GTK's settings should say for WebKit's caret: nothing (the desktop's own values), or
// blinking on with `time_ms`.
struct WebCaretSettings {
  bool override = false;
  int time_ms = 0;
};

WebCaretSettings plan_web_caret(const DesktopCaret& desktop, bool resting);

// Milliseconds until the caret rests, given the time since the last input; 0 when it is due.
std::int64_t ms_until_rest(const DesktopCaret& desktop, std::int64_t idle_ms);

// Reads the desktop's values and applies the plan. Call once GTK has started, before the web
// context exists.
void follow_desktop_caret();

// The values read at start (defaults before `follow_desktop_caret`).
DesktopCaret desktop_caret();

// Keys in the window and clicks in its web view wake the caret.
void watch_caret_input(GtkWidget* window, GtkWidget* view);

}  // namespace velk::framework
