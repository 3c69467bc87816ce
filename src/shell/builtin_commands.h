// Small commands whose whole behaviour lives in the shell.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "shell/dispatcher.h"

namespace velk::shell {

// Safe mode: "--safe-mode" among the arguments, else VELK_SAFE_MODE "1" or "true" (any case).
bool safe_mode_from(std::span<const std::string> args, std::optional<std::string_view> env);

// Safe mode is worked out anew on each call from the process arguments and the environment;
// `portable` is a fixed false.
common::CommandOutcome startup_flags(const common::CommandArgs&, CommandContext&);
common::CommandOutcome take_pending_path(const common::CommandArgs&, CommandContext&);
common::CommandOutcome take_pending_uri(const common::CommandArgs&, CommandContext&);
// Marks the call as answered later, so the null it returns is not the reply. The clipboard
// callback replies through the context's responder, which must be set, and rejects when there is
// no text.
common::CommandOutcome read_clipboard(const common::CommandArgs&, CommandContext&);
common::CommandOutcome process_started_ms(const common::CommandArgs&, CommandContext&);
common::CommandOutcome open_devtools(const common::CommandArgs&, CommandContext&);
// Changes nothing: a valid `enabled` is answered with false.
common::CommandOutcome set_folder_context_menu(const common::CommandArgs&, CommandContext&);
common::CommandOutcome uri_scheme_status(const common::CommandArgs&, CommandContext&);
// `enabled` is decoded first, so a bad argument gets its own error instead of the platform
// refusal.
common::CommandOutcome set_uri_scheme_registered(const common::CommandArgs&, CommandContext&);
common::CommandOutcome set_menu_shortcuts(const common::CommandArgs&, CommandContext&);
common::CommandOutcome is_default_md_reader(const common::CommandArgs&, CommandContext&);
common::CommandOutcome open_default_apps(const common::CommandArgs&, CommandContext&);

}  // namespace velk::shell
