// One inotify watcher over a folder, one level or the whole tree below it, on a thread of
// its own. Folders created or moved in below a recursive watcher are watched as they
// appear; a lost queue (overflow) is reported as a change of the folder itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/command_args.h"

namespace velk::workspace_scan {

struct WatchChange {
  std::string path;  // relative to the watched folder, system bytes; "" for the folder itself
  // A creation, removal, rename (either side) or unspecified change; data and metadata
  // writes and closes after writing are not structural.
  bool structural = false;
};

class DirectoryWatcher {
 public:
  // Called on the watcher's thread with the changes of one read of the notification queue,
  // in the order the system delivered them.
  using Handler = std::function<void(const std::vector<WatchChange>&)>;

  // Errors are the system's reason text alone.
  static velk::common::Result<std::unique_ptr<DirectoryWatcher>> start(std::string folder,
                                                                       bool recursive,
                                                                       Handler handler);
  ~DirectoryWatcher();
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  DirectoryWatcher(std::string folder, bool recursive, Handler handler);

  void run();
  void handle_buffer(const char* data, size_t size, std::vector<WatchChange>& changes);
  // Watches `relative` (and, when recursive, every folder below it that is not ignored).
  // With `found`, the entries met below it are reported as created.
  void add_tree(const std::string& relative, std::vector<WatchChange>* found);
  void rename_prefix(const std::string& from, const std::string& to);
  void drop_prefix(const std::string& relative);
  std::string absolute(const std::string& relative) const;

  std::string folder_;
  bool recursive_;
  Handler handler_;
  int inotify_fd_ = -1;
  int stop_fd_ = -1;
  int root_wd_ = -1;
  bool warned_limit_ = false;
  std::unordered_map<int, std::string> folders_;  // watch descriptor -> relative folder
  std::thread thread_;
};

}  // namespace velk::workspace_scan
