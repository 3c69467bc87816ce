// Placement rules of the main window, as pure functions on plain values.
//
// The GTK side reads what it can from the window and its monitor into a `WindowSnapshot`,
// asks `plan_clamp` what to change, and carries the plan out (move, resize, log lines,
// the `maximized_seen` flag). Nothing here touches a window, a file or a clock, so every rule
// is tested without a display.
//
// Units: every position and size here is in physical pixels (device pixels). Positions and
// sizes are signed 32-bit; arithmetic is done in 64 bits and saturated, so a monitor or
// window that reports absurd numbers cannot overflow. The outer rectangle includes the window
// frame; the inner size is the content area. `to_physical` / `to_logical` convert from and to
// the toolkit's logical (application) pixels.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::placement {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A monitor as the placement rules see it: its work area (the screen minus panels and docks)
// and its scale factor (physical pixels per logical pixel; fractional factors such as 1.25 and
// 1.5 are allowed).
struct WorkArea {
  Rect area;
  double scale = 1.0;
};

// ---------------------------------------------------------------------------------------------
// Constants

// Logical inner sizes: below the minimum a window counts as too small and gets the reset size.
inline constexpr double kMinInnerWidth = 900;
inline constexpr double kMinInnerHeight = 600;
inline constexpr double kResetInnerWidth = 1200;
inline constexpr double kResetInnerHeight = 760;
// A maximized window whose outer size is within this many pixels of the work area is left alone.
inline constexpr int32_t kMaximizedTolerance = 16;
// The page normally reveals the main window itself; this fallback reveals it anyway.
inline constexpr int kRevealFallbackMs = 8000;
// After a reveal the window is fitted again after each of these delays (window managers and
// the restored geometry may still move it right after it is mapped).
inline constexpr std::array<int, 3> kRefitDelaysMs = {250, 1200, 3000};

// ---------------------------------------------------------------------------------------------
// Scale factors

// A logical length in physical pixels: length × scale, rounded to the nearest integer with
// halves away from zero, limited to the signed 32-bit range; a result that is not a number
// (NaN scale) gives 0.
int32_t scaled(double logical_length, double scale);

// Logical ↔ physical conversion of whole rectangles and sizes (same rounding as `scaled`;
// to_logical with a scale that is not a positive finite number leaves the values unchanged).
Rect to_physical(const Rect& logical, double scale);
Rect to_logical(const Rect& physical, double scale);
Size to_physical(const Size& logical, double scale);
Size to_logical(const Size& physical, double scale);

// ---------------------------------------------------------------------------------------------
// Fitting a window into its work area

// What the window and the desktop answered. Every member is optional: an empty one means the
// query failed (or, for the monitors, there is none).
struct WindowSnapshot {
  std::optional<bool> fullscreen;
  std::optional<bool> maximized;
  std::optional<bool> decorated;
  std::optional<Point> outer_position;
  std::optional<Size> outer_size;
  std::optional<Size> inner_size;
  std::optional<WorkArea> current_monitor;  // the monitor the window is on
  std::optional<WorkArea> primary_monitor;  // used when the current one is unknown
};

enum class ClampOutcome {
  fullscreen,        // a fullscreen window is never touched
  no_geometry,       // outer position or outer size unknown: nothing changes
  no_monitor,        // neither the current nor the primary monitor is known: nothing changes
  filling_maximized, // maximized and already filling the work area within the tolerance
  fitted,            // the fit ran; `move_to` / `resize_inner_to` say what to change (maybe nothing)
};

struct ClampPlan {
  ClampOutcome outcome = ClampOutcome::no_geometry;
  // The window answered that it is maximized: set the process flag `maximized_seen`.
  bool saw_maximized = false;
  // Move the window's outer top-left corner here.
  std::optional<Point> move_to;
  // Set the window's inner (content) size to this.
  std::optional<Size> resize_inner_to;
  // The window's inner size was below the minimum and was reset.
  bool too_small = false;
  // Clamp log lines (each ending with "\n") to append when VELK_CLAMP_LOG is present.
  // `log_before` exists once a monitor was found, `log_after` only for a fit.
  std::optional<std::string> log_before;
  std::optional<std::string> log_after;
};

// Decides how to fit a window into the work area of its monitor:
// - a fullscreen window, one whose outer geometry is unknown, or one without a monitor is left
//   alone;
// - a maximized window that fills the work area (within kMaximizedTolerance) is left alone;
// - an inner size below `scaled`(900 x 600) is reset to `scaled`(1200 x 760) plus the frame;
// - the outer size is limited to the work area (at least 1 x 1), and the position is moved so
//   the outer rectangle starts inside the work area and ends at its right/bottom edge at most.
// A window that already lies inside the work area with at least the minimum inner size gets
// an empty plan. When the inner size is unknown the frame counts as 0 and the size is always
// set.
ClampPlan plan_clamp(const WindowSnapshot& window);

// ---------------------------------------------------------------------------------------------
// Clamp log

// The file the clamp log appends to: `velk-clamp.log` in TMPDIR (when set and not empty),
// else in /tmp.
std::string clamp_log_path(std::optional<std::string_view> tmpdir);

// "before pos=(x,y) outer=WxH inner=WxH|? work=(wx,wy)WWxWH max=… decorated=… scale=… tooSmall=…\n"
// `maximized` / `decorated`: a failed query prints false.
std::string clamp_log_before_line(Point position, Size outer, std::optional<Size> inner,
                                  const WorkArea& work, std::optional<bool> maximized,
                                  std::optional<bool> decorated, bool too_small);
// "after  pos=(nx,ny) targetOuter=TWxTH targetInner=IWxIH frame=FWxFH\n"
std::string clamp_log_after_line(Point position, Size target_inner, Size frame);

// A scale factor in the shortest decimal form that reads back to the same number, never in
// exponent form: 1, 1.25, 1.5, 0.1.
std::string format_scale(double scale);

// Appends one line to the clamp log: opened for each line with O_APPEND | O_CREAT |
// O_NOFOLLOW and mode 0600 (a symbolic link planted at the path is refused), then closed.
// Answers false when the line could not be written; callers ignore that.
bool append_clamp_log_line(const std::string& path, std::string_view line);

// ---------------------------------------------------------------------------------------------
// Reveal, activation and the saved maximized state

// What `.window-state.json` says about the main window being maximized.
enum class SavedMaximized { yes, no, none };

// One step the GTK side carries out, in the order given.
enum class RevealStep {
  clamp,            // fit the window (plan_clamp) and apply the plan
  show,
  maximize,
  minimize,
  focus,
  unminimize,
  schedule_refits,  // after each of kRefitDelaysMs: on the main thread, look `main` up and,
                    // when it still exists, fit it again (plan_clamp on a fresh snapshot)
  close_splash,     // close the window `splash` if it exists
};

// The steps of the one reveal per run, for the caller that won the atomic exchange on
// `main_revealed` (the window `main` exists; when it does not, nothing happens and the flag
// stays clear):
// - started with --background: only close the splash (the window stays hidden until an
//   activation);
// - otherwise: clamp, show, clamp, maximize when the saved state says so, minimize
//   (--minimized) or focus, schedule the re-fits, close the splash.
std::vector<RevealStep> reveal_steps(bool start_background, bool start_minimized,
                                     SavedMaximized saved);

// The steps of an activation (tray, summon shortcut, second launch, link, show command). The
// caller sets `main_revealed` first, whatever it was. Without a main window only the splash
// is closed. An activation neither fits the window nor restores a saved maximized state.
std::vector<RevealStep> activation_steps(bool main_exists);

// The splash window closes itself from its own page-load handler once its page finished
// loading while the main window is visible.
bool splash_should_close_on_load(bool load_finished, bool main_exists, bool main_visible);

struct SaveDecision {
  bool save = true;            // ask the window-state store to save all tracked windows
  bool mark_maximized_seen = false;  // set the process flag `maximized_seen`
};

// `save_window_state_now`: `main_maximized` is the window's answer (empty when there is no
// main window or the query failed). The save is skipped only when the saved state says
// maximized, the window answered that it is not maximized, and it was never seen maximized in
// this run (before this call): a saved maximized state survives every save made before the
// window was first found maximized (before the reveal, or a --background start before any
// activation).
SaveDecision decide_window_state_save(SavedMaximized saved, std::optional<bool> main_maximized,
                                      bool maximized_seen);

// ---------------------------------------------------------------------------------------------
// `.window-state.json`

// The saved geometry of one window. Size and position are the window's normal (not maximized,
// not fullscreen) geometry, in physical pixels.
struct SavedWindowState {
  std::optional<Point> position;
  std::optional<Size> size;  // outer size; both sides at least 1
  bool maximized = false;
  bool fullscreen = false;
  friend bool operator==(const SavedWindowState&, const SavedWindowState&) = default;
};

using SavedWindowStates = std::map<std::string, SavedWindowState>;  // by window label

// Labels of windows whose state is never kept: `capture` and `splash`.
bool is_window_state_tracked(std::string_view label);

// Reads the member `maximized` of the object `main`: yes or no when it is a boolean, none for
// text that is not valid JSON, not an object, without a `main` object, or without a boolean
// `maximized`. The caller reads the file; a missing or unreadable file is none too.
SavedMaximized saved_state_maximized(std::string_view file_text);

// Reads every tracked window's saved state for restoring it. Lenient: an entry that is not an
// object is skipped, and a member that is missing or of the wrong type is left out (position
// needs both `x` and `y` in the 32-bit range, size both `width` and `height` from 1 up).
// Text that is not a JSON object gives no entries.
SavedWindowStates parse_window_states(std::string_view file_text);

// The file text to write: the entries of `previous_text` (parsed as above, so entries of
// windows not open now are kept), replaced by `current` label by label, without `capture` and
// `splash`. Each entry holds `width`, `height`, `x`, `y`, `maximized` and `fullscreen`
// (absent size or position members are left out). Ends with a line feed.
std::string serialise_window_states(const SavedWindowStates& current,
                                    std::string_view previous_text = {});

// The file name inside the configuration folder.
inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

}  // namespace velk::placement
