// The diagnostics commands of the page: switch, heartbeat, and reading, clearing and finding
// the logs in the application data folder.
#pragma once

#include "common/command_args.h"
#include "common/command_reply.h"
#include "diagnostics/diagnostics.h"

namespace velk::diagnostics {

// crash.log (with the Android host's sections when present), its last 128000 characters.
common::CommandOutcome read_native_diagnostics(const common::CommandArgs& args, Diagnostics&);
// perf.log, its last 128000 characters; empty when missing or unreadable.
common::CommandOutcome read_native_perf(const common::CommandArgs& args, Diagnostics&);
// `context` string, optional.
common::CommandOutcome heartbeat(const common::CommandArgs& args, Diagnostics& diagnostics);
// The plugin the page last froze in, {"pluginId", "at"}, or null; the record is removed.
common::CommandOutcome take_plugin_freeze(const common::CommandArgs& args, Diagnostics&);
// The data folder's path, created with its parents when missing.
common::CommandOutcome diagnostics_dir(const common::CommandArgs& args, Diagnostics&);
// `enabled` boolean.
common::CommandOutcome set_diagnostics_enabled(const common::CommandArgs& args,
                                               Diagnostics& diagnostics);
// Deletes the crash logs (never perf.log), ignoring failures.
common::CommandOutcome clear_native_diagnostics(const common::CommandArgs& args, Diagnostics&);

// The crash log with the sections of the Android host's logs, before the tail cut.
std::string assemble_crash_report_text(const std::filesystem::path& folder);

}  // namespace velk::diagnostics
