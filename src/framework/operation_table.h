// The rows of the framework operations, one group per file (window, dialog, http, ...).
// Internal to src/framework: it brings the JSON header in.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "config/url_scopes.h"
#include "framework/framework.h"

namespace velk::framework {

// An operation that answers later through the call's responder (a dialog, a request).
struct AnsweredLater {};

using OperationValue = std::variant<nlohmann::json, common::RawBytes, AnsweredLater>;
using OperationResult = std::expected<OperationValue, std::string>;

struct OperationCall {
  const common::CommandArgs& args;
  const CommandCall& call;
  // The allow and deny lists of the applying grants' scopes, in grant order.
  const config::UrlScope& scope;
  std::shared_ptr<CallResponder> responder;
};

using Operation = OperationResult (*)(OperationCall&);

struct OperationRow {
  std::string_view name;
  Operation run;
};

std::span<const OperationRow> app_event_operations();
std::span<const OperationRow> window_operations();
std::span<const OperationRow> dialog_operations();
std::span<const OperationRow> menu_operations();
std::span<const OperationRow> notification_operations();
std::span<const OperationRow> process_operations();
std::span<const OperationRow> opener_operations();
std::span<const OperationRow> path_operations();
std::span<const OperationRow> http_operations();
std::span<const OperationRow> updater_operations();

// The program a restart runs: set once an update was installed (the running file is gone).
std::optional<std::filesystem::path>& restart_program();

// The window an operation acts on: its `label` argument, else the calling window.
std::string target_label(const OperationCall& op);

// Sends an event to one window's page.
void emit_to_window(std::string_view label, std::string_view event, const nlohmann::json& payload);

// The window-state operations hand over to the shell's handlers.
common::Result<void> save_window_state_via_shell();
common::Result<void> restore_window_state_via_shell(std::string_view label);

}  // namespace velk::framework
