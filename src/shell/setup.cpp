#include "shell/setup.h"

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/paths.h"
#include "shell/launch_args.h"
#include "shell/shell_state.h"
#include "shell/splash.h"
#include "shell/tray.h"
#include "shell/window_placement.h"

namespace velk::shell {

namespace {

using framework::Application;

constexpr auto kRevealFallback = std::chrono::seconds(8);
constexpr auto kWatchdogProbeWait = std::chrono::seconds(2);

bool main_visible() {
  GtkWindow* main = Application::instance().window("main");
  return main && gtk_widget_get_visible(GTK_WIDGET(main));
}

void apply(const LaunchPlan& plan) {
  for (const auto& action : plan.actions) {
    PendingSlot& slot = action.kind == HandOverKind::open_uri
                            ? shell_state().pending_uri
                            : shell_state().pending_path;
    if (action.store) slot.store(action.text);
    if (action.emit)
      Application::instance().emit(event_name(action.kind),
                                   nlohmann::json(action.text).dump());
  }
  if (plan.activate_main_window) activate_main_window();
}

// The main window as the watchdog sees it, asked on the main thread.
std::optional<diagnostics::WindowObservation> observe_main_window() {
  auto promise = std::make_shared<std::promise<std::optional<diagnostics::WindowObservation>>>();
  auto future = promise->get_future();
  Application::run_on_main([promise] {
    GtkWindow* main = Application::instance().window("main");
    if (!main) {
      promise->set_value(std::nullopt);
      return;
    }
    diagnostics::WindowObservation o;
    o.visible = gtk_widget_get_visible(GTK_WIDGET(main));
    o.focused = gtk_window_is_active(main);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main));
    o.minimized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    promise->set_value(o);
  });
  if (future.wait_for(kWatchdogProbeWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The hidden window's page lays out at the size the window will show with, so that showing it
// needs a paint and no second layout (or the page would lay out at width 0 first).
void presize_hidden_window(GtkWindow* window) {
  if (gtk_widget_get_visible(GTK_WIDGET(window))) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  if (width <= 0 || height <= 0) return;
  GtkAllocation allocation{0, 0, width, height};
  gtk_widget_size_allocate(GTK_WIDGET(window), &allocation);
}

}  // namespace

void on_menu_event(const std::string& id) {
  Application::instance().emit("velk:menu", nlohmann::json(id).dump());
}

void setup(const framework::LaunchRequest& launch) {
  auto& state = shell_state();
  std::vector<std::string> args{"velk"};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  state.process_args = args;

  // 1. Start flags.
  auto flags = start_flags_from_args(args);
  state.start_background = flags.background;
  state.start_minimized = flags.minimized;

  // 2. Splash, unless started in the background or minimized.
  if (!flags.background && !flags.minimized && !main_visible()) open_splash();

  // 3. Delayed reveal: the page reveals the window once it has painted, else this does.
  std::thread([] {
    std::this_thread::sleep_for(kRevealFallback);
    reveal_main_window_once();
  }).detach();

  // 4-5. A start-up link; later links arrive as second launches.
  if (auto link = launch_link_from_args(args)) state.pending_uri.store(*link);

  // 7. Tray.
  if (!build_tray()) {
    std::fprintf(stderr, "Failed to setup app: the tray menu could not be created\n");
    Application::instance().quit(1);
    return;
  }

  // 8. Data folder and crash hook.
  std::error_code ignored;
  std::filesystem::create_directories(common::app_data_dir().value_or("/tmp/com.velk.editor"), ignored);
  state.diagnostics.install_crash_report_hook(Application::instance().context().manifest.version);

  // 9. Heartbeat and watchdog.
  const auto on_main_page = [](bool restart) -> common::Result<void> {
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    Application::run_on_main([done, restart] {
      auto& app = Application::instance();
      done->set_value(restart ? app.restart_page("main") : app.reload_page("main"));
    });
    if (future.wait_for(kWatchdogProbeWait) != std::future_status::ready || !future.get())
      return std::unexpected(std::string("the main window did not answer"));
    return {};
  };
  state.diagnostics.start_ui_freeze_watchdog(
      observe_main_window, [on_main_page] { return on_main_page(false); },
      [on_main_page] { return on_main_page(true); });

  // 10. The page draws its own title bar; the hidden window is fitted to the screen.
  if (GtkWindow* main = Application::instance().window("main")) {
    gtk_window_set_decorated(main, FALSE);
    clamp_main_window(main);
    presize_hidden_window(main);
  }

  // 11. A --goto target or a file or folder argument waits for the page.
  std::error_code cwd_error;
  std::string working_dir = std::filesystem::current_path(cwd_error).string();
  apply(plan_startup_launch(args, probe_path_on_disk, cwd_error ? std::string() : working_dir));
}

void on_second_instance(const framework::LaunchRequest& launch) {
  std::vector<std::string> args{"velk"};
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  g_print("[velk] second launch with %zu arguments\n", launch.arguments.size());
  apply(plan_second_launch(args, launch.working_directory,
                                      probe_path_on_disk));
}

}  // namespace velk::shell
