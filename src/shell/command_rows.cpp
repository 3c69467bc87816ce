// The command table: every named command of the page, its mode and its body.
#include "shell/command_rows.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <future>
#include <thread>

#include "diagnostics/diagnostics_commands.h"
#include "dilmo_auth/dilmo_commands.h"
#include "assets/asset_server.h"
#include "files/file_commands.h"
#include "lan_share/lan_share_commands.h"
#include "framework/call_answer.h"
#include "text_scan/text_scan.h"
#include "workspace_scan/workspace_scan.h"
#include "common/paths.h"
#include "common/task_pool.h"
#include "framework/framework.h"
#include "pdf/pdf_commands.h"
#include "net/remote_image_command.h"
#include "net/url.h"
#include "plugin_http/plugin_http_commands.h"
#include "secrets/secret_commands.h"
#include "tool_runtime/tool_commands.h"
#include "shell/builtin_commands.h"
#include "shell/capture_window.h"
#include "shell/setup.h"
#include "shell/shell_state.h"
#include "shell/splash.h"
#include "shell/window_placement.h"
#include "shell/window_theme.h"

namespace velk::shell {

using common::CommandArgs;
using common::CommandOutcome;
using nlohmann::json;

namespace {

CommandOutcome open_capture_window(const CommandArgs&, CommandContext&) {
  shell_state().capture_source.store(std::nullopt);
  spawn_capture_window();
  return json(nullptr);
}

CommandOutcome take_capture_source(const CommandArgs&, CommandContext&) {
  auto source = shell_state().capture_source.take();
  return source ? json(*source) : json(nullptr);
}

// Nothing on this platform tells which application a capture started from.
CommandOutcome read_capture_source(const CommandArgs&, CommandContext&) { return json(nullptr); }

template <std::optional<std::string> (*Set)(std::optional<std::string>)>
CommandOutcome set_shortcut(const CommandArgs& args, CommandContext&) {
  auto shortcut = args.optional_string("shortcut");
  if (!shortcut) return std::unexpected(shortcut.error());
  if (auto refused = Set(*shortcut)) return std::unexpected(*refused);
  return json(nullptr);
}

CommandOutcome reveal_main_window(const CommandArgs&, CommandContext&) {
  reveal_main_window_once();
  return json(nullptr);
}

CommandOutcome show_main_window(const CommandArgs&, CommandContext&) {
  activate_main_window();
  return json(nullptr);
}

template <CommandOutcome (*F)(const CommandArgs&, diagnostics::Diagnostics&)>
CommandOutcome with_diagnostics(const CommandArgs& args, CommandContext&) {
  return F(args, shell_state().diagnostics);
}

template <CommandOutcome (*F)(const CommandArgs&, workspace_scan::WorkspaceWatchers&)>
CommandOutcome with_watchers(const CommandArgs& args, CommandContext&) {
  return F(args, shell_state().workspace_watchers);
}

template <CommandOutcome (*F)(const CommandArgs&, const std::string& caller)>
CommandOutcome with_caller(const CommandArgs& args, CommandContext& context) {
  return F(args, context.window_label);
}

template <CommandOutcome (*F)(const CommandArgs&)>
CommandOutcome plain(const CommandArgs& args, CommandContext&) {
  return F(args);
}

// Whole-file reads and writes can take seconds (a large note, a slow disk). They keep their
// mode: the arguments are decoded inside the call, so a bad one is answered at once. The
// file work then runs on the file pool, in order per path, and answers when it is done, so
// the window stays responsive meanwhile.
CommandOutcome answer_off_main_thread(common::Result<files::FileWork> work, CommandContext& context) {
  if (!work) return std::unexpected(std::move(work.error()));
  if (!context.responder) return work->run();
  context.answered_later = true;
  files::post_file_work(work->path, [run = std::move(work->run), responder = context.responder] {
    framework::answer(*responder, run());
  });
  return json(nullptr);
}

template <common::Result<files::FileWork> (*Prepare)(const CommandArgs&)>
CommandOutcome off_main_thread(const CommandArgs& args, CommandContext& context) {
  return answer_off_main_thread(Prepare(args), context);
}

// A copy reports its progress to the channel the calling window passed as `onProgress`
// (optional), as {"copied": bytes, "total": bytes}.
CommandOutcome copy_file(const CommandArgs& args, CommandContext& context) {
  auto channel_text = args.optional_string("onProgress");
  if (!channel_text) return std::unexpected(channel_text.error());
  files::CopyProgressSink progress;
  if (*channel_text) {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    const std::string& text = **channel_text;
    int64_t channel = 0;
    auto digits = std::string_view(text).substr(std::min(text.size(), kPrefix.size()));
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), channel);
    if (!text.starts_with(kPrefix) || error != std::errc() || end != digits.data() + digits.size())
      return std::unexpected(args.error("onProgress", "invalid value: expected a channel"));
    progress = [label = context.window_label, channel](uint64_t copied, uint64_t total) {
      framework::Application::instance().send_channel(
          label, channel, json{{"copied", copied}, {"total", total}}.dump());
    };
  }
  return answer_off_main_thread(files::copy_file_work(args, std::move(progress)), context);
}

// The one LAN share of the process, with the windows as its event sink and the embedded
// web app as its assets. Never destroyed: its server may outlive static destruction.
lan_share::LanShareState& lan_share_state() {
  static auto* state = [] {
    lan_share::LanShareEnv env = lan_share::default_env();
    env.emit = [](std::string_view event, std::string_view payload) {
      framework::Application::instance().emit(event, payload);
    };
    env.asset = [](std::string_view path) -> std::optional<lan_share::Asset> {
      const auto& table = framework::Application::instance().context().assets;
      if (!table) return std::nullopt;
      auto found = assets::serve_asset_path(*table, path);
      if (!found) return std::nullopt;
      return lan_share::Asset{found->key, *found->body, found->content_type};
    };
    return new lan_share::LanShareState(std::move(env));
  }();
  return *state;
}

template <CommandOutcome (*F)(const CommandArgs&, lan_share::LanShareState&)>
CommandOutcome with_lan_share(const CommandArgs& args, CommandContext&) {
  return F(args, lan_share_state());
}

// Commands that act on the caller's window: a call from a web view that is not a window's
// own is refused before its arguments are read. The label is taken on the main thread when
// the call arrives, so this check is safe on any thread.
template <CommandOutcome (*F)(const CommandArgs&)>
CommandOutcome from_window(const CommandArgs& args, CommandContext& context) {
  if (context.window_label.empty()) return std::unexpected("current webview is not a WebviewWindow");
  return F(args);
}

// Network requests run on the network lane of their purpose, never on the shared pool: a
// server that stalls holds up neither other commands nor requests of another purpose, and
// within a lane it holds only the few threads of its key. The arguments are decoded first,
// so a bad one is answered at once.
using LaneKey = std::string (*)(const CommandArgs&);

std::string no_key(const CommandArgs&) { return {}; }

// A plugin's requests: at most a few threads per plugin.
std::string plugin_key(const CommandArgs& args) { return args.string("pluginId").value_or(""); }

// Images: at most a few threads per host.
std::string host_key(const CommandArgs& args) {
  auto url = args.string("url");
  if (!url) return {};
  auto parsed = net::parse_url(*url);
  return parsed ? parsed->host : std::string();
}

template <common::Result<std::function<CommandOutcome()>> (*Prepare)(const CommandArgs&), common::NetworkLane Lane,
          LaneKey Key = no_key>
CommandOutcome on_network_lane(const CommandArgs& args, CommandContext& context) {
  auto work = Prepare(args);
  if (!work) return std::unexpected(std::move(work.error()));
  if (!context.responder) return (*work)();
  context.answered_later = true;
  common::network_lane(Lane).post(
      Key(args), [run = std::move(*work), responder = context.responder] { framework::answer(*responder, run()); });
  return json(nullptr);
}

constexpr auto kImageLane = common::NetworkLane::Image, kPluginLane = common::NetworkLane::Plugin,
               kAccountLane = common::NetworkLane::Account;

template <CommandOutcome (*F)(const CommandArgs&, tool_runtime::ToolRuntime&)>
CommandOutcome with_tools(const CommandArgs& args, CommandContext&) {
  return F(args, tool_runtime::tool_runtime());
}

// A tool's events go to the channel the calling window gave.
CommandOutcome tool_spawn(const CommandArgs& args, CommandContext& context) {
  std::string label = context.window_label;
  return tool_runtime::tool_spawn(args, tool_runtime::tool_runtime(), [label](int64_t channel, std::string event) {
    framework::Application::instance().send_channel(label, channel, event);
  });
}

// A write is answered once its bytes reached the tool: the main thread never waits on a pipe.
CommandOutcome tool_write(const CommandArgs& args, CommandContext& context) {
  if (!context.responder) {
    std::promise<CommandOutcome> done;
    auto answered = done.get_future();
    tool_runtime::tool_write(args, tool_runtime::tool_runtime(),
                             [&done](CommandOutcome outcome) { done.set_value(std::move(outcome)); });
    return answered.get();
  }
  context.answered_later = true;
  tool_runtime::tool_write(args, tool_runtime::tool_runtime(), [responder = context.responder](CommandOutcome outcome) {
    framework::answer(*responder, std::move(outcome));
  });
  return json(nullptr);
}

constexpr Mode I = Mode::Inline, S = Mode::Sync, A = Mode::Async;

const CommandRow kRows[] = {
    // Native shell
    {"startup_flags", I, startup_flags},
    {"take_pending_path", I, take_pending_path},
    {"take_pending_uri", I, take_pending_uri},
    {"show_main_window", S, show_main_window},
    {"reveal_main_window", S, reveal_main_window},
    {"save_window_state_now", S, save_window_state_now},
    {"set_background_mode", S, set_background_mode},
    {"hold_close", S, hold_close},
    {"open_capture_window", I, open_capture_window},
    {"take_capture_source", S, take_capture_source},
    {"read_capture_source", S, read_capture_source},
    {"set_capture_shortcut", S, set_shortcut<set_capture_shortcut>},
    {"set_summon_shortcut", S, set_shortcut<set_summon_shortcut>},
    {"read_clipboard", I, read_clipboard},
    {"read_native_diagnostics", S, with_diagnostics<diagnostics::read_native_diagnostics>},
    {"read_native_perf", S, with_diagnostics<diagnostics::read_native_perf>},
    {"heartbeat", S, with_diagnostics<diagnostics::heartbeat>},
    {"diagnostics_dir", S, with_diagnostics<diagnostics::diagnostics_dir>},
    {"take_plugin_freeze", S, with_diagnostics<diagnostics::take_plugin_freeze>},
    {"set_diagnostics_enabled", S, with_diagnostics<diagnostics::set_diagnostics_enabled>},
    {"clear_native_diagnostics", S, with_diagnostics<diagnostics::clear_native_diagnostics>},
    {"process_started_ms", S, process_started_ms},
    {"set_folder_context_menu", S, set_folder_context_menu},
    {"uri_scheme_status", S, uri_scheme_status},
    {"set_uri_scheme_registered", S, set_uri_scheme_registered},
    {"is_default_md_reader", S, is_default_md_reader},
    {"open_default_apps", S, open_default_apps},
    {"open_devtools", S, open_devtools},
    // Workspace and file access
    {"read_text_file", S, off_main_thread<files::read_text_file_work>, true},
    {"write_text_file", S, off_main_thread<files::write_text_file_work>, true},
    {"read_file_bytes", S, off_main_thread<files::read_file_bytes_work>, true},
    {"write_file_bytes", S, off_main_thread<files::write_file_bytes_work>, true},
    {"read_text_many", A, plain<files::read_text_many>},
    {"read_document", I, off_main_thread<files::read_document_work>, true},
    {"file_identity", I, plain<files::file_identity>},
    {"temp_file_dir", I, plain<files::temp_file_dir>},
    {"list_dir", A, plain<files::list_dir>},
    {"scan_tree", A, plain<workspace_scan::scan_tree>},
    {"make_dir", S, plain<files::make_dir>},
    {"rename_path", S, plain<files::rename_path>},
    {"remove_path", S, off_main_thread<files::remove_path_work>, true},
    {"copy_file", S, copy_file, true},
    {"stat_file", S, plain<files::stat_file>},
    {"canonicalize_path", S, plain<files::canonicalize_path>},
    {"path_presence", S, plain<files::path_presence>},
    {"default_vault_dir", S, plain<files::default_vault_dir>},
    {"mobile_notes_dir", S, plain<files::mobile_notes_dir>},
    {"open_folder", S, plain<files::open_folder>},
    {"open_external_file", S, plain<files::open_external_file>},
    {"watch_workspace", S, with_watchers<workspace_scan::watch_workspace>},
    {"unwatch_workspace", S, with_watchers<workspace_scan::unwatch_workspace>},
    {"watch_aux_dir", S, with_watchers<workspace_scan::watch_aux_dir>},
    {"saf_available", A, plain<files::saf_available>},
    {"saf_device_profile", A, plain<files::saf_device_profile>},
    {"saf_scan_tree", A, plain<files::saf_scan_tree>},
    {"saf_read_text_many", A, plain<files::saf_read_text_many>},
    {"saf_read_text_slice", A, plain<files::saf_read_text_slice>},
    {"saf_read_bytes", A, plain<files::saf_read_bytes>},
    {"saf_stat", A, plain<files::saf_stat>},
    {"saf_write_text", A, plain<files::saf_write_text>},
    {"saf_create_folder", A, plain<files::saf_create_folder>},
    {"saf_rename", A, plain<files::saf_rename>},
    {"saf_remove", A, plain<files::saf_remove>},
    // Editor, search, preferences and export
    {"fetch_remote_image", A, on_network_lane<net::fetch_remote_image_work, kImageLane, host_key>},
    {"scan_workspace_text", A, with_caller<text_scan::scan_workspace_text>},
    {"set_window_background", S, set_window_background},
    {"system_theme", S, system_theme},
    {"system_caret", S, system_caret},
    {"set_menu_shortcuts", S, set_menu_shortcuts},
    {"print_pdf", A, from_window<pdf::print_pdf>},
    {"pdf_add_bookmarks", S, off_main_thread<pdf::pdf_add_bookmarks_work>},
    {"pdf_probe", A, from_window<pdf::pdf_probe>},
    {"pdf_export_macos", A, from_window<pdf::pdf_export_macos>},
    {"print_document", S, from_window<pdf::print_document>},
    // Plugin platform and external tools
    {"secret_get", I, plain<secrets::secret_get>},
    {"secret_set", S, plain<secrets::secret_set>},
    {"secret_delete", I, plain<secrets::secret_delete>},
    {"plugin_net_declare", S, plain<plugin_http::plugin_net_declare>},
    {"plugin_net_grant", S, plain<plugin_http::plugin_net_grant>},
    {"plugin_net_revoke", S, plain<plugin_http::plugin_net_revoke>},
    {"plugin_http_request", A, on_network_lane<plugin_http::plugin_http_request_work, kPluginLane, plugin_key>},
    {"tool_declare", S, with_tools<tool_runtime::tool_declare>},
    {"tool_grant", S, with_tools<tool_runtime::tool_grant>},
    {"tool_revoke", S, with_tools<tool_runtime::tool_revoke>},
    {"tool_policy", S, with_tools<tool_runtime::tool_policy>},
    {"tool_set_source", S, with_tools<tool_runtime::tool_set_source>},
    {"tool_list", A, with_tools<tool_runtime::tool_list>},
    {"tool_probe", A, with_tools<tool_runtime::tool_probe>},
    {"tool_get", A, with_tools<tool_runtime::tool_get>},
    {"tool_spawn", S, tool_spawn},
    {"tool_write", S, tool_write},
    {"tool_end", S, with_tools<tool_runtime::tool_end>},
    {"tool_kill", S, with_tools<tool_runtime::tool_kill>},
    // LAN share and account sign-in
    {"lan_share_start", A, with_lan_share<lan_share::lan_share_start>},
    {"lan_share_stop", S, with_lan_share<lan_share::lan_share_stop>},
    {"lan_share_status", A, with_lan_share<lan_share::lan_share_status>},
    {"lan_share_regenerate_token", A, with_lan_share<lan_share::lan_share_regenerate_token>},
    {"lan_share_set_host_locked", A, with_lan_share<lan_share::lan_share_set_host_locked>},
    {"lan_share_pair_decision", A, with_lan_share<lan_share::lan_share_pair_decision>},
    {"lan_share_revoke_device", A, with_lan_share<lan_share::lan_share_revoke_device>},
    {"lan_share_revoke_all", A, with_lan_share<lan_share::lan_share_revoke_all>},
    {"lan_share_set_device_permission", A, with_lan_share<lan_share::lan_share_set_device_permission>},
    {"dilmo_oauth_exchange", A, on_network_lane<dilmo_auth::dilmo_oauth_exchange_work, kAccountLane>},
    {"dilmo_auth_status", A, on_network_lane<dilmo_auth::dilmo_auth_status_work, kAccountLane>},
    {"dilmo_auth_refresh", A, on_network_lane<dilmo_auth::dilmo_auth_refresh_work, kAccountLane>},
    {"dilmo_logout", S, plain<dilmo_auth::dilmo_logout>},
};

#ifdef VELK_TEST_HOOKS
const CommandRow kTestRows[] = {
    // Answers its arguments as they arrived.
    {"__test_echo", S,
     [](const CommandArgs& a, CommandContext& c) -> CommandOutcome {
       auto value = a.value("value");
       if (!value) return std::unexpected(value.error());
       return json{{"value", *value}, {"window", c.window_label}};
     }},
    // Answers `length` raw bytes 0, 1, 2, ... (mod 256).
    {"__test_bytes", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto length = a.integer("length", 0, 64 << 20);
       if (!length) return std::unexpected(length.error());
       common::RawBytes out;
       out.bytes.resize(static_cast<size_t>(*length));
       for (size_t i = 0; i < out.bytes.size(); ++i) out.bytes[i] = static_cast<uint8_t>(i);
       return out;
     }},
    // Waits `ms` on the task pool, then answers `value` (or fails with it).
    {"__test_async", A,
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
    {"__test_emit", A,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto event = a.string("event");
       if (!event) return std::unexpected(event.error());
       auto payload = a.value("payload");
       if (!payload) return std::unexpected(payload.error());
       framework::Application::instance().emit(*event, payload->dump());
       return json(nullptr);
     }},
    // Activates a menu item by id, as the toolkit's menu would.
    {"__test_menu_event", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto id = a.string("id");
       if (!id) return std::unexpected(id.error());
       on_menu_event(*id);
       return json(nullptr);
     }},
    // Stores a pending path or link, as a launch would.
    {"__test_store_pending", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto path = a.optional_string("path");
       auto uri = a.optional_string("uri");
       if (!path || !uri) return std::unexpected(!path ? path.error() : uri.error());
       if (*path) shell_state().pending_path.store(**path);
       if (*uri) shell_state().pending_uri.store(**uri);
       return json(nullptr);
     }},
    // How the main window stands, and where its saved state is kept.
    {"__test_main_window", S,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       GtkWindow* main = framework::Application::instance().window("main");
       if (!main) return json(nullptr);
       int w = 0, h = 0;
       gtk_window_get_size(main, &w, &h);
       return json{{"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(main)))},
                   {"decorated", static_cast<bool>(gtk_window_get_decorated(main))},
                   {"maximized", static_cast<bool>(gtk_window_is_maximized(main))},
                   {"width", w},
                   {"height", h},
                   {"splash", splash_open()},
                   {"stateFile", (common::app_config_dir().value_or("") / ".window-state.json").string()}};
     }},
    // The addresses that would have been opened in other programs during this test run.
    {"__test_opened_outside", S,
     [](const CommandArgs&, CommandContext&) -> CommandOutcome {
       return json(framework::Application::instance().opened_outside_in_tests());
     }},
    // Puts text on the clipboard, as another program would.
    {"__test_set_clipboard", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto text = a.string("text");
       if (!text) return std::unexpected(text.error());
       GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
       if (text->empty())
         gtk_clipboard_clear(clipboard);
       else
         gtk_clipboard_set_text(clipboard, text->c_str(), static_cast<gint>(text->size()));
       return json(nullptr);
     }},
    // Answered on the main thread: how many calls of `command` arrived, how many file jobs
    // were handed on for `path`, and whether `path` exists now. A call decoded off the main
    // thread has arrived before its file job is handed on; one decoded on it, not.
    {"__test_intake_probe", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto command = a.string("command");
       if (!command) return std::unexpected(command.error());
       auto path = a.path("path");
       if (!path) return std::unexpected(path.error());
       struct stat st {};
       return json{{"received", calls_received(*command)},
                   {"posted", files::file_work_posted(*path)},
                   {"exists", lstat(path->c_str(), &st) == 0}};
     }},
    // Makes `count` small files in `folder` (created), for deletes of large folders.
    {"__test_make_files", S,
     [](const CommandArgs& a, CommandContext&) -> CommandOutcome {
       auto folder = a.path("folder");
       if (!folder) return std::unexpected(folder.error());
       auto count = a.integer("count", 0, 1'000'000);
       if (!count) return std::unexpected(count.error());
       std::error_code error;
       std::filesystem::create_directories(*folder, error);
       for (int64_t i = 0; i < *count && !error; ++i) {
         std::string name = *folder + "/f" + std::to_string(i) + ".md";
         if (FILE* f = std::fopen(name.c_str(), "w")) std::fclose(f);
       }
       if (error) return std::unexpected(error.message());
       return json(nullptr);
     }},
    // Sends each string of `messages` to the caller's channel `channel`, in order.
    {"__test_channel", A,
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
