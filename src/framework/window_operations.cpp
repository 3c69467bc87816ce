// Window chrome, window queries, the capture window's placement set and the web view's
// zoom and inspector. Positions and sizes are answered in physical pixels (logical
// pixels times the scale factor); set_size and set_position take logical pixels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cmath>

#include "framework/operation_table.h"

namespace velk::framework {

namespace {

using nlohmann::json;

// Answers the page's window and web view calls by looking up a GTK window or view by label,
// reading or changing it, and returning JSON. Most window calls go through with_window, which
// turns an unknown label into an error and otherwise passes on a Target, the window with its scale
// factor. GDK and GTK work in logical pixels, so answers are multiplied by the scale on the way
// out, and pair_argument divides physical input by it on the way in. The table at the end binds
// call names to these functions, short ones being written in place through a macro. Apart from the
// windows themselves no state is kept here.
struct Target {
  GtkWindow* window;
  int scale;
};

// Finds the window a call is meant for. The scale is at least 1, so pair_argument can divide by it
// and a size never multiplies to zero because of it.
std::expected<Target, std::string> target_window(const OperationCall& op) {
  std::string label = target_label(op);
  GtkWindow* window = Application::instance().window(label);
  if (!window) return std::unexpected("window not found: " + label);
  return Target{window, std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)))};
}

GdkWindowState window_state(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // A window that is not realized has no GdkWindow yet. It answers with no flags set, so the
  // fullscreen, minimized and always-on-top queries say false.
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

json position(int x, int y) { return json{{"x", x}, {"y", y}}; }
json size(int width, int height) { return json{{"width", width}, {"height", height}}; }

// A null monitor becomes a JSON null, so callers can pass on a failed lookup as it is. Position
// and size use the monitor's own scale: a logical 1920 x 1080 at scale 2 is answered as 3840 x
// 2160. The work area is the part left over by panels and docks.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"name", model ? json(model) : json(nullptr)},
              {"position", position(geometry.x * scale, geometry.y * scale)},
              {"size", size(geometry.width * scale, geometry.height * scale)},
              {"workArea",
               {{"position", position(work.x * scale, work.y * scale)},
                {"size", size(work.width * scale, work.height * scale)}}},
              {"scaleFactor", scale}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

// The pointer's position on the screen in logical pixels (X11 root coordinates).
std::pair<int, int> pointer_position() {
  // Stays at 0, 0 when there is no display, seat or pointer.
  int x = 0, y = 0;
  if (GdkDisplay* d = display())
    if (GdkSeat* seat = gdk_display_get_default_seat(d))
      if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) gdk_device_get_position(pointer, nullptr, &x, &y);
  return {x, y};
}

template <typename Query>
OperationResult with_window(OperationCall& op, Query query) {
  // The query runs before this function returns, so the lambdas passed in may capture the caller's
  // locals by reference.
  auto target = target_window(op);
  if (!target) return std::unexpected(target.error());
  return query(*target);
}

// Wraps a few statements into a table entry, with the target available as t. The body is a single
// macro argument: a comma in it must stand inside parentheses, or the preprocessor splits it into
// two arguments.
#define WINDOW_QUERY(body) [](OperationCall& op) -> OperationResult { return with_window(op, [&](Target t) -> OperationResult { body }); }

OperationResult toggle_maximize(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    // A window of fixed size is left alone and the call still succeeds. is_maximizable in the
    // table answers from the same property.
    if (!gtk_window_get_resizable(t.window)) return json(nullptr);
    if (gtk_window_is_maximized(t.window))
      gtk_window_unmaximize(t.window);
    else
      gtk_window_maximize(t.window);
    return json(nullptr);
  });
}

// The direction names the page may send, matched exactly, including case. The error text in
// start_resize_dragging lists the same eight names, so a change here needs one there.
constexpr std::array<std::pair<std::string_view, GdkWindowEdge>, 8> kEdges = {{
    {"North", GDK_WINDOW_EDGE_NORTH},
    {"South", GDK_WINDOW_EDGE_SOUTH},
    {"East", GDK_WINDOW_EDGE_EAST},
    {"West", GDK_WINDOW_EDGE_WEST},
    {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
    {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
    {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
    {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
}};

OperationResult start_dragging(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    auto [x, y] = pointer_position();
    // Hands the move over to the window manager, which follows the pointer from here on. The 1 is
    // the primary mouse button, the one taken to be held down; x and y are root coordinates in
    // logical pixels, so they are not scaled.
    gtk_window_begin_move_drag(t.window, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  });
}

OperationResult start_resize_dragging(OperationCall& op) {
  auto direction = op.args.string("value");
  if (!direction) return std::unexpected(direction.error());
  // edge points into the static table, so it stays valid inside the lambda below. The direction is
  // checked before the window is looked up, so a bad name is reported first.
  auto edge = std::find_if(kEdges.begin(), kEdges.end(), [&](const auto& e) { return e.first == *direction; });
  if (edge == kEdges.end())
    return std::unexpected(op.args.error("value", "unknown variant `" + *direction +
                                                      "`, expected one of `East`, `North`, `NorthEast`, "
                                                      "`NorthWest`, `South`, `SouthEast`, `SouthWest`, `West`"));
  return with_window(op, [&](Target t) -> OperationResult {
    // As with maximizing, a window of fixed size ignores the request and answers null.
    if (!gtk_window_get_resizable(t.window)) return json(nullptr);
    auto [x, y] = pointer_position();
    gtk_window_begin_resize_drag(t.window, edge->second, 1, x, y, GDK_CURRENT_TIME);
    return json(nullptr);
  });
}

// Sizes and positions are {width, height} / {x, y}; "physical": true means device pixels.
std::expected<std::pair<int, int>, std::string> pair_argument(const OperationCall& op, const char* key,
                                                              const char* a, const char* b, int scale) {
  auto value = op.args.value(key);
  if (!value) return std::unexpected(value.error());
  // A missing key reads as null here, which is not a number, so an incomplete object gets the same
  // error as one with wrong types.
  if (!value->is_object() || !(*value)[a].is_number() || !(*value)[b].is_number())
    return std::unexpected(op.args.error(key, std::string("expected an object with numbers `") + a + "` and `" + b + "`"));
  double first = (*value)[a].get<double>(), second = (*value)[b].get<double>();
  // Without the flag the numbers are taken as logical pixels. With it, 1280 at scale 2 becomes
  // 640, and 801 becomes 400.5, which lround takes away from zero to 401.
  if (value->value("physical", false)) {
    first /= scale;
    second /= scale;
  }
  return std::pair{static_cast<int>(std::lround(first)), static_cast<int>(std::lround(second))};
}

OperationResult set_size(OperationCall& op) {
  // The window comes first and the argument second, because converting a physical size needs that
  // window's scale.
  return with_window(op, [&](Target t) -> OperationResult {
    auto value = pair_argument(op, "value", "width", "height", t.scale);
    if (!value) return std::unexpected(value.error());
    // GTK takes only sizes above zero here, so 0 and negative numbers become 1.
    gtk_window_resize(t.window, std::max(1, value->first), std::max(1, value->second));
    return json(nullptr);
  });
}

OperationResult set_min_size(OperationCall& op) {
  return with_window(op, [&](Target t) -> OperationResult {
    auto raw = op.args.value("value");
    GdkGeometry hints{};
    // A missing or null value leaves both minimums at 0, which lifts a limit set earlier. Anything
    // else must be a full width and height pair.
    if (raw && !raw->is_null()) {
      auto value = pair_argument(op, "value", "width", "height", t.scale);
      if (!value) return std::unexpected(value.error());
      // Raised to 0 because GTK gives -1 a meaning of its own in these hints, the window's size
      // request.
      hints.min_width = std::max(0, value->first);
      hints.min_height = std::max(0, value->second);
    }
    // Only the minimum size is flagged as valid, so the other zeroed fields of the struct are
    // ignored.
    gtk_window_set_geometry_hints(t.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    return json(nullptr);
  });
}

OperationResult set_position(OperationCall& op) {
  return with_window(op, [&](Target t) -> OperationResult {
    auto value = pair_argument(op, "value", "x", "y", t.scale);
    if (!value) return std::unexpected(value.error());
    // Not clamped: a monitor to the left of or above the origin has negative coordinates.
    gtk_window_move(t.window, value->first, value->second);
    return json(nullptr);
  });
}

OperationResult set_resizable(OperationCall& op) {
  // This argument needs no scale, so it is checked before the window lookup.
  auto value = op.args.boolean("value");
  if (!value) return std::unexpected(value.error());
  return with_window(op, [&](Target t) -> OperationResult {
    gtk_window_set_resizable(t.window, *value);
    return json(nullptr);
  });
}

OperationResult current_monitor(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window));
    // A window that is not realized is on no monitor yet, so the answer is null.
    if (!gdk) return json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(display(), gdk));
  });
}

OperationResult available_monitors(OperationCall&) {
  // With no display the answer is an empty array, not null.
  json monitors = json::array();
  if (GdkDisplay* d = display())
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) monitors.push_back(monitor_json(gdk_display_get_monitor(d, i)));
  return monitors;
}

OperationResult primary_monitor(OperationCall&) {
  GdkDisplay* d = display();
  if (!d) return json(nullptr);
  GdkMonitor* primary = gdk_display_get_primary_monitor(d);
  // A desktop may name no primary monitor; the first one stands in then. With no monitors at all,
  // monitor_json turns the null into a JSON null.
  if (!primary && gdk_display_get_n_monitors(d) > 0) primary = gdk_display_get_monitor(d, 0);
  return monitor_json(primary);
}

// Finds the monitor that holds a point given in physical pixels. Monitors can differ in scale, so
// the point is converted anew for each one, the reverse of what monitor_json does. A monitor at
// logical x = 1920 with scale 2 reports its origin as 3840, and 3840 / 2 = 1920 falls inside it
// again.
OperationResult monitor_from_point(OperationCall& op) {
  auto x = op.args.number("x");
  if (!x) return std::unexpected(x.error());
  auto y = op.args.number("y");
  if (!y) return std::unexpected(y.error());
  GdkDisplay* d = display();
  if (!d) return json(nullptr);
  for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(d, i);
    int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    double lx = *x / scale, ly = *y / scale;
    // Left and top edges belong to the monitor, right and bottom edges do not: at scale 1, with x
    // = 0 and width 1920, the point 1919 is inside and 1920 goes to the neighbour. The first match
    // wins, and a point outside every monitor gives null.
    if (lx >= g.x && lx < g.x + g.width && ly >= g.y && ly < g.y + g.height) return monitor_json(monitor);
  }
  return json(nullptr);
}

OperationResult cursor_position(OperationCall& op) {
  auto [x, y] = pointer_position();
  int scale = 1;
  // The scale comes from the window that made the call, not from a target argument. If that window
  // is gone, 1 is used.
  if (GtkWindow* w = Application::instance().window(op.call.window_label))
    scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  return position(x * scale, y * scale);
}

// The window's outer rectangle (frame included) in logical pixels; a window without a
// frame yet answers what it asked for.
GdkRectangle outer_rect(GtkWindow* window) {
  GdkRectangle frame{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk, &frame);
    return frame;
  }
  gtk_window_get_position(window, &frame.x, &frame.y);
  gtk_window_get_size(window, &frame.width, &frame.height);
  return frame;
}

OperationResult outer_position(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    // Both outer queries take their numbers from outer_rect, so position and size describe the
    // same rectangle.
    GdkRectangle r = outer_rect(t.window);
    return position(r.x * t.scale, r.y * t.scale);
  });
}

OperationResult inner_position(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    // The origin of the GdkWindow in root coordinates leaves out the frame the window manager
    // draws. Before the window is realized, the position GTK holds for it is used.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(t.window));
    int x = 0, y = 0;
    if (gdk)
      gdk_window_get_origin(gdk, &x, &y);
    else
      gtk_window_get_position(t.window, &x, &y);
    return position(x * t.scale, y * t.scale);
  });
}

OperationResult outer_size(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    GdkRectangle r = outer_rect(t.window);
    return size(r.width * t.scale, r.height * t.scale);
  });
}

OperationResult inner_size(OperationCall& op) {
  return with_window(op, [](Target t) -> OperationResult {
    int w = 0, h = 0;
    // This is the measure gtk_window_resize takes, so an answer can be sent back to set_size with
    // physical true: 640 at scale 2 is answered as 1280 and returns as 640.
    gtk_window_get_size(t.window, &w, &h);
    return size(w * t.scale, h * t.scale);
  });
}

OperationResult get_all_windows(OperationCall&) { return json(Application::instance().window_labels()); }

OperationResult theme(OperationCall&) {
  // Stays light when there are no GTK settings to read. The answer comes from the application's
  // dark preference, not from the name of the desktop theme.
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return json(dark ? "dark" : "light");
}

OperationResult webview_zoom(OperationCall& op) {
  auto value = op.args.number("value");
  if (!value) return std::unexpected(value.error());
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // along with 0 and negative numbers. Infinity passes that test and is caught by isfinite. A
  // value of 1 is normal size.
  if (!(*value > 0) || !std::isfinite(*value)) return std::unexpected(op.args.error("value", "expected a positive number"));
  WebKitWebView* view = Application::instance().web_view(target_label(op));
  if (!view) return std::unexpected("webview not found: " + target_label(op));
  webkit_web_view_set_zoom_level(view, *value);
  return json(nullptr);
}

OperationResult toggle_devtools(OperationCall& op) {
  WebKitWebView* view = Application::instance().web_view(target_label(op));
  if (!view) return std::unexpected("webview not found: " + target_label(op));
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  // Closes the inspector only when it is docked in the view. One that is not open yet, or sits in
  // a window of its own, takes the other branch and is shown.
  if (webkit_web_inspector_get_web_view(inspector) && webkit_web_inspector_is_attached(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return json(nullptr);
}

OperationResult webview_size(OperationCall& op) {
  WebKitWebView* view = Application::instance().web_view(target_label(op));
  if (!view) return std::unexpected("webview not found: " + target_label(op));
  int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view)));
  // The allocated size is what layout gave the view, in logical pixels. It belongs to the view
  // alone, so it can be smaller than the window's inner size.
  return size(gtk_widget_get_allocated_width(GTK_WIDGET(view)) * scale,
              gtk_widget_get_allocated_height(GTK_WIDGET(view)) * scale);
}

// Binds call names to handlers. Some handlers serve two names: toggle_maximize has an internal
// twin, and get_all_windows also lists the web views, so both lists hold the same labels. Some
// answers are fixed: is_minimizable is true, webview_position is 0, 0, and activity_name and
// scene_identifier are null.
const OperationRow kRows[] = {
    // Chrome
    {"plugin:window|minimize", WINDOW_QUERY(gtk_window_iconify(t.window); return json(nullptr);)},
    {"plugin:window|toggle_maximize", toggle_maximize},
    {"plugin:window|internal_toggle_maximize", toggle_maximize},
    {"plugin:window|close",
     [](OperationCall& op) -> OperationResult {
       std::string label = target_label(op);
       // An unknown label is reported to the caller here, before the close request is handed on.
       if (!Application::instance().window(label)) return std::unexpected("window not found: " + label);
       // The closure carries a copy of the label instead of the window pointer, so it depends
       // neither on this call's locals nor on a pointer staying valid.
       Application::run_on_main([label] { Application::instance().request_close(label); });
       return json(nullptr);
     }},
    {"plugin:window|destroy",
     [](OperationCall& op) -> OperationResult {
       std::string label = target_label(op);
       // Unlike close, this does not look the window up first, so the answer is null whatever the
       // label.
       Application::run_on_main([label] { Application::instance().destroy_window(label); });
       return json(nullptr);
     }},
    {"plugin:window|start_dragging", start_dragging},
    {"plugin:window|start_resize_dragging", start_resize_dragging},
    // Placement
    {"plugin:window|show", WINDOW_QUERY(gtk_widget_show(GTK_WIDGET(t.window)); return json(nullptr);)},
    {"plugin:window|hide", WINDOW_QUERY(gtk_widget_hide(GTK_WIDGET(t.window)); return json(nullptr);)},
    {"plugin:window|set_focus", WINDOW_QUERY(gtk_window_present(t.window); return json(nullptr);)},
    {"plugin:window|set_size", set_size},
    {"plugin:window|set_min_size", set_min_size},
    {"plugin:window|set_position", set_position},
    {"plugin:window|set_resizable", set_resizable},
    // Queries
    {"plugin:window|get_all_windows", get_all_windows},
    {"plugin:window|scale_factor", WINDOW_QUERY(return json(t.scale);)},
    {"plugin:window|inner_position", inner_position},
    {"plugin:window|outer_position", outer_position},
    {"plugin:window|inner_size", inner_size},
    {"plugin:window|outer_size", outer_size},
    {"plugin:window|is_fullscreen", WINDOW_QUERY(return json((window_state(t.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);)},
    {"plugin:window|is_minimized", WINDOW_QUERY(return json((window_state(t.window) & GDK_WINDOW_STATE_ICONIFIED) != 0);)},
    {"plugin:window|is_maximized", WINDOW_QUERY(return json(gtk_window_is_maximized(t.window) != FALSE);)},
    {"plugin:window|is_focused", WINDOW_QUERY(return json(gtk_window_is_active(t.window) != FALSE);)},
    {"plugin:window|is_decorated", WINDOW_QUERY(return json(gtk_window_get_decorated(t.window) != FALSE);)},
    {"plugin:window|is_resizable", WINDOW_QUERY(return json(gtk_window_get_resizable(t.window) != FALSE);)},
    {"plugin:window|is_maximizable", WINDOW_QUERY(return json(gtk_window_get_resizable(t.window) != FALSE);)},
    {"plugin:window|is_minimizable", WINDOW_QUERY((void)t; return json(true);)},
    {"plugin:window|is_closable", WINDOW_QUERY(return json(gtk_window_get_deletable(t.window) != FALSE);)},
    {"plugin:window|is_visible", WINDOW_QUERY(return json(gtk_widget_get_visible(GTK_WIDGET(t.window)) != FALSE);)},
    {"plugin:window|is_enabled", WINDOW_QUERY(return json(gtk_widget_get_sensitive(GTK_WIDGET(t.window)) != FALSE);)},
    {"plugin:window|is_always_on_top", WINDOW_QUERY(return json((window_state(t.window) & GDK_WINDOW_STATE_ABOVE) != 0);)},
    {"plugin:window|title", WINDOW_QUERY(const char* title = gtk_window_get_title(t.window); return json(title ? title : "");)},
    {"plugin:window|current_monitor", current_monitor},
    {"plugin:window|primary_monitor", primary_monitor},
    {"plugin:window|monitor_from_point", monitor_from_point},
    {"plugin:window|available_monitors", available_monitors},
    {"plugin:window|cursor_position", cursor_position},
    {"plugin:window|theme", theme},
    {"plugin:window|activity_name", [](OperationCall&) -> OperationResult { return json(nullptr); }},
    {"plugin:window|scene_identifier", [](OperationCall&) -> OperationResult { return json(nullptr); }},
    // Web view
    {"plugin:webview|set_webview_zoom", webview_zoom},
    {"plugin:webview|internal_toggle_devtools", toggle_devtools},
    {"plugin:webview|get_all_webviews", get_all_windows},
    {"plugin:webview|webview_position", [](OperationCall&) -> OperationResult { return position(0, 0); }},
    {"plugin:webview|webview_size", webview_size},
    // Window state
    {"plugin:window-state|filename", [](OperationCall&) -> OperationResult { return json(".window-state.json"); }},
    {"plugin:window-state|save_window_state",
     [](OperationCall&) -> OperationResult {
       // Saving takes no label, while restoring below works on the one target window. Either one
       // passes the error text on to the page.
       auto saved = save_window_state_via_shell();
       if (!saved) return std::unexpected(saved.error());
       return json(nullptr);
     }},
    {"plugin:window-state|restore_state",
     [](OperationCall& op) -> OperationResult {
       auto restored = restore_window_state_via_shell(target_label(op));
       if (!restored) return std::unexpected(restored.error());
       return json(nullptr);
     }},
};

#undef WINDOW_QUERY

}  // namespace

// The table is static, so the returned span stays valid for the life of the program.
std::span<const OperationRow> window_operations() { return kRows; }

}  // namespace velk::framework
