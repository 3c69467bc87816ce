// The main window on screen: fitting it into the work area, the one reveal, activation,
// the saved window state, close requests and background mode.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "shell/dispatcher.h"

typedef struct _GtkWindow GtkWindow;

namespace velk::shell {

// Fits a window into the work area of its monitor (never larger, never off it, at least
// the minimum inner size). Main thread only.
void clamp_main_window(GtkWindow* window);

// Restores the saved size and position of a tracked window when it is created.
void restore_window_state(std::string_view label, GtkWindow* window);
// The text of a saved window state file, or nothing. The file holds a few hundred bytes:
// anything but a small regular file (a pipe, a link to a device, a huge file) is ignored with
// a log line, since reading it could hold start-up or every save.
std::string read_window_state_text(const std::filesystem::path& path);
// Saves the state of every tracked window into .window-state.json (atomically).
common::Result<void> save_window_states();

// A close request of the main window: answers true when it may close now.
bool on_main_close_requested();

common::CommandOutcome save_window_state_now(const common::CommandArgs&, CommandContext&);
common::CommandOutcome set_background_mode(const common::CommandArgs&, CommandContext&);
common::CommandOutcome hold_close(const common::CommandArgs&, CommandContext&);

// The close watchdog's decision: destroy unless a hold younger than 10 s exists.
bool close_watchdog_destroys(bool held, uint64_t held_at_ms, uint64_t now_ms);

}  // namespace velk::shell
