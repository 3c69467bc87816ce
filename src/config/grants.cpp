/*
 * Builds the table that says which window may run which framework operation, and answers access
 * checks against it. Static lists per window are expanded into keyed grants on first use, and the
 * table is shared from then on. A check looks at denials first, then gathers the allowing grants
 * that fit the caller, whose scope ids can narrow the call further. Anything the table does not
 * cover is refused with the same text.
 */
#include "config/grants.h"

#include <algorithm>
#include <initializer_list>
#include <span>

namespace velk::config {

namespace {

struct ModuleOperations {
  std::string_view module;
  std::initializer_list<std::string_view> operations;
};

// The core set that every window with a page of its own holds.
const ModuleOperations kCommonSet[] = {
    {"app",
     {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows", "framework_version"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
      "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
      "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
      "is_checked", "set_checked", "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
      "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
      "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
      "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
      "internal_toggle_maximize"}},
};

// Added for `main` on top of the common set. A module may appear in both lists, but its operations
// here are not in the common one, so `main` gets a single grant for each.
const ModuleOperations kMainOnly[] = {
    {"window", {"close", "minimize", "toggle_maximize", "start_dragging", "start_resize_dragging"}},
    {"webview", {"set_webview_zoom"}},
    {"dialog", {"message", "open", "save"}},
    {"notification",
     {"is_permission_granted", "request_permission", "notify", "register_action_types",
      "register_listener", "remove_listener", "cancel", "get_pending", "remove_active", "get_active",
      "check_permissions", "show", "batch", "list_channels", "delete_channel", "create_channel",
      "permission_state"}},
    {"process", {"exit", "restart"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
    {"window-state", {"filename", "restore_state", "save_window_state"}},
    {"opener", {"reveal_item_in_dir"}},
};

// Some of these keys, such as "plugin:window|close", are also granted to `main`. The key then
// holds two grants, one per window, and a caller meets only the one with its own label.
const ModuleOperations kCaptureOnly[] = {
    {"window",
     {"close", "start_dragging", "show", "hide", "set_focus", "set_size", "set_min_size",
      "set_position", "set_resizable"}},
};

// Operations of `capture` that carry a second, identical grant.
const ModuleOperations kCaptureSecondGrants[] = {
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"window", {"current_monitor", "outer_position", "outer_size"}},
};

// The HTTP operations of `main`, each with two scoped grants (the URL scope table's ids).
struct ScopedOperation {
  std::string_view key;
  int first_scope, second_scope;
};
// The scope ids must agree with those build_scopes fills in url_scopes.cpp: 2 to 6 for the first
// grants, 7 to 11 for the second. An id without an entry there would add no address to the merged
// scope.
const ScopedOperation kMainHttp[] = {
    {"plugin:http|fetch", 2, 7},
    {"plugin:http|fetch_cancel", 3, 8},
    {"plugin:http|fetch_send", 4, 9},
    {"plugin:http|fetch_read_body", 5, 10},
    {"plugin:http|fetch_cancel_body", 6, 11},
};
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
constexpr int kOpenUrlScope = 1;

// Gives the form in which commands are looked up: "window" and "close" become
// "plugin:window|close".
std::string key_of(std::string_view module, std::string_view operation) {
  return "plugin:" + std::string(module) + "|" + std::string(operation);
}

// The context keeps its default of local, and the webview list stays empty, so such a grant is
// matched by window label alone. The label is compiled as a glob; without wildcards it matches
// only itself.
CommandGrant local_grant(std::string_view window, std::optional<int> scope = std::nullopt) {
  CommandGrant grant;
  grant.windows.emplace_back(window);
  grant.scope_id = scope;
  return grant;
}

// Appends to whatever a key already holds rather than replacing it. The second grants of `capture`
// depend on this: "plugin:event|listen" ends up with one grant for `main` and two for `capture`.
void add_set(GrantTable& table, std::span<const ModuleOperations> set, std::string_view window) {
  for (const auto& group : set)
    for (auto operation : group.operations)
      table.allowed[key_of(group.module, operation)].push_back(local_grant(window));
}

// The order of the pushes is the order in which check_access reports grants: for
// "plugin:http|fetch" from `main` it is scope 2, then scope 7.
GrantTable build_shipped_grants() {
  GrantTable table;
  add_set(table, kCommonSet, "main");
  add_set(table, kMainOnly, "main");
  table.allowed[std::string(kOpenUrl)].push_back(local_grant("main", kOpenUrlScope));
  for (const auto& op : kMainHttp) {
    auto& grants = table.allowed[std::string(op.key)];
    grants.push_back(local_grant("main", op.first_scope));
    grants.push_back(local_grant("main", op.second_scope));
  }
  add_set(table, kCommonSet, "capture");
  add_set(table, kCaptureSecondGrants, "capture");
  add_set(table, kCaptureOnly, "capture");
  return table;
}

// An empty list matches nothing, so a grant that names neither windows nor webviews never applies.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const GlobPattern& p) { return p.matches(text); });
}

// Local grants serve only local pages and remote grants only remote ones. A remote grant also
// needs a URL pattern that matches the page; without a pattern it never applies. After that, a
// match on either the window label or the webview label is enough.
bool grant_applies(const CommandGrant& grant, const Caller& caller) {
  if (grant.context.local != caller.local) return false;
  if (!grant.context.local &&
      !(grant.context.remote_url && grant.context.remote_url->matches(caller.page_url)))
    return false;
  return any_matches(grant.windows, caller.window_label) ||
         any_matches(grant.webviews, caller.webview_label);
}

}  // namespace

// Built on the first call, with the initialisation guarded by the language against concurrent
// callers. The table then lasts until exit, so grant pointers taken from it stay valid.
const GrantTable& shipped_grants() {
  static const GrantTable table = build_shipped_grants();
  return table;
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// The returned pointers refer into the table, which must outlive the decision and stay unmodified.
// An empty list is still a success, for our own commands from a local page; a refusal is the error
// value.
AccessDecision check_access(const GrantTable& table, std::string_view command, const Caller& caller) {
  // Our own commands declare no permission: a local page calls them unchecked, and a
  // remote page meets the table like any other caller (where nothing covers it).
  if (!command.starts_with("plugin:") && caller.local) return std::vector<const CommandGrant*>{};
  // One applying denial settles the matter, whatever the allowing grants say.
  if (auto denied = table.denied.find(command); denied != table.denied.end())
    for (const auto& grant : denied->second)
      if (grant_applies(grant, caller)) return std::unexpected(acl_refusal(command));
  auto allowed = table.allowed.find(command);
  if (allowed == table.allowed.end()) return std::unexpected(acl_refusal(command));
  std::vector<const CommandGrant*> applying;
  for (const auto& grant : allowed->second)
    if (grant_applies(grant, caller)) applying.push_back(&grant);
  // The key exists but belongs to others: `capture` asking for "plugin:process|exit" ends here,
  // with the same text as for an unknown key.
  if (applying.empty()) return std::unexpected(acl_refusal(command));
  return applying;
}

// Poses as a local page with the given window label and no webview label, and tests the allowed
// side of the table only. The keys come out in the map's sorted order.
std::vector<std::string> operations_held(const GrantTable& table, std::string_view label) {
  std::vector<std::string> held;
  Caller caller{label, {}, true, {}};
  for (const auto& [key, grants] : table.allowed)
    if (std::any_of(grants.begin(), grants.end(),
                    [&](const CommandGrant& g) { return grant_applies(g, caller); }))
      held.push_back(key);
  return held;
}

}  // namespace velk::config
