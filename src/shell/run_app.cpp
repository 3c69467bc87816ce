#include "shell/run_app.h"

#include <gtk/gtk.h>

#include <chrono>

#include "config/app_context.h"
#include "framework/framework.h"
#include "shell/dispatcher.h"
#include "shell/window_state.h"

namespace velk {

namespace {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr unsigned kRevealFallbackSeconds = 8;

}  // namespace

int run_app(int argc, char** argv, assets::AssetTableDescriptor assets) {
  shell::flags().process_start_ms = now_ms();
  config::AppContext context = config::build_app_context_on_large_stack(assets);
  framework::Hooks hooks;
  hooks.dispatch = shell::dispatch_command;
  hooks.on_ready = [] {
    // The page reveals the window once it has painted; if it never does, show it anyway.
    g_timeout_add_seconds(
        kRevealFallbackSeconds,
        [](gpointer) -> gboolean {
          shell::reveal_main_window_once();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  };
  return framework::Application::instance().run(argc, argv, std::move(context), std::move(hooks));
}

}  // namespace velk
