/*
 * Turns a page's named call into a grant check, a table lookup and an answer through the call's
 * responder. run_framework_operation merges the scopes of the grants that apply, parses the JSON
 * body and runs the row with the call's name; answer_operation then sends the result unless the
 * operation answers later. The event operations share one process-wide listener table, which also
 * feeds the flag that says whether a window's page handles close requests. Window-state calls go
 * through handlers that have to be registered first.
 */
#include "framework/operations.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/request_body.h"
#include "config/grants.h"
#include "framework/call_answer.h"
#include "framework/operation_table.h"
#include "framework/page_scripts.h"

namespace velk::framework {

namespace {

using nlohmann::json;

constexpr std::string_view kCloseRequestedEvent = "velk:close-requested";
constexpr std::string_view kFrameworkVersion = "0.1.0";

// Operations that are another name for a granted one: intercepting close requests is
// listening to the close-requested event.
const std::pair<std::string_view, std::string_view> kGrantAliases[] = {
    {"plugin:window|intercept_close", "plugin:event|listen"},
};

// Page listeners by window, so that a close request goes to a page that listens for it.
struct Listeners {
  // Guards next_id and by_id. window_listens reads by_id without taking it, so its caller has to
  // hold it.
  std::mutex mutex;
  int64_t next_id = 1;
  std::map<int64_t, std::pair<std::string, std::string>> by_id;  // id -> (label, event)
};
Listeners& listeners() {
  static Listeners state;
  return state;
}

// Call with the listeners' mutex held: std::mutex is not recursive, and event_unlisten calls this
// from inside its own locked block.
bool window_listens(std::string_view label, std::string_view event) {
  for (const auto& [id, entry] : listeners().by_id)
    if (entry.first == label && entry.second == event) return true;
  return false;
}

// The id given back is what event_unlisten expects as eventId. Listening twice for the same event
// makes two entries, and each has to be removed by its own id.
OperationResult event_listen(OperationCall& op) {
  auto event = op.args.string("event");
  if (!event) return std::unexpected(event.error());
  std::string label = op.call.window_label;
  int64_t id;
  {
    std::lock_guard lock(listeners().mutex);
    id = listeners().next_id++;
    listeners().by_id[id] = {label, *event};
  }
  if (*event == kCloseRequestedEvent) Application::instance().set_page_handles_close(label, true);
  return json(id);
}

OperationResult event_unlisten(OperationCall& op) {
  auto id = op.args.integer("eventId", 0, INT64_MAX);
  if (!id) return std::unexpected(id.error());
  std::string label = op.call.window_label;
  bool still_closing;
  {
    std::lock_guard lock(listeners().mutex);
    auto it = listeners().by_id.find(*id);
    // An id that is unknown, already removed or owned by another window answers null, just like a
    // success; a page can only remove its own window's listeners.
    if (it == listeners().by_id.end() || it->second.first != label) return json(nullptr);
    std::string event = it->second.second;
    listeners().by_id.erase(it);
    if (event != kCloseRequestedEvent) return json(nullptr);
    // Checked after the erase: if ids 4 and 7 of one window both listen for close requests,
    // removing 4 gives true and then removing 7 gives false.
    still_closing = window_listens(label, kCloseRequestedEvent);
  }
  Application::instance().set_page_handles_close(label, still_closing);
  return json(nullptr);
}

OperationResult event_emit(OperationCall& op) {
  auto event = op.args.string("event");
  if (!event) return std::unexpected(event.error());
  json payload = nullptr;
  if (auto value = op.args.value("payload")) payload = *value;
  Application::instance().emit(*event, js_literal(payload));
  return json(nullptr);
}

OperationResult event_emit_to(OperationCall& op) {
  auto event = op.args.string("event");
  if (!event) return std::unexpected(event.error());
  auto target = op.args.string("target");
  if (!target) return std::unexpected(target.error());
  json payload = nullptr;
  if (auto value = op.args.value("payload")) payload = *value;
  emit_to_window(*target, *event, payload);
  return json(nullptr);
}

OperationResult intercept_close(OperationCall& op) {
  auto enabled = op.args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  // Sets the flag without adding a listener entry. The label argument may name a window other than
  // the caller's.
  Application::instance().set_page_handles_close(target_label(op), *enabled);
  return json(nullptr);
}

const OperationRow kAppEventRows[] = {
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", event_unlisten},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", event_emit_to},
    {"plugin:window|intercept_close", intercept_close},
    {"plugin:app|version",
     [](OperationCall&) -> OperationResult { return json(Application::instance().context().manifest.version); }},
    {"plugin:app|name",
     [](OperationCall&) -> OperationResult { return json(Application::instance().context().package.name); }},
    {"plugin:app|identifier",
     [](OperationCall&) -> OperationResult { return json(Application::instance().context().manifest.identifier); }},
    {"plugin:app|framework_version", [](OperationCall&) -> OperationResult { return json(kFrameworkVersion); }},
    {"plugin:app|bundle_type", [](OperationCall&) -> OperationResult { return json(nullptr); }},
    {"plugin:app|supports_multiple_windows", [](OperationCall&) -> OperationResult { return json(true); }},
    {"plugin:app|register_listener", [](OperationCall&) -> OperationResult { return json(nullptr); }},
    {"plugin:app|remove_listener", [](OperationCall&) -> OperationResult { return json(nullptr); }},
};

std::optional<WindowStateHandlers>& window_state_handlers() {
  static std::optional<WindowStateHandlers> handlers;
  return handlers;
}

// Walks the groups in the order listed and takes the first row whose name matches exactly; nullptr
// means that no group has it.
Operation find_operation(std::string_view name) {
  for (auto group : {app_event_operations(), window_operations(), dialog_operations(),
                     notification_operations(), process_operations(), opener_operations(),
                     path_operations(), http_operations(), updater_operations(), menu_operations()})
    for (const auto& row : group)
      if (row.name == name) return row.run;
  return nullptr;
}

// The error is tested first, then the two value kinds. With AnsweredLater neither get_if matches
// and nothing is sent, so answering is left to whatever the operation gave the responder to.
void answer_operation(CallResponder& responder, OperationResult result) {
  if (!result) return answer(responder, std::unexpected(std::move(result.error())));
  if (auto* value = std::get_if<json>(&*result))
    return answer(responder, std::move(*value));
  if (auto* bytes = std::get_if<common::RawBytes>(&*result))
    return answer(responder, common::CommandValue(std::move(*bytes)));
  // AnsweredLater: the operation answers through the responder itself.
}

}  // namespace

std::span<const OperationRow> app_event_operations() { return kAppEventRows; }

std::string target_label(const OperationCall& op) {
  // A failed read of the argument and an absent one both fall back to the calling window, so a bad
  // label raises no error here.
  auto label = op.args.optional_string("label");
  return label && *label ? **label : op.call.window_label;
}

void emit_to_window(std::string_view label, std::string_view event, const json& payload) {
  Application::instance().emit_to(label, event, js_literal(payload));
}

void set_window_state_handlers(WindowStateHandlers handlers) { window_state_handlers() = std::move(handlers); }

common::Result<void> save_window_state_via_shell() {
  // Both tests are needed: the handlers may not be registered yet, or may hold an empty
  // std::function, which throws when called.
  if (!window_state_handlers() || !window_state_handlers()->save)
    return std::unexpected("window state is not kept by this program");
  return window_state_handlers()->save();
}

common::Result<void> restore_window_state_via_shell(std::string_view label) {
  if (!window_state_handlers() || !window_state_handlers()->restore)
    return std::unexpected("window state is not kept by this program");
  window_state_handlers()->restore(label);
  return {};
}

bool run_framework_operation(CommandCall& call) {
  std::string_view key = call.name;
  // Only the key for the grant check is replaced. A call to plugin:window|intercept_close is
  // checked as plugin:event|listen, while the lookup and the error texts below keep using
  // call.name.
  for (auto [alias, granted] : kGrantAliases)
    if (key == alias) key = granted;
  // Every call that reaches this point passed the sender check: it comes from our own
  // top frame, which only ever shows a page of our own scheme.
  config::Caller caller{call.window_label, call.window_label, true, {}};
  auto decision = config::check_access(config::shipped_grants(), key, caller);
  if (!decision) {
    call.responder->reject(config::acl_refusal(call.name));
    return true;
  }
  // Looked up after the grant check, so a name without a grant gets the refusal text whether or
  // not the operation exists.
  Operation run = find_operation(call.name);
  if (!run) {
    call.responder->reject(call.name + " is not available in this program");
    return true;
  }

  std::vector<std::optional<int>> scope_ids;
  for (const auto* grant : *decision) scope_ids.push_back(grant->scope_id);
  config::UrlScope scope = config::merge_scopes(scope_ids);

  auto body = call.json ? common::parse_request_body(*call.json) : json::object();
  if (!body) {
    call.responder->reject(std::move(body.error()));
    return true;
  }
  if (body->is_null()) *body = json::object();
  common::CommandArgs args(call.name, call.json ? &*body : nullptr);
  // op refers to args, call and scope without owning them, and args and scope end with this
  // function. An operation that answers later must copy what it needs from them and keep the
  // shared responder.
  OperationCall op{args, call, scope, call.responder};
  answer_operation(*call.responder, run(op));
  return true;
}

}  // namespace velk::framework
