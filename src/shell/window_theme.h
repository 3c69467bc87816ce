// The window's colour and the desktop's light or dark choice and caret blink:
// `set_window_background`, `system_theme` and `system_caret`. The rules are plain functions;
// the commands only carry them out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "config/app_context.h"
#include "shell/dispatcher.h"

namespace velk::shell {

// "#rrggbb" (trimmed, one leading "#" optional) as an opaque colour, or the error text.
std::expected<config::Rgba, std::string> parse_window_color(std::string_view text);

// The desktop's choice: the portal's `color-scheme` (1 prefers dark, 2 prefers light) when
// it answered with one of those, else GTK's dark preference or a theme name with a dark variant.
bool desktop_prefers_dark(std::optional<uint32_t> portal_scheme, bool gtk_prefer_dark,
                          std::string_view gtk_theme_name);

common::CommandOutcome set_window_background(const common::CommandArgs&, CommandContext&);
common::CommandOutcome system_theme(const common::CommandArgs&, CommandContext&);
// The desktop's caret: {"blink": whether it blinks, "timeout": seconds after the last input
// until it stops blinking}.
common::CommandOutcome system_caret(const common::CommandArgs&, CommandContext&);

}  // namespace velk::shell
