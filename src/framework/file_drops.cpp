// Files dragged from other programs are reported to the page with their paths as the event
// "velk:drag-drop" {type: "enter" | "over" | "leave" | "drop", paths, position} (position in
// physical pixels of the web view). Other drags (text, drags inside the page) stay with WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app_state.h"
#include "framework/page_scripts.h"

namespace velk::framework {

namespace {

// State of the current drag, shared by the four signal handlers below. The context serves only to
// recognise the drag by identity; no reference to it is held.
struct FileDrag {
  GdkDragContext* context = nullptr;
  bool dropping = false;
  std::vector<std::string> paths;
};

FileDrag& file_drag() {
  static FileDrag drag;
  return drag;
}

// Interned atoms are unique for each name, so comparing the values is enough.
bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// Reads the paths from the shared state, so handlers fill it before calling and reset it
// afterwards. GTK's coordinates are logical: 100, 40 at scale 2 is reported as 200, 80.
void emit_drop_event(GtkWidget* widget, const char* type, int x, int y) {
  int scale = gtk_widget_get_scale_factor(widget);
  nlohmann::json payload = {{"type", type},
                            {"paths", file_drag().paths},
                            {"position", {{"x", x * scale}, {"y", y * scale}}}};
  run_delivery(WEBKIT_WEB_VIEW(widget), page_event_script("velk:drag-drop", js_literal(payload)));
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                        gpointer) {
  // FALSE leaves the drag to the other handlers, WebKit's among them.
  if (!offers_uri_list(context)) return FALSE;
  FileDrag& drag = file_drag();
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // A context not seen before means the drag has just entered: the state starts afresh and the
  // file list is requested, which arrives in on_drag_data_received.
  if (drag.context != context) {
    drag = FileDrag{context, false, {}};
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;  // "enter" is sent once the paths have arrived
  }
  emit_drop_event(widget, "over", x, y);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  FileDrag& drag = file_drag();
  if (drag.context != context || drag.dropping) return;
  // The signal carries no position, hence 0, 0. The reset comes after the event so that the paths
  // still go out with it, and makes a re-entry count as new.
  emit_drop_event(widget, "leave", 0, 0);
  drag = FileDrag{};
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                      gpointer) {
  if (!offers_uri_list(context)) return FALSE;
  FileDrag& drag = file_drag();
  // GTK emits drag-leave ahead of drag-drop, so on_drag_leave may have cleared the state. Without
  // the context set again, the data requested below would be taken for WebKit's.
  drag.context = context;
  drag.dropping = true;
  // Kept on the widget until the data arrives. A coordinate of 0 is stored as a null pointer and
  // reads back as 0.
  g_object_set_data(G_OBJECT(widget), "velk-drop-x", GINT_TO_POINTER(x));
  g_object_set_data(G_OBJECT(widget), "velk-drop-y", GINT_TO_POINTER(y));
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int x, int y,
                           GtkSelectionData* data, guint, guint time, gpointer) {
  FileDrag& drag = file_drag();
  if (drag.context != context) return;  // a drag WebKit asked for itself
  // Keeps the handlers that would run after this one from consuming the same data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // The list is requested on entering and again on dropping; without this the paths would appear
  // twice.
  drag.paths.clear();
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = uris; *uri; ++uri) {
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        drag.paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
  }
  if (!drag.dropping) {
    emit_drop_event(widget, "enter", x, y);
    return;
  }
  int dx = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "velk-drop-x"));
  int dy = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "velk-drop-y"));
  emit_drop_event(widget, "drop", dx, dy);
  // Reports success only if at least one path came through. FALSE tells the source not to delete
  // its files, as this is a copy.
  gtk_drag_finish(context, !drag.paths.empty(), FALSE, time);
  drag = FileDrag{};
}

}  // namespace

void attach_file_drops(WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
}

}  // namespace velk::framework
