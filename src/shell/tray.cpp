#include "shell/tray.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/framework.h"
#include "common/paths.h"
#include "shell/capture_window.h"
#include "shell/setup.h"
#include "shell/shell_state.h"

namespace velk::shell {

namespace {

// The tray is a StatusNotifierItem of our own on the session bus: the host calls `Activate`
// on a primary click, which the indicator libraries keep to themselves. The menu is the GTK
// menu exported as com.canonical.dbusmenu by the dbusmenu libraries, loaded at run time.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

constexpr const char* kItemXml = R"(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewIcon"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)";

// The few dbusmenu functions we use.
struct DbusmenuApi {
  void* (*server_new)(const char* object) = nullptr;
  void (*server_set_root)(void* server, void* root) = nullptr;
  void* (*parse_menu)(GtkWidget* menu) = nullptr;
};

bool load_dbusmenu(DbusmenuApi& api) {
  void* glib = dlopen("libdbusmenu-glib.so.4", RTLD_NOW | RTLD_GLOBAL);
  void* gtk = glib ? dlopen("libdbusmenu-gtk3.so.4", RTLD_NOW | RTLD_GLOBAL) : nullptr;
  if (!gtk) return false;
  api.server_new = reinterpret_cast<decltype(api.server_new)>(dlsym(glib, "dbusmenu_server_new"));
  api.server_set_root = reinterpret_cast<decltype(api.server_set_root)>(dlsym(glib, "dbusmenu_server_set_root"));
  api.parse_menu = reinterpret_cast<decltype(api.parse_menu)>(dlsym(gtk, "dbusmenu_gtk_parse_menu_structure"));
  return api.server_new && api.server_set_root && api.parse_menu;
}

// The host takes icons by name from a folder: put the program's icon there.
std::string write_tray_icon() {
  auto folder = common::app_cache_dir().value_or("/tmp/com.velk.editor") / "tray";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto& context = framework::Application::instance().context();
  auto png = context.assets->decompressed(context.default_icon_asset);
  if (!png) return {};
  std::ofstream(folder / "velk-tray.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return folder.string();
}

struct Tray {
  GDBusConnection* bus = nullptr;
  std::string bus_name;
  std::string icon_folder;
  GtkWidget* menu = nullptr;
};

Tray& tray() {
  static Tray instance;
  return instance;
}

void on_tray_menu(GtkMenuItem*, gpointer id) {
  std::string_view item = static_cast<const char*>(id);
  if (item == "show") {
    activate_main_window();
  } else if (item == "capture") {
    spawn_capture_window();
  } else if (item == "quit") {
    // Quit goes through the main window's close path so the page can save its session.
    shell_state().quitting = true;
    if (GtkWindow* main = framework::Application::instance().window("main"))
      gtk_window_close(main);
    else
      framework::Application::instance().quit(0);
  }
}

void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                  GDBusMethodInvocation* invocation, gpointer) {
  // A primary click (whether the host reports it on press or release) brings up the main
  // window; the other clicks and scrolling do nothing, the menu opens through the host.
  if (std::string_view(method) == "Activate") activate_main_window();
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                           gpointer) {
  std::string_view property = name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string("com.velk.editor");
  if (property == "Title") return g_variant_new_string("Velk");
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconName") return g_variant_new_string("velk-tray");
  if (property == "IconThemePath") return g_variant_new_string(tray().icon_folder.c_str());
  if (property == "Menu") return g_variant_new_object_path(kMenuPath);
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  return nullptr;
}

// Registers the item with the watcher; called whenever a watcher appears on the bus.
void on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer) {
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", tray().bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

void on_name_acquired(GDBusConnection* bus, const char*, gpointer) {
  static bool watching = false;
  if (watching) return;
  watching = true;
  g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared, nullptr,
                                 nullptr, nullptr);
}

}  // namespace

bool build_tray() {
  static const char* const kItems[][2] = {{"show", "显示 Velk"}, {"capture", "快速捕获"}, {"quit", "退出"}};
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return false;
  for (const auto& [id, text] : kItems) {
    GtkWidget* item = gtk_menu_item_new_with_label(text);
    if (!item) return false;
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_menu), const_cast<char*>(id));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  g_object_ref_sink(menu);
  Tray& state = tray();
  state.menu = menu;

  // The item talks to its host over the session bus: without one, or without the menu
  // export, there is no tray and everything else works as before.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  static DbusmenuApi api;
  if (!load_dbusmenu(api)) return true;
  state.icon_folder = write_tray_icon();
  if (state.icon_folder.empty()) return true;
  state.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!state.bus) return true;

  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  if (!node) return true;
  static const GDBusInterfaceVTable vtable = {on_item_call, on_item_property, nullptr, {}};
  if (!g_dbus_connection_register_object(state.bus, kItemPath, node->interfaces[0], &vtable, nullptr, nullptr,
                                         nullptr))
    return true;
  void* server = api.server_new(kMenuPath);
  void* root = server ? api.parse_menu(menu) : nullptr;
  if (root) api.server_set_root(server, root);

  state.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // Once the item's name is ours, register it with every watcher that is or comes on the bus.
  g_bus_own_name_on_connection(state.bus, state.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                               nullptr, nullptr, nullptr);
  return true;
}

}  // namespace velk::shell
