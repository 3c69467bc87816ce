#include "shell/command_rows.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "framework/framework.h"
#include "shell/window_state.h"

namespace velk::shell {

using common::CommandArgs;
using common::CommandOutcome;
using nlohmann::json;

ShellFlags& flags() {
  static ShellFlags f;
  return f;
}

void reveal_main_window_once() {
  if (flags().main_revealed.exchange(true)) return;
  framework::Application::run_on_main([] {
    GtkWindow* main = framework::Application::instance().window("main");
    if (!main) return;
    gtk_widget_show(GTK_WIDGET(main));
    gtk_window_present(main);
    if (GtkWindow* splash = framework::Application::instance().window("splash"))
      gtk_widget_destroy(GTK_WIDGET(splash));
  });
}

namespace {

CommandOutcome not_available(const CommandArgs& args) {
  return std::unexpected("Command " + args.command() + " is not available yet");
}

const CommandRow kRows[] = {
    {"startup_flags", Mode::Inline,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       return json{{"safeMode", flags().safe_mode.load()},
                   {"portable", false},
                   {"background", flags().start_background.load()},
                   {"minimized", flags().start_minimized.load()}};
     }},
    {"reveal_main_window", Mode::Sync,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       reveal_main_window_once();
       return json(nullptr);
     }},
    {"show_main_window", Mode::Sync,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       flags().main_revealed = true;
       if (GtkWindow* main = framework::Application::instance().window("main")) {
         gtk_widget_show(GTK_WIDGET(main));
         gtk_window_present(main);
       }
       return json(nullptr);
     }},
    {"process_started_ms", Mode::Sync,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       return json(flags().process_start_ms.load());
     }},
    {"save_window_state_now", Mode::Sync,
     [](const CommandArgs& a, CommandContext&) { return not_available(a); }},
};

#ifdef VELK_TEST_HOOKS
const CommandRow kTestRows[] = {
    // Answers its arguments as they arrived.
    {"__test_echo", Mode::Sync,
     [](const CommandArgs& a, CommandContext& c) -> CommandOutcome {
       auto value = a.value("value");
       if (!value) return std::unexpected(value.error());
       return json{{"value", *value}, {"window", c.window_label}};
     }},
    // Answers `length` raw bytes 0, 1, 2, ... (mod 256).
    {"__test_bytes", Mode::Sync,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto length = a.integer("length", 0, 64 << 20);
       if (!length) return std::unexpected(length.error());
       common::RawBytes out;
       out.bytes.resize(static_cast<size_t>(*length));
       for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = static_cast<uint8_t>(i);
       return out;
     }},
    // Waits `ms` on the task pool, then answers `value` (or fails with it).
    {"__test_async", Mode::Async,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto ms = a.integer("ms", 0, 10000);
       if (!ms) return std::unexpected(ms.error());
       auto value = a.string("value");
       if (!value) return std::unexpected(value.error());
       std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
       if (a.optional_boolean("fail").value_or(std::nullopt).value_or(false))
         return std::unexpected(*value);
       return json(*value);
     }},
    // Emits `event` with `payload` to every window, from a worker thread.
    {"__test_emit", Mode::Async,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto event = a.string("event");
       if (!event) return std::unexpected(event.error());
       auto payload = a.value("payload");
       if (!payload) return std::unexpected(payload.error());
       framework::Application::instance().emit(*event, payload->dump());
       return json(nullptr);
     }},
    // Sends each string of `messages` to the caller's channel `channel`, in order.
    {"__test_channel", Mode::Async,
     [](const CommandArgs& a, CommandContext& c) -> CommandOutcome {
       auto channel = a.string("channel");
       if (!channel) return std::unexpected(channel.error());
       auto messages = a.string_array("messages");
       if (!messages) return std::unexpected(messages.error());
       constexpr std::string_view kPrefix = "__CHANNEL__:";
       if (!channel->starts_with(kPrefix)) return std::unexpected("invalid channel " + *channel);
       int64_t id = std::stoll(channel->substr(kPrefix.size()));
       for (const auto& m : *messages)
         framework::Application::instance().send_channel(c.window_label, id, json(m).dump());
       return json(nullptr);
     }},
};
#endif

}  // namespace

std::span<const CommandRow> shell_command_rows() { return kRows; }
#ifdef VELK_TEST_HOOKS
std::span<const CommandRow> test_hook_rows() { return kTestRows; }
#endif

}  // namespace velk::shell
