#include "shell/run_app.h"

#include <nlohmann/json.hpp>

#include "common/shutdown.h"
#include "common/task_pool.h"
#include "common/time.h"
#include "config/app_context.h"
#include "framework/framework.h"
#include "framework/operations.h"
#include "framework/start_trace.h"
#include "shell/dispatcher.h"
#include "shell/setup.h"
#include "shell/shell_state.h"
#include "shell/window_placement.h"
#include "text_scan/scan_control.h"

namespace velk {

namespace shell {
ShellState::ShellState()
    : workspace_watchers([](const std::string& event, const nlohmann::json& payload) {
        framework::Application::instance().emit(event, payload.dump(-1, ' ', false,
                                                                   nlohmann::json::error_handler_t::replace));
      }) {}

ShellState& shell_state() {
  static ShellState state;
  return state;
}
}  // namespace shell

int run_app(int argc, char** argv, assets::AssetTableDescriptor assets) {
  common::record_process_start_ms();
  framework::trace_start_step("main");
  shell::shell_state();  // the state objects exist before anything can call a command
  // Registered first, so it runs after every subsystem's own hook: commands still queued
  // when the program quits are dropped instead of run during teardown.
  common::on_shutdown("queued commands", [] {
    common::TaskPool::shared().close();
    common::TaskPool::blocking().close();
  });
  // Runs before the pools close: scans still running must not hold the exit.
  common::on_shutdown("text scans", text_scan::cancel_all);
  config::AppContext context = config::build_app_context_on_large_stack(assets);
  framework::trace_start_step("app-context");
  framework::Hooks hooks;
  hooks.dispatch = shell::dispatch_command;
  hooks.setup = shell::setup;
  hooks.on_second_instance = shell::on_second_instance;
  hooks.on_close_requested = [](std::string_view label) {
    return label != "main" || shell::on_main_close_requested();
  };
  hooks.on_window_created = shell::restore_window_state;
  hooks.on_window_closing = [](std::string_view label) {
    if (label == "main") (void)shell::save_window_states();
  };
  // "plugin:<id>" when the main page's thread enters a plugin's code, "plugin:" when it leaves.
  hooks.on_page_signal = [](std::string_view label, std::string_view text) {
    constexpr std::string_view kPlugin = "plugin:";
    if (label != "main" || !text.starts_with(kPlugin)) return;
    shell::shell_state().diagnostics.plugin_activity(text.substr(kPlugin.size()));
  };
  framework::set_window_state_handlers(
      {shell::save_window_states, [](std::string_view label) {
         if (GtkWindow* window = framework::Application::instance().window(label))
           shell::restore_window_state(label, window);
       }});
  return framework::Application::instance().run(argc, argv, std::move(context), std::move(hooks));
}

}  // namespace velk
