// Keeping the page's picture of a workspace folder current: `scan_tree` lists a whole tree
// in one call, and the watchers report changes made by other programs as the events
// `velk:workspace-fs` (note and attachment paths below a workspace root) and `velk:aux-fs`
// (anything below the theme or plugin folder).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "files/file_commands.h"

namespace velk::workspace_scan {

using velk::common::CommandArgs;
using velk::common::CommandOutcome;
using velk::common::Result;

// ---- tree scan ----

inline constexpr uint32_t kDefaultScanDepth = 10;

struct ScanRecord {
  std::string path;  // relative to the root, "/"-separated
  std::string name;
  bool is_dir = false;
  uint64_t mtime = 0;  // milliseconds since 1970
  uint64_t size = 0;   // 0 for folders
};

// Depth-first, pre-order, in the order the system lists each folder. Files are kept only
// with a supported extension (links are files and never entered); folders with an ignored
// name are skipped with their contents; folders are entered while their depth is below
// `max_depth`. Fails with "not a directory: {root}" or "{root}: {reason}".
Result<std::vector<ScanRecord>> scan_tree_records(const std::string& root, uint32_t max_depth);

// The records as JSON text, written while walking: an array of objects with the keys
// "is_dir", "limit_hit" (always false), "mtime", "name", "path" and "size", in this order,
// compact, exactly as the JSON library writes the same objects.
CommandOutcome scan_tree(const CommandArgs& args);

// ---- watchers ----

using EmitFn = std::function<void(const std::string& name, const nlohmann::json& payload)>;

class DirectoryWatcher;

// The live watchers by key: "recursive:{canonical root}", "shallow:{canonical root}",
// "aux:{kind}:{canonical path}". Each watcher reads the system's notifications on a thread
// of its own and sends its events through the emit callback from that thread; the
// callback must not block on the thread that calls these methods.
class WorkspaceWatchers {
 public:
  explicit WorkspaceWatchers(EmitFn emit);
  ~WorkspaceWatchers();
  WorkspaceWatchers(const WorkspaceWatchers&) = delete;
  WorkspaceWatchers& operator=(const WorkspaceWatchers&) = delete;

  // Errors are the system's reason text alone.
  Result<void> watch_workspace(const std::string& root, bool recursive);
  Result<void> unwatch_workspace(const std::string& root);
  Result<void> watch_aux_dir(const std::string& kind, const std::string& path);

  std::vector<std::string> keys() const;

 private:
  EmitFn emit_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<DirectoryWatcher>> watchers_;
};

CommandOutcome watch_workspace(const CommandArgs& args, WorkspaceWatchers& watchers);
CommandOutcome unwatch_workspace(const CommandArgs& args, WorkspaceWatchers& watchers);
CommandOutcome watch_aux_dir(const CommandArgs& args, WorkspaceWatchers& watchers);

}  // namespace velk::workspace_scan
