#include "shell/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "framework/framework.h"
#include "common/paths.h"
#include "shell/capture_window.h"
#include "shell/shell_state.h"

namespace velk::shell {

namespace {

// The few indicator functions we use, resolved from the library at run time.
struct IndicatorApi {
  void* (*create)(const char* id, const char* icon, int category) = nullptr;
  void (*set_status)(void* indicator, int status) = nullptr;
  void (*set_menu)(void* indicator, GtkMenu* menu) = nullptr;
  void (*set_icon_theme_path)(void* indicator, const char* path) = nullptr;
  void (*set_title)(void* indicator, const char* title) = nullptr;
};

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

bool load_indicator(IndicatorApi& api) {
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) continue;
    api.create = reinterpret_cast<decltype(api.create)>(dlsym(lib, "app_indicator_new"));
    api.set_status = reinterpret_cast<decltype(api.set_status)>(dlsym(lib, "app_indicator_set_status"));
    api.set_menu = reinterpret_cast<decltype(api.set_menu)>(dlsym(lib, "app_indicator_set_menu"));
    api.set_icon_theme_path = reinterpret_cast<decltype(api.set_icon_theme_path)>(
        dlsym(lib, "app_indicator_set_icon_theme_path"));
    api.set_title = reinterpret_cast<decltype(api.set_title)>(dlsym(lib, "app_indicator_set_title"));
    if (api.create && api.set_status && api.set_menu) return true;
  }
  return false;
}

// The indicator takes icons by name from a folder: put the program's icon there.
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

void on_tray_menu(GtkMenuItem*, gpointer id) {
  std::string_view item = static_cast<const char*>(id);
  if (item == "show") {
    reveal_main_window_once();
    if (GtkWindow* main = framework::Application::instance().window("main")) {
      gtk_widget_show(GTK_WIDGET(main));
      gtk_window_deiconify(main);
      gtk_window_present(main);
    }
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

  // The indicator talks to its host over the session bus: without one there is no tray.
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  static IndicatorApi api;
  if (!load_indicator(api)) return true;
  std::string icon_folder = write_tray_icon();
  if (icon_folder.empty()) return true;
  void* indicator = api.create("com.velk.editor", "velk-tray", kCategoryApplicationStatus);
  if (!indicator) return true;
  if (api.set_icon_theme_path) api.set_icon_theme_path(indicator, icon_folder.c_str());
  if (api.set_title) api.set_title(indicator, "Velk");
  api.set_menu(indicator, GTK_MENU(menu));
  api.set_status(indicator, kStatusActive);
  return true;
}

}  // namespace velk::shell
