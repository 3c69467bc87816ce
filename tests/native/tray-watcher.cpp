// Plays the tray host's watcher on the session bus: owns org.kde.StatusNotifierWatcher, takes
// the first item that registers, prints the labels of its exported menu, then sends the item a
// primary click (Activate) and exits. Prints "ready" once the name is owned; exits 1 when no
// item registers within 60 seconds or a call fails.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this description, so on_call sees this one method, with a
// single string.
constexpr const char* kXml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface></node>)";

GMainLoop* loop = nullptr;
// Set to 0 only after Activate succeeds, so every earlier way out of the main loop reports
// failure.
int result = 1;

// Walks the menu depth first, printing an item before its children. Each child value taken is a
// new reference and is released here.
void print_labels(GVariant* layout) {
  // (ia{sv}av): the item's id, its properties and its children.
  GVariant* props = g_variant_get_child_value(layout, 1);
  const char* label = nullptr;
  // "&s" borrows the text from props, so it is printed before props is released.
  if (g_variant_lookup(props, "label", "&s", &label)) std::printf("menu item: %s\n", label);
  g_variant_unref(props);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    print_labels(child);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
}

// Returns true when there is a reply, which the caller then has to release. Otherwise prints the
// reason and frees the error.
bool check_call(GVariant* reply, GError* error, const char* what) {
  if (reply) return true;
  std::printf("%s failed: %s\n", what, error ? error->message : "?");
  if (error) g_error_free(error);
  return false;
}

void on_call(GDBusConnection* bus, const char* sender, const char*, const char*, const char*, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  const char* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  // An item names either its bus name (its object then sits at /StatusNotifierItem) or its path.
  std::string name = service[0] == '/' ? sender : service;
  // Name and path are copied before the answer below, because answering gives up the invocation
  // that the borrowed text belongs to.
  std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
  // Answered before calling back: an item that waits for this answer might otherwise be unable to
  // serve the calls that follow.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  std::printf("registered: %s %s\n", name.c_str(), path.c_str());

  GError* error = nullptr;
  GVariant* menu = g_dbus_connection_call_sync(
      bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &error);
  if (check_call(menu, error, "Menu")) {
    GVariant* boxed = g_variant_get_child_value(menu, 0);
    GVariant* menu_path = g_variant_get_variant(boxed);
    // Asks from the root item 0, with depth -1 for all levels and an empty list for all
    // properties.
    GVariant* layout = g_dbus_connection_call_sync(
        bus, name.c_str(), g_variant_get_string(menu_path, nullptr), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new_parsed("(0, -1, @as [])"), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (check_call(layout, error, "GetLayout")) {
      // Element 0 of the reply is the layout's revision; element 1 is the root item.
      GVariant* root = g_variant_get_child_value(layout, 1);
      print_labels(root);
      g_variant_unref(root);
      g_variant_unref(layout);
    }
    g_variant_unref(menu_path);
    g_variant_unref(boxed);
    g_variant_unref(menu);
  }
  // Output to a pipe is buffered, so it is flushed to let a reader see the labels before the click
  // is sent.
  std::fflush(stdout);
  GVariant* activated = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.kde.StatusNotifierItem",
                                                    "Activate", g_variant_new("(ii)", 10, 10), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (check_call(activated, error, "Activate")) {
    g_variant_unref(activated);
    std::printf("activated\n");
    result = 0;
  }
  std::fflush(stdout);
  // Reached whether the calls worked or not; the exit code tells the two apart.
  g_main_loop_quit(loop);
}

void on_acquired(GDBusConnection* bus, const char*, gpointer) {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  // Printed after the object is registered, so whoever waits for this line can start an item at
  // once.
  std::printf("ready\n");
  std::fflush(stdout);
}

// Also called when there is no session bus to connect to. The result is still 1 at that point.
void on_lost(GDBusConnection*, const char*, gpointer) {
  std::printf("could not own the watcher name\n");
  g_main_loop_quit(loop);
}

}  // namespace

int main() {
  loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                 on_acquired, on_lost, nullptr, nullptr);
  g_timeout_add_seconds(60, [](gpointer) -> gboolean {
    std::printf("no item registered\n");
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }, nullptr);
  g_main_loop_run(loop);
  return result;
}
