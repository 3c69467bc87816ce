// Native popup menus for pages too small to hold a menu of their own (the capture badge). The
// page passes the items; the call answers the chosen item's id, or null when the menu closed
// without a choice.
#include <gtk/gtk.h>

#include <string>

#include "framework/call_answer.h"
#include "framework/operation_table.h"

namespace velk::framework {

namespace {

using nlohmann::json;

struct PendingMenu {
  std::shared_ptr<CallResponder> responder;
  std::string chosen;
  bool has_choice = false;
};

constexpr const char* kItemId = "velk-menu-item-id";

GtkWidget* menu_item(const std::string& text, const std::string& icon) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  if (!icon.empty()) gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(icon.c_str(), GTK_ICON_SIZE_MENU), FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), row);
  return item;
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* pending = static_cast<PendingMenu*>(data);
  pending->chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
  pending->has_choice = true;
}

constexpr const char* kPending = "velk-menu-pending";
constexpr const char* kClosing = "velk-menu-closing";

// A menu deactivates before its chosen item activates: answer once the main loop is idle.
void on_deactivate(GtkMenuShell* menu, gpointer) {
  g_object_set_data(G_OBJECT(menu), kClosing, GINT_TO_POINTER(1));
  g_idle_add(+[](gpointer data) -> gboolean {
    auto* menu = GTK_WIDGET(data);
    if (auto* pending = static_cast<PendingMenu*>(g_object_get_data(G_OBJECT(menu), kPending)))
      answer(*pending->responder, pending->has_choice ? json(pending->chosen) : json(nullptr));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return G_SOURCE_REMOVE;
  }, menu);
}

// A secondary-button press of the pointer over a window, to anchor a popup menu.
GdkEvent* pointer_press(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer) return nullptr;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  event->button.button = GDK_BUTTON_SECONDARY;
  gdk_event_set_device(event, pointer);
  return event;
}

// popup {items: [{id, text, icon?} | {separator: true}]}: shown at the pointer over the
// calling window. `icon` is an icon-theme name.
OperationResult popup(OperationCall& op) {
  auto items = op.args.value("items");
  if (!items) return std::unexpected(items.error());
  if (!items->is_array() || items->empty())
    return std::unexpected(op.args.error("items", "expected a non-empty array of menu items"));
  GtkWindow* parent = Application::instance().window(op.call.window_label);
  if (!parent) return std::unexpected("window not found: " + op.call.window_label);

  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  auto* pending = new PendingMenu{op.responder, {}, false};
  g_object_set_data_full(G_OBJECT(menu), kPending, pending,
                         [](gpointer data) { delete static_cast<PendingMenu*>(data); });
  for (const auto& entry : *items) {
    if (!entry.is_object()) continue;
    if (entry.value("separator", false)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    auto id = entry.find("id");
    auto text = entry.find("text");
    if (id == entry.end() || !id->is_string() || text == entry.end() || !text->is_string()) continue;
    auto icon = entry.find("icon");
    GtkWidget* item = menu_item(text->get<std::string>(), icon != entry.end() && icon->is_string() ? icon->get<std::string>() : "");
    g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(id->get<std::string>().c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), pending);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_deactivate), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(parent), nullptr);
  gtk_widget_show_all(menu);
  // The page's right click is over by now: the menu pops up from a press made up for it.
  GdkEvent* trigger = pointer_press(GTK_WIDGET(parent));
  gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  if (trigger) gdk_event_free(trigger);
  if (!gtk_widget_get_visible(menu)) {
    // No pointer grab could be had: nothing was shown, so nothing was chosen.
    answer(*op.responder, json(nullptr));
    g_object_set_data(G_OBJECT(menu), kPending, nullptr);
    if (!g_object_get_data(G_OBJECT(menu), kClosing)) {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
  }
  return AnsweredLater{};
}

const OperationRow kRows[] = {
    {"plugin:menu|popup", popup},
};

}  // namespace

std::span<const OperationRow> menu_operations() { return kRows; }

}  // namespace velk::framework
