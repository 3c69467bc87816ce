#include "shell/builtin_commands.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

#include "common/time.h"
#include "framework/call_answer.h"
#include "framework/framework.h"
#include "shell/shell_state.h"

namespace velk::shell {

using common::CommandArgs;
using common::CommandOutcome;
using nlohmann::json;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return out;
}

json optional_text(std::optional<std::string> value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace

bool safe_mode_from(std::span<const std::string> args, std::optional<std::string_view> env) {
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--safe-mode") return true;
  if (!env) return false;
  std::string value = ascii_lower(*env);
  return value == "1" || value == "true";
}

CommandOutcome startup_flags(const CommandArgs&, CommandContext&) {
  const char* env = std::getenv("VELK_SAFE_MODE");
  auto& s = shell_state();
  bool safe = safe_mode_from(s.process_args, env ? std::optional<std::string_view>(env) : std::nullopt);
  json flags{{"safeMode", safe},
             {"portable", false},
             {"background", s.start_background.load()},
             {"minimized", s.start_minimized.load()}};
#ifdef VELK_TEST_HOOKS
  // The page keeps its download hosts on loopback in a test build, stand-in or not.
  flags["testBuild"] = true;
  // Test builds talk to a loopback stand-in for the API server (usage report, feedback).
  if (const char* api = std::getenv("VELK_TEST_API_ORIGIN"); api && *api) flags["apiOrigin"] = api;
  // ... and for every download host of plugins, themes and indexes.
  if (const char* sources = std::getenv("VELK_TEST_SOURCES_ORIGIN"); sources && *sources) flags["sourcesOrigin"] = sources;
  // and tell an in-app test where its loopback fixture server listens.
  if (const char* fixture = std::getenv("VELK_TEST_FIXTURE_ORIGIN"); fixture && *fixture) flags["fixtureOrigin"] = fixture;
  // ... and which loopback addresses the plugin network guard takes for public hosts.
  if (const char* hosts = std::getenv("VELK_TEST_PUBLIC_HOSTS"); hosts && *hosts) flags["publicHosts"] = hosts;
#endif
  return flags;
}

CommandOutcome take_pending_path(const CommandArgs&, CommandContext&) {
  return optional_text(shell_state().pending_path.take());
}

CommandOutcome take_pending_uri(const CommandArgs&, CommandContext&) {
  return optional_text(shell_state().pending_uri.take());
}

// Asks the clipboard for text and answers when it arrives, without a nested main loop.
CommandOutcome read_clipboard(const CommandArgs&, CommandContext& context) {
  context.answered_later = true;
  auto* responder = new std::shared_ptr<framework::CallResponder>(context.responder);
  gtk_clipboard_request_text(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        auto* r = static_cast<std::shared_ptr<framework::CallResponder>*>(data);
        if (text)
          framework::answer(**r, json(std::string(text)));
        else
          (*r)->reject(
              "The clipboard contents were not available in the requested format or the "
              "clipboard is empty.");
        delete r;
      },
      responder);
  return json(nullptr);
}

CommandOutcome process_started_ms(const CommandArgs&, CommandContext&) {
  return json(common::process_start_ms());
}

CommandOutcome open_devtools(const CommandArgs&, CommandContext& context) {
  if (!framework::Application::instance().open_inspector(context.window_label))
    return std::unexpected("current webview is not a WebviewWindow");
  return json(nullptr);
}

CommandOutcome set_folder_context_menu(const CommandArgs& args, CommandContext&) {
  if (auto enabled = args.boolean("enabled"); !enabled) return std::unexpected(enabled.error());
  return json(false);
}

CommandOutcome uri_scheme_status(const CommandArgs&, CommandContext&) {
  return json("unsupported");
}

CommandOutcome set_uri_scheme_registered(const CommandArgs& args, CommandContext&) {
  if (auto enabled = args.boolean("enabled"); !enabled) return std::unexpected(enabled.error());
  return std::unexpected("only available on Windows");
}

// The Linux build has no native menu accelerators: the map is checked, then set aside.
CommandOutcome set_menu_shortcuts(const CommandArgs& args, CommandContext&) {
  if (auto shortcuts = args.string_map("shortcuts"); !shortcuts)
    return std::unexpected(shortcuts.error());
  return json(nullptr);
}

CommandOutcome is_default_md_reader(const CommandArgs&, CommandContext&) { return json(false); }

CommandOutcome open_default_apps(const CommandArgs&, CommandContext&) {
  return std::unexpected("only available on Windows");
}

}  // namespace velk::shell
