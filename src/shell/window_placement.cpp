/*
 * Shows, fits, hides and closes the main window, and carries the size and position of tracked
 * windows from one run to the next. The velk::placement functions decide and this code carries out
 * their plans: they work in physical pixels, so values are converted on the way from and to GTK,
 * which counts in logical units. Reveal and activation share the `main_revealed` flag, so a reveal
 * that comes after an activation does nothing. The close state is atomic because a detached
 * watchdog thread reads it outside the main loop.
 */
#include "shell/window_placement.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/paths.h"
#include "common/time.h"
#include "files/atomic_write.h"
#include "files/file_io.h"
#include "framework/framework.h"
#include "framework/start_trace.h"
#include "placement/window_geometry.h"
#include "shell/shell_state.h"
#include "shell/splash.h"

namespace velk::shell {

namespace {

using framework::Application;
using namespace velk::placement;

// The watchdog sleeps for the first value after a permitted close, then looks once; a hold as old
// as the second no longer stops it.
constexpr auto kCloseWatchdogDelay = std::chrono::milliseconds(1500);
constexpr uint64_t kCloseHoldLimitMs = 10000;

// Set once a clamp or a save has met a maximized window and not cleared here; the save decision
// takes it into account.
std::atomic<bool> maximized_seen{false};
std::atomic<bool> background_mode{false};
// True while a watchdog sleeps, so repeated close requests in that time start no second thread.
std::atomic<bool> close_pending{false};
std::atomic<bool> close_held{false};
// Unix milliseconds at which the hold began; 0 means there is none.
std::atomic<uint64_t> close_held_at{0};

std::optional<WorkArea> work_area_of(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  WorkArea work;
  work.scale = scale;
  work.area = to_physical(Rect{area.x, area.y, area.width, area.height}, scale);
  return work;
}

// Reads GTK's view of the window in one go. The inner size comes from GTK and the outer rectangle
// from the window manager's frame, so the two differ by the decorations.
WindowSnapshot snapshot(GtkWindow* window) {
  WindowSnapshot s;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  s.maximized = gtk_window_is_maximized(window);
  s.decorated = gtk_window_get_decorated(window);
  // There is no GdkWindow before the widget is realized; such a window counts as not fullscreen.
  s.fullscreen = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
  int iw = 0, ih = 0;
  gtk_window_get_size(window, &iw, &ih);
  s.inner_size = to_physical(Size{iw, ih}, scale);
  if (gdk && gtk_widget_get_visible(GTK_WIDGET(window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    Rect outer = to_physical(Rect{frame.x, frame.y, frame.width, frame.height}, scale);
    s.outer_position = Point{outer.x, outer.y};
    s.outer_size = Size{outer.width, outer.height};
    s.current_monitor = work_area_of(gdk_display_get_monitor_at_window(display, gdk));
  } else {
    // A hidden window has no frame yet: its outer rectangle is what it asked for.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    Rect outer = to_physical(Rect{x, y, iw, ih}, scale);
    s.outer_position = Point{outer.x, outer.y};
    s.outer_size = Size{outer.width, outer.height};
  }
  s.primary_monitor = work_area_of(gdk_display_get_primary_monitor(display));
  // Some display servers name no primary monitor; the first one stands in.
  if (!s.primary_monitor) s.primary_monitor = work_area_of(gdk_display_get_monitor(display, 0));
  return s;
}

// The variable only has to exist: even an empty value turns the log on.
std::optional<std::string> clamp_log_file() {
  if (std::getenv("VELK_CLAMP_LOG") == nullptr) return std::nullopt;
  const char* tmp = std::getenv("TMPDIR");
  return clamp_log_path(tmp ? std::optional<std::string_view>(tmp) : std::nullopt);
}

std::filesystem::path window_state_file() {
  return common::app_config_dir().value_or("/tmp/com.velk.editor") / kWindowStateFileName;
}

SavedMaximized saved_maximized() { return saved_state_maximized(read_window_state_text(window_state_file())); }

// Carries out the steps strictly in the order given; which steps and what order is the business of
// the functions that build the list.
void run_steps(GtkWindow* main, const std::vector<RevealStep>& steps) {
  for (RevealStep step : steps) {
    switch (step) {
      case RevealStep::clamp: clamp_main_window(main); break;
      case RevealStep::show: gtk_widget_show(GTK_WIDGET(main)); break;
      case RevealStep::maximize: gtk_window_maximize(main); break;
      case RevealStep::minimize: gtk_window_iconify(main); break;
      case RevealStep::focus: gtk_window_present(main); break;
      case RevealStep::unminimize: gtk_window_deiconify(main); break;
      case RevealStep::close_splash: close_splash(); break;
      case RevealStep::schedule_refits:
        for (int ms : kRefitDelaysMs) {
          // The timer looks the window up again instead of keeping the pointer, since the window
          // may be destroyed before the delay is over. Each timer fires once.
          g_timeout_add(static_cast<guint>(ms), [](gpointer) -> gboolean {
            if (GtkWindow* w = Application::instance().window("main")) clamp_main_window(w);
            return G_SOURCE_REMOVE;
          }, nullptr);
        }
        break;
    }
  }
}

}  // namespace

std::string read_window_state_text(const std::filesystem::path& path) {
  constexpr uint64_t kMaxWindowStateBytes = 64 * 1024;
  auto text = files::read_whole_file(path.string(), kMaxWindowStateBytes, "larger than 64 KiB");
  if (text) return std::move(*text);
  // A missing file is normal on a first start and gets no log line.
  if (!(text.error() == ENOENT))
    std::fprintf(stderr, "[velk] window state %s ignored: %s\n", path.c_str(),
                 text.error().text().c_str());
  return {};
}

void clamp_main_window(GtkWindow* window) {
  if (!window) return;
  ClampPlan plan = plan_clamp(snapshot(window));
  // Only ever raised here: a later clamp of a restored window must not erase it.
  if (plan.saw_maximized) maximized_seen = true;
  auto log = clamp_log_file();
  if (log && plan.log_before) append_clamp_log_line(*log, *plan.log_before);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (plan.move_to) {
    // The conversion takes a rectangle, so the position travels in one of 1 by 1 whose size is
    // ignored.
    Rect logical = to_logical(Rect{plan.move_to->x, plan.move_to->y, 1, 1}, scale);
    gtk_window_move(window, logical.x, logical.y);
  }
  if (plan.resize_inner_to) {
    Size logical = to_logical(*plan.resize_inner_to, scale);
    // GTK refuses a width or height below 1.
    gtk_window_resize(window, std::max(1, logical.width), std::max(1, logical.height));
  }
  // This line was composed with the plan, so it tells what was asked for, not what the window
  // manager granted.
  if (log && plan.log_after) append_clamp_log_line(*log, *plan.log_after);
}

void reveal_main_window_once() {
  Application::run_on_main([] {
    GtkWindow* main = Application::instance().window("main");
    if (!main) return;
    // The window is looked up before the flag is taken: a call that comes before the window exists
    // leaves the one reveal to a later call.
    if (shell_state().main_revealed.exchange(true)) return;
    framework::trace_start_step("reveal");
    run_steps(main, reveal_steps(shell_state().start_background, shell_state().start_minimized,
                                 saved_maximized()));
  });
}

void activate_main_window() {
  // Set before the steps run, so that a reveal still waiting its turn cannot apply the background
  // or minimized start to a window the user has just called up.
  shell_state().main_revealed = true;
  GtkWindow* main = Application::instance().window("main");
  if (main) run_steps(main, activation_steps(true));
  close_splash();
}

// Applies only size and position; the saved maximized flag takes effect through the reveal steps.
// A value absent from the file leaves the window as it was created.
void restore_window_state(std::string_view label, GtkWindow* window) {
  if (!is_window_state_tracked(label)) return;
  auto states = parse_window_states(read_window_state_text(window_state_file()));
  auto it = states.find(std::string(label));
  if (it == states.end()) return;
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  if (it->second.size) {
    Size logical = to_logical(*it->second.size, scale);
    gtk_window_resize(window, std::max(1, logical.width), std::max(1, logical.height));
  }
  if (it->second.position) {
    Rect logical = to_logical(Rect{it->second.position->x, it->second.position->y, 1, 1}, scale);
    gtk_window_move(window, logical.x, logical.y);
  }
}

common::Result<void> save_window_states() {
  SavedWindowStates states;
  for (const auto& label : Application::instance().window_labels()) {
    if (!is_window_state_tracked(label)) continue;
    GtkWindow* window = Application::instance().window(label);
    WindowSnapshot s = snapshot(window);
    SavedWindowState state;
    // Outer position with inner size, because that is the pair restore hands to gtk_window_move
    // and gtk_window_resize.
    state.position = s.outer_position;
    state.size = s.inner_size;
    state.maximized = s.maximized.value_or(false);
    state.fullscreen = s.fullscreen.value_or(false);
    states[label] = state;
  }
  auto path = window_state_file();
  std::string text = serialise_window_states(states, read_window_state_text(path));
  // The error code is not examined: without the folder the write below fails and reports it.
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto written = files::write_file_atomically(path.string(), std::span<const char>(text.data(), text.size()));
  if (!written) return std::unexpected(path.string() + ": " + written.error().text());
  return {};
}

// With a hold from 1000, a look at 9000 finds an age of 8000 and spares the window; at 11000 the
// age is 10000 and it is destroyed.
bool close_watchdog_destroys(bool held, uint64_t held_at_ms, uint64_t now_ms) {
  if (!held || held_at_ms == 0) return true;
  // If the clock was set back the age is 0; the plain unsigned difference would wrap to a huge age
  // and end the hold.
  uint64_t age = now_ms > held_at_ms ? now_ms - held_at_ms : 0;
  return age >= kCloseHoldLimitMs;
}

bool on_main_close_requested() {
  GtkWindow* main = Application::instance().window("main");
  // In background mode a close only hides the window. The tray's quit sets `quitting` first, which
  // lets its close request through.
  if (background_mode && !shell_state().quitting) {
    if (main) gtk_widget_hide(GTK_WIDGET(main));
    return false;
  }
  if (!close_pending.exchange(true)) {
    std::thread([] {
      std::this_thread::sleep_for(kCloseWatchdogDelay);
      // Cleared before the decision, so when a hold spares the window the next close request can
      // start a new watchdog.
      close_pending = false;
      bool held = close_held.load();
      uint64_t at = close_held_at.load();
      if (!close_watchdog_destroys(held, at, common::now_unix_ms())) return;
      // GTK may only be touched from the main thread, so the destroy is handed over.
      Application::run_on_main([] { Application::instance().destroy_window("main"); });
    }).detach();
  }
  return true;
}

common::CommandOutcome save_window_state_now(const common::CommandArgs&, CommandContext&) {
  std::optional<bool> maximized;
  if (GtkWindow* main = Application::instance().window("main"))
    maximized = gtk_window_is_maximized(main);
  // The decision weighs the state on disk, the present state (empty without a main window) and
  // whether a maximized window was ever seen. A skipped save answers null just like a done one.
  SaveDecision decision = decide_window_state_save(saved_maximized(), maximized, maximized_seen);
  if (decision.mark_maximized_seen) maximized_seen = true;
  if (!decision.save) return nlohmann::json(nullptr);
  if (auto saved = save_window_states(); !saved) return std::unexpected(saved.error());
  return nlohmann::json(nullptr);
}

common::CommandOutcome set_background_mode(const common::CommandArgs& args, CommandContext&) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  background_mode = *enabled;
  return nlohmann::json(nullptr);
}

common::CommandOutcome hold_close(const common::CommandArgs& args, CommandContext&) {
  auto hold = args.boolean("hold");
  if (!hold) return std::unexpected(hold.error());
  if (*hold) {
    // The time is stored before the flag, and the watchdog reads the flag first: once it sees a
    // new hold it also sees its time, not 0. Holding again renews the 10 seconds.
    close_held_at = common::now_unix_ms();
    close_held = true;
  } else {
    close_held = false;
    close_held_at = 0;
  }
  return nlohmann::json(nullptr);
}

}  // namespace velk::shell
