// The lan_share_* commands: argument decoding and answers over a LanShareState.
#pragma once

#include "common/command_args.h"
#include "common/command_reply.h"
#include "lan_share/share_state.h"

namespace velk::lan_share {

using common::CommandArgs;
using common::CommandOutcome;

// Needs the path "root"; answers with the JSON or the error that the state's start gives.
CommandOutcome lan_share_start(const CommandArgs& args, LanShareState& state);
CommandOutcome lan_share_stop(const CommandArgs& args, LanShareState& state);
CommandOutcome lan_share_status(const CommandArgs& args, LanShareState& state);
CommandOutcome lan_share_regenerate_token(const CommandArgs& args, LanShareState& state);
// Needs the boolean "locked" and answers null.
CommandOutcome lan_share_set_host_locked(const CommandArgs& args, LanShareState& state);
// Needs "requestId" and "allow"; "permission" may be left out. Answers null, or the error of the
// decision.
CommandOutcome lan_share_pair_decision(const CommandArgs& args, LanShareState& state);
// Needs "deviceId".
CommandOutcome lan_share_revoke_device(const CommandArgs& args, LanShareState& state);
CommandOutcome lan_share_revoke_all(const CommandArgs& args, LanShareState& state);
// Needs both "deviceId" and "permission".
CommandOutcome lan_share_set_device_permission(const CommandArgs& args, LanShareState& state);

}  // namespace velk::lan_share
