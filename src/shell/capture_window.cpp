/*
 * Creates, places and shows the quick-capture window, and binds the global keys that summon it or
 * the main window. A key press goes through the shortcut registry, which names the action; a
 * capture action is posted to the main thread, where the window is either created hidden or moved
 * near the pointer and presented. Geometry is calculated in device pixels and divided by the scale
 * factor just before GTK moves the window. Configure events carry later moves and resizes to the
 * page.
 */
#include "shell/capture_window.h"

#include <gtk/gtk.h>
#include <keybinder.h>

#include <map>
#include <string>
#include <vector>

#include "capture/capture_placement.h"
#include "capture/shortcuts.h"
#include "config/app_context.h"
#include "framework/framework.h"
#include "shell/setup.h"
#include "shell/shell_state.h"

namespace velk::shell {

using capture::Point;
using capture::Rect;
using framework::Application;

namespace {

constexpr const char* kLabel = "capture";
constexpr guint kShowFallbackMs = 1200;

struct Screen {
  std::vector<Rect> monitors;
  // An index into `monitors`; empty when the display names no primary monitor.
  std::optional<std::size_t> primary;
  std::optional<Point> cursor;
};

// Monitors and the pointer in device pixels.
Screen read_screen(GtkWindow* window) {
  Screen screen;
  GdkDisplay* display = window ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  // Without a display the result has no monitors and no cursor, which callers must accept.
  if (!display) return screen;
  const int n = gdk_display_get_n_monitors(display);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int scale = 1;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports logical units: a 1920x1080 monitor at scale 2 is kept as 3840x2160.
    screen.monitors.push_back({g.x * scale, g.y * scale, g.width * scale, g.height * scale});
    if (monitor == primary) screen.primary = static_cast<std::size_t>(i);
  }
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      screen.cursor = Point{x * scale, y * scale};
    }
  }
  return screen;
}

std::optional<Rect> outer_rect(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no GdkWindow until the widget is realized, so there is no rectangle to report yet.
  if (!gdk) return std::nullopt;
  GdkRectangle frame;
  // The frame extents include any window manager decorations, unlike the size from
  // gtk_window_get_size.
  gdk_window_get_frame_extents(gdk, &frame);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return Rect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

// Converts device pixels back to logical units with integer division: x = 101 at scale 2 becomes
// 50.
void move_to(GtkWindow* window, Point p) {
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  gtk_window_move(window, p.x / scale, p.y / scale);
}

// The page keeps its bounds and snaps to screen edges from these notifications: a move or a
// resize of the capture window is sent to its page (physical pixels). The first configure after
// creation only records the geometry the window was made with.
constexpr const char* kLastGeometry = "velk-last-geometry";

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer) {
  auto rect = outer_rect(GTK_WINDOW(widget));
  if (!rect) return FALSE;
  auto* last = static_cast<Rect*>(g_object_get_data(G_OBJECT(widget), kLastGeometry));
  if (!last) {
    // The remembered rectangle belongs to the widget, which deletes it through this callback when
    // it is destroyed.
    g_object_set_data_full(G_OBJECT(widget), kLastGeometry, new Rect(*rect),
                           [](gpointer data) { delete static_cast<Rect*>(data); });
    return FALSE;
  }
  auto& app = Application::instance();
  // Position and size are compared separately, so a pure move sends no resize message, and an
  // event with unchanged geometry sends nothing.
  if (rect->x != last->x || rect->y != last->y)
    app.emit_to(kLabel, "velk:window-moved",
                "{\"x\":" + std::to_string(rect->x) + ",\"y\":" + std::to_string(rect->y) + "}");
  if (rect->width != last->width || rect->height != last->height)
    app.emit_to(kLabel, "velk:window-resized",
                "{\"width\":" + std::to_string(rect->width) + ",\"height\":" + std::to_string(rect->height) + "}");
  *last = *rect;
  // FALSE lets GTK go on with its own handling of the event.
  return FALSE;
}

void show_and_focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present(window);
}

void create_capture_window() {
  config::WindowDefinition d;
  d.label = kLabel;
  d.url = "capture.html";
  d.title = "Velk";
  d.width = 640;
  d.height = 200;
  d.min_width = 300;
  d.min_height = 120;
  // Starts hidden so that it can be placed before it appears.
  d.visible = false;
  d.transparent = true;
  d.decorations = false;
  d.always_on_top = true;
  d.skip_taskbar = true;
  d.center = true;
  d.resizable = true;
  d.maximizable = false;
  d.drag_drop_enabled = false;
  GtkWindow* window = Application::instance().create_window(d);
  if (!window) {
    g_printerr("[velk] capture window: the window could not be created\n");
    return;
  }
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  // A page that never shows its window is shown anyway.
  g_timeout_add(kShowFallbackMs, +[](gpointer) -> gboolean {
    // The window is looked up again by label instead of keeping its pointer, since it may be gone
    // when the timer fires.
    if (GtkWindow* w = Application::instance().window(kLabel); w && !gtk_widget_get_visible(GTK_WIDGET(w)))
      show_and_focus(w);
    return G_SOURCE_REMOVE;
  }, nullptr);
  Screen screen = read_screen(window);
  // With no pointer, or no monitor under it, the window keeps the centred placement asked for in
  // its definition.
  if (!screen.cursor) return;
  auto m = capture::monitor_at_inclusive(screen.monitors, *screen.cursor);
  if (!m) return;
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  // The logical size is scaled up first to match the monitor rectangle: 640x200 at scale 2 is
  // centred as 1280x400.
  move_to(window, capture::centred_on(screen.monitors[*m], w * scale, h * scale));
}

// ---- global shortcuts through the key-grab library ----

class KeybinderFacility : public capture::ShortcutFacility {
 public:
  void unregister_all() override {
    // Unbinds by grab string, so the map must hold the strings used for binding.
    for (const auto& [grab, _] : bound_) keybinder_unbind_all(grab.c_str());
    bound_.clear();
  }
  std::expected<void, std::string> register_shortcut(const capture::Accelerator& accelerator) override {
    ensure_init();
    const std::string grab = capture::grab_string(accelerator);
    // The callback needs an accelerator that outlives this call. Once bound, the library frees the
    // copy through the callback given here; after a failed bind it is deleted below.
    auto* copy = new capture::Accelerator(accelerator);
    if (!keybinder_bind_full(grab.c_str(), &KeybinderFacility::on_key, copy,
                             [](gpointer data) { delete static_cast<capture::Accelerator*>(data); })) {
      delete copy;
      return std::unexpected("the key " + grab + " could not be grabbed");
    }
    // Recorded only after a successful bind, so unregister_all skips refused keys.
    bound_[grab] = accelerator;
    return {};
  }

 private:
  // The library must be initialised before the first bind, and this is done once per process. The
  // plain flag has no locking, so registration must not run on several threads at once.
  static void ensure_init() {
    static bool done = false;
    if (!done) keybinder_init();
    done = true;
  }
  // The library calls this on key presses only.
  static void on_key(const char*, void* data);
  std::map<std::string, capture::Accelerator> bound_;
};

// The facility is constructed before the registry that uses it, and so is destroyed after it.
capture::ShortcutRegistry& shortcuts() {
  static KeybinderFacility facility;
  static capture::ShortcutRegistry registry(facility);
  return registry;
}

void KeybinderFacility::on_key(const char*, void* data) {
  switch (shortcuts().on_pressed(*static_cast<capture::Accelerator*>(data))) {
    case capture::ShortcutAction::summon_main:
      activate_main_window();
      return;
    case capture::ShortcutAction::summon_capture:
      // A summon by key carries no source, so one left from before is cleared before the window is
      // asked for.
      shell_state().capture_source.store(std::nullopt);
      spawn_capture_window();
      return;
    case capture::ShortcutAction::none:
      return;
  }
}

}  // namespace

void summon_capture_window() {
  GtkWindow* window = Application::instance().window(kLabel);
  if (!window) {
    // A new window gets no summon event and is not shown here; its page or the fallback timer
    // shows it.
    create_capture_window();
    return;
  }
  gtk_window_deiconify(window);
  if (auto rect = outer_rect(window)) {
    Screen screen = read_screen(window);
    // The position is settled before the window is shown, and a move to the place it already has
    // is skipped.
    if (auto at = capture::summon_position(*rect, screen.monitors, screen.primary, screen.cursor);
        at && !(*at == Point{rect->x, rect->y}))
      move_to(window, *at);
  }
  show_and_focus(window);
  // Sent after the window is presented, to tell the pages that an existing window was summoned
  // again.
  Application::instance().emit("velk:capture-summon", "null");
}

void spawn_capture_window() {
  Application::run_on_main([] { summon_capture_window(); });
}

// An empty optional as the result means the change was accepted.
std::optional<std::string> set_capture_shortcut(std::optional<std::string> text) {
  return shortcuts().apply(capture::ShortcutKind::capture, text);
}

// Uses the same registry as the capture shortcut, so both keys are managed together.
std::optional<std::string> set_summon_shortcut(std::optional<std::string> text) {
  return shortcuts().apply(capture::ShortcutKind::summon, text);
}

}  // namespace velk::shell
