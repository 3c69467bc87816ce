/*
 * Carries out the share's commands: each decodes the arguments it needs, makes one call on
 * LanShareState and turns the outcome into a CommandOutcome. An argument that fails to decode
 * returns its error before the state is touched. Commands with something to report answer in JSON
 * text, the others with null.
 */
#include "lan_share/lan_share_commands.h"

namespace velk::lan_share {

namespace {

// Written as text: a plain json value would put the keys in alphabetical order.
CommandOutcome answer(const ordered_json& value) { return common::JsonText{value.dump()}; }
// Passes an error on unchanged and sends a value through the overload above, so the key order is
// kept here too.
CommandOutcome answer(const common::Result<ordered_json>& value) {
  if (!value) return std::unexpected(value.error());
  return answer(*value);
}
// For calls that can fail but have nothing to report: success becomes null.
CommandOutcome null_or(const common::Result<void>& done) {
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

}  // namespace

CommandOutcome lan_share_start(const CommandArgs& args, LanShareState& state) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  return answer(state.start(*root));
}

CommandOutcome lan_share_stop(const CommandArgs&, LanShareState& state) {
  state.stop();
  return nlohmann::json(nullptr);
}

CommandOutcome lan_share_status(const CommandArgs&, LanShareState& state) {
  return answer(state.status());
}

CommandOutcome lan_share_regenerate_token(const CommandArgs&, LanShareState& state) {
  return answer(state.regenerate_token());
}

CommandOutcome lan_share_set_host_locked(const CommandArgs& args, LanShareState& state) {
  auto locked = args.boolean("locked");
  if (!locked) return std::unexpected(locked.error());
  state.set_host_locked(*locked);
  return nlohmann::json(nullptr);
}

CommandOutcome lan_share_pair_decision(const CommandArgs& args, LanShareState& state) {
  auto id = args.string("requestId");
  if (!id) return std::unexpected(id.error());
  auto allow = args.boolean("allow");
  if (!allow) return std::unexpected(allow.error());
  // The result wraps an optional: an error stops the command, while an empty optional becomes
  // kRead in the call below.
  auto permission = args.optional_string("permission");
  if (!permission) return std::unexpected(permission.error());
  return null_or(state.pair_decision(*id, *allow, permission->value_or(std::string(kRead))));
}

CommandOutcome lan_share_revoke_device(const CommandArgs& args, LanShareState& state) {
  auto id = args.string("deviceId");
  if (!id) return std::unexpected(id.error());
  // Nothing from this call is passed on, so the answer is null whatever id was given.
  state.revoke_device(*id);
  return nlohmann::json(nullptr);
}

CommandOutcome lan_share_revoke_all(const CommandArgs&, LanShareState& state) {
  state.revoke_all();
  return nlohmann::json(nullptr);
}

// Unlike lan_share_pair_decision this has no fallback: the permission must be given.
CommandOutcome lan_share_set_device_permission(const CommandArgs& args, LanShareState& state) {
  auto id = args.string("deviceId");
  if (!id) return std::unexpected(id.error());
  auto permission = args.string("permission");
  if (!permission) return std::unexpected(permission.error());
  return null_or(state.set_device_permission(*id, *permission));
}

}  // namespace velk::lan_share
