/*
 * Answers the diagnostics commands, either with file work in the application data folder or with a
 * call on the shared Diagnostics object. The folder is looked up anew in each command that needs
 * it. Failures come back as error text, and commands with nothing to report answer JSON null.
 */
#include "diagnostics/diagnostics_commands.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "diagnostics/log_file.h"

namespace velk::diagnostics {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// "{path}: {description} (os error {n})"
std::string path_error(const fs::path& path, const std::error_code& error) {
  // For example "/data/x: Permission denied (os error 13)" for EACCES on Linux.
  return path.string() + ": " + std::strerror(error.value()) + " (os error " +
         std::to_string(error.value()) + ")";
}

}  // namespace

std::string assemble_crash_report_text(const fs::path& folder) {
  std::string text = read_utf8_file_or_empty(folder / kCrashLogName);
  const std::pair<const char*, const char*> sections[] = {
      {kCrashJavaLogName, "--- java ---"},
      {kAndroidEventsLogName, "--- android ---"},
  };
  for (const auto& [name, header] : sections) {
    const std::string content = read_utf8_file_or_empty(folder / name);
    if (is_blank(content)) continue;
    // The separating line feed is added only after earlier text: a crash log "A\n" and a Java log
    // "B" give "A\n\n--- java ---\nB", while a Java log alone starts directly with its header.
    if (!is_blank(text)) text += '\n';
    text += header;
    text += '\n';
    text += content;
  }
  return text;
}

common::CommandOutcome read_native_diagnostics(const common::CommandArgs&, Diagnostics&) {
  auto folder = common::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  return json(tail_chars(assemble_crash_report_text(*folder)));
}

common::CommandOutcome read_native_perf(const common::CommandArgs&, Diagnostics&) {
  auto folder = common::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  return json(tail_chars(read_utf8_file_or_empty(*folder / kPerfLogName)));
}

common::CommandOutcome heartbeat(const common::CommandArgs& args, Diagnostics& diagnostics) {
  auto context = args.optional_string("context");
  if (!context) return std::unexpected(context.error());
  // The outer result tells whether the argument was acceptable, the inner optional whether it was
  // given. An empty string counts as given and replaces the stored context; a missing one leaves
  // it alone.
  if (*context) {
    diagnostics.heartbeat(std::string_view(**context));
  } else {
    diagnostics.heartbeat(std::nullopt);
  }
  return json(nullptr);
}

common::CommandOutcome take_plugin_freeze(const common::CommandArgs&, Diagnostics&) {
  auto folder = common::app_data_dir();
  // An unknown folder is answered like an absent marker, not as an error.
  if (!folder) return json(nullptr);
  return velk::diagnostics::take_plugin_freeze(*folder);
}

common::CommandOutcome diagnostics_dir(const common::CommandArgs&, Diagnostics&) {
  auto folder = common::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  fs::create_directories(*folder, error);
  // A folder that already exists sets no error, so this is reached only when it could not be
  // created.
  if (error) return std::unexpected(path_error(*folder, error));
  return json(to_valid_utf8(folder->string()));
}

common::CommandOutcome set_diagnostics_enabled(const common::CommandArgs& args,
                                               Diagnostics& diagnostics) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  diagnostics.set_enabled(*enabled);
  return json(nullptr);
}

common::CommandOutcome clear_native_diagnostics(const common::CommandArgs&, Diagnostics&) {
  auto folder = common::app_data_dir();
  if (!folder) return std::unexpected(folder.error());
  // The performance log is not in this list and survives. Removal is best effort: a missing file
  // is no error, and one that cannot be removed neither stops the loop nor fails the command.
  for (const char* name : {kCrashLogName, kCrashJavaLogName, kAndroidEventsLogName}) {
    std::error_code ignored;
    fs::remove(*folder / name, ignored);
  }
  return json(nullptr);
}

}  // namespace velk::diagnostics
