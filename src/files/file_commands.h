// The native file commands the page calls by name: reading, writing, listing, creating,
// renaming, removing, inspecting and opening files and folders by absolute path, and the
// answers of the Android storage commands on this platform.
//
// Failures read "{path}: {reason}" with the system's reason and " (os error N)".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "common/command_reply.h"

namespace velk::files {

using velk::common::CommandArgs;
using velk::common::CommandOutcome;

CommandOutcome read_text_file(const CommandArgs& args);
CommandOutcome write_text_file(const CommandArgs& args);
CommandOutcome read_file_bytes(const CommandArgs& args);  // answers RawBytes
CommandOutcome write_file_bytes(const CommandArgs& args);
CommandOutcome read_text_many(const CommandArgs& args);
CommandOutcome read_document(const CommandArgs& args);
CommandOutcome list_dir(const CommandArgs& args);
CommandOutcome make_dir(const CommandArgs& args);
CommandOutcome rename_path(const CommandArgs& args);
CommandOutcome remove_path(const CommandArgs& args);
CommandOutcome stat_file(const CommandArgs& args);
CommandOutcome canonicalize_path(const CommandArgs& args);
CommandOutcome path_presence(const CommandArgs& args);
CommandOutcome file_identity(const CommandArgs& args);
CommandOutcome temp_file_dir(const CommandArgs& args);
CommandOutcome default_vault_dir(const CommandArgs& args);
CommandOutcome mobile_notes_dir(const CommandArgs& args);
CommandOutcome open_folder(const CommandArgs& args);
CommandOutcome open_external_file(const CommandArgs& args);

// Android storage: on this platform only the first two answer; the others decode their
// arguments and fail with kSafUnavailable.
inline constexpr std::string_view kSafUnavailable = "SAF is only available on Android";
CommandOutcome saf_available(const CommandArgs& args);
CommandOutcome saf_device_profile(const CommandArgs& args);
CommandOutcome saf_scan_tree(const CommandArgs& args);
CommandOutcome saf_read_text_many(const CommandArgs& args);
CommandOutcome saf_read_text_slice(const CommandArgs& args);
CommandOutcome saf_read_bytes(const CommandArgs& args);
CommandOutcome saf_stat(const CommandArgs& args);
CommandOutcome saf_write_text(const CommandArgs& args);
CommandOutcome saf_create_folder(const CommandArgs& args);
CommandOutcome saf_rename(const CommandArgs& args);
CommandOutcome saf_remove(const CommandArgs& args);


// ---- Pieces the commands are built from, open to other native code and to tests ----

// The work of a whole-file read or write command once its arguments are decoded, so that it
// can run off the main thread: `path` is the file it touches (as passed), `run` reads or
// writes and gives the command's answer. The commands above run it at once.
struct FileWork {
  std::string path;
  std::function<CommandOutcome()> run;
};
velk::common::Result<FileWork> read_text_file_work(const CommandArgs& args);
velk::common::Result<FileWork> write_text_file_work(const CommandArgs& args);
velk::common::Result<FileWork> read_file_bytes_work(const CommandArgs& args);
velk::common::Result<FileWork> write_file_bytes_work(const CommandArgs& args);
velk::common::Result<FileWork> read_document_work(const CommandArgs& args);
// A recursive delete of a large folder (a trash of thousands of files) takes seconds.
velk::common::Result<FileWork> remove_path_work(const CommandArgs& args);

// `copy_file`: copies the regular file `from` to `to`, path to path, never through the page
// and without holding the file in memory; `to` must not exist yet and never appears half
// written. Its folder is created when missing. `progress` hears (copied, total) as it goes.
using CopyProgressSink = std::function<void(uint64_t copied, uint64_t total)>;
velk::common::Result<FileWork> copy_file_work(const CommandArgs& args, CopyProgressSink progress);
CommandOutcome copy_file(const CommandArgs& args);

// Raw-byte answers above this size are refused: the page would hold the whole file at once.
// Large files move path to path (`copy_file`).
inline constexpr uint64_t kMaxBytesAnswer = uint64_t{256} << 20;

// Runs file work on the blocking pool: one job at a time for each path, in the order posted,
// so that two saves of one note land in the order they were asked for.
void post_file_work(const std::string& path, std::function<void()> job);
// How many jobs were ever posted for the path (test builds only; 0 otherwise).
uint64_t file_work_posted(const std::string& path);

// The default workspace folder: "Velk" in the documents folder (base "documents"), else in
// the home folder (base "home"), created with its parents.
struct DefaultVaultDir {
  std::string path;
  std::string base;
};
velk::common::Result<DefaultVaultDir> default_vault_dir_in(
    const std::optional<std::string>& documents, const std::optional<std::string>& home);

// Hands a file:// URI to the desktop's default application; answers an error text on failure.
using UriLauncher = std::function<std::optional<std::string>(const std::string& uri)>;
// Replaces the launcher (tests pass one that records the URI); an empty function restores
// the desktop's own.
void set_uri_launcher(UriLauncher launcher);

// The program's private temporary folder "velk-<uid>" inside `system_temp` (one per user):
// created with mode 0700, and refused unless it is a real folder owned by this user (its
// mode is then tightened to 0700).
velk::common::Result<std::string> private_temp_dir(const std::string& system_temp);

}  // namespace velk::files
