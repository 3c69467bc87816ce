/*
 * Turns the inotify events of one folder, or of the tree below it, into lists of WatchChange
 * delivered on a background thread. start opens the descriptors and places the watches before that
 * thread exists; from then on run waits, reads a batch, lets handle_buffer translate it and passes
 * the result to the handler. The map from watch descriptor to relative folder gives an event its
 * path, so it has to follow folders as they appear, move or go. It needs no lock, because once the
 * thread runs nothing else touches it.
 */
#include "workspace_scan/directory_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "files/file_rules.h"

namespace velk::workspace_scan {

namespace {

// The last two flags make adding a watch fail on a file or a link, so a folder swapped for one
// after it was listed is not watched.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW;

std::string join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  out += '/';
  out += name;
  return out;
}

// The slash test keeps siblings apart: for the folder "a/b", "a/b/c" matches but "a/bc" does not.
bool has_prefix_folder(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

}  // namespace

DirectoryWatcher::DirectoryWatcher(std::string folder, bool recursive, Handler handler)
    : folder_(std::move(folder)), recursive_(recursive), handler_(std::move(handler)) {}

velk::common::Result<std::unique_ptr<DirectoryWatcher>> DirectoryWatcher::start(std::string folder,
                                                                                bool recursive,
                                                                                Handler handler) {
  // An early return below destroys this object, and the destructor closes just the descriptors
  // already opened, since the others are still -1.
  std::unique_ptr<DirectoryWatcher> watcher(
      new DirectoryWatcher(std::move(folder), recursive, std::move(handler)));
  watcher->inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher->inotify_fd_ < 0) return std::unexpected(velk::files::os_error_text(errno));
  watcher->stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (watcher->stop_fd_ < 0) return std::unexpected(velk::files::os_error_text(errno));
  // Adding the root here lets a failure reach the caller, which add_tree cannot do. add_tree then
  // adds the same folder again and gets the same descriptor, so root_wd_ is also the root's key in
  // folders_.
  watcher->root_wd_ = inotify_add_watch(watcher->inotify_fd_, watcher->folder_.c_str(), kWatchMask);
  if (watcher->root_wd_ < 0) return std::unexpected(velk::files::os_error_text(errno));
  watcher->add_tree("", nullptr);
  watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  return watcher;
}

// The thread uses both descriptors, so it is woken through the eventfd and joined before they are
// closed. The join waits for a running handler call, so a handler must not destroy its own
// watcher.
DirectoryWatcher::~DirectoryWatcher() {
  if (thread_.joinable()) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (inotify_fd_ >= 0) close(inotify_fd_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

std::string DirectoryWatcher::absolute(const std::string& relative) const {
  return relative.empty() ? folder_ : folder_ + "/" + relative;
}

void DirectoryWatcher::add_tree(const std::string& relative, std::vector<WatchChange>* found) {
  std::string path = absolute(relative);
  // Watching before listing leaves no gap: an entry created in between shows up in the listing, as
  // an event, or as both. A folder already watched yields its old descriptor, and the map entry is
  // then just refreshed with the current path.
  int wd = inotify_add_watch(inotify_fd_, path.c_str(), kWatchMask);
  if (wd < 0) {
    if (errno == ENOSPC && !warned_limit_) {
      warned_limit_ = true;
      std::fprintf(stderr, "[watch] inotify watch limit reached; %s and others are not watched\n",
                   path.c_str());
    }
    return;
  }
  folders_[wd] = relative;
  if (!recursive_) return;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> subfolders;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not fill in the type, so it is asked for, without following links.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir =
          fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    // Changes below ignored folders are never reported, so they are not watched.
    if (is_dir && velk::files::is_ignored_name(name)) continue;
    std::string child = join(relative, name);
    if (found != nullptr) found->push_back(WatchChange{child, true});
    if (is_dir) subfolders.push_back(std::move(child));
  }
  // Closed before descending, so a deep tree does not pile up open directory streams.
  closedir(dir);
  for (const auto& child : subfolders) add_tree(child, found);
}

// A watch stays with the folder when it is renamed, so only the stored paths change: from "a" to
// "b", "a/x" becomes "b" plus "/x".
void DirectoryWatcher::rename_prefix(const std::string& from, const std::string& to) {
  for (auto& [wd, relative] : folders_) {
    if (has_prefix_folder(relative, from)) relative = to + relative.substr(from.size());
  }
}

void DirectoryWatcher::drop_prefix(const std::string& relative) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first != root_wd_ && has_prefix_folder(it->second, relative)) {
      // This makes the kernel queue an IN_IGNORED event, which handle_buffer skips because the
      // descriptor has left the map.
      inotify_rm_watch(inotify_fd_, it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void DirectoryWatcher::handle_buffer(const char* data, size_t size,
                                     std::vector<WatchChange>& changes) {
  // The two halves of a move are paired within one buffer only. When they arrive in separate
  // reads, the first read drops the folder's watches and the second places new ones through
  // add_tree.
  std::map<uint32_t, std::string> moved_out;  // cookie -> relative folder moved away
  for (size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
    // Advanced before any `continue`, and by the full len, which includes the zero bytes that pad
    // the name.
    offset += sizeof(inotify_event) + event->len;

    // An overflow event belongs to no watch (its descriptor is -1), so it has to be handled before
    // the lookup.
    if (event->mask & IN_Q_OVERFLOW) {
      // Changes were lost: watch whatever folders exist now and report the whole folder.
      if (recursive_) add_tree("", nullptr);
      changes.push_back(WatchChange{"", true});
      continue;
    }
    auto it = folders_.find(event->wd);
    if (event->mask & IN_IGNORED) {
      if (it != folders_.end() && event->wd != root_wd_) folders_.erase(it);
      continue;
    }
    if (it == folders_.end()) continue;
    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // A sub-folder's own removal is reported by its parent; only the root reports itself.
      if (event->wd == root_wd_) changes.push_back(WatchChange{"", true});
      continue;
    }
    if (event->len == 0) continue;  // the folder's own metadata; its parent reports it
    std::string relative =
        join(it->second, std::string_view(event->name, strnlen(event->name, event->len)));
    bool is_dir = (event->mask & IN_ISDIR) != 0;

    if (event->mask & IN_CREATE) {
      changes.push_back(WatchChange{relative, true});
      // For "a/b" the name tested is "b"; without a slash, npos + 1 wraps to 0 and the whole
      // string is tested. Passing `changes` reports entries that were created before the new watch
      // was in place.
      if (is_dir && recursive_ &&
          !velk::files::is_ignored_name(relative.substr(relative.rfind('/') + 1)))
        add_tree(relative, &changes);
    } else if (event->mask & IN_MOVED_FROM) {
      changes.push_back(WatchChange{relative, true});
      if (is_dir && recursive_) moved_out[event->cookie] = relative;
    } else if (event->mask & IN_MOVED_TO) {
      changes.push_back(WatchChange{relative, true});
      if (is_dir && recursive_) {
        auto from = moved_out.find(event->cookie);
        // A known folder moved within the tree: its stored paths are corrected first, and erasing
        // the pair keeps the loop at the end from dropping its watches. add_tree then covers
        // folders that had no watch, such as those moved in from outside.
        if (from != moved_out.end()) {
          rename_prefix(from->second, relative);
          moved_out.erase(from);
        }
        if (!velk::files::is_ignored_name(relative.substr(relative.rfind('/') + 1)))
          add_tree(relative, nullptr);
      }
    } else if (event->mask & IN_DELETE) {
      changes.push_back(WatchChange{relative, true});
    } else {
      changes.push_back(WatchChange{relative, false});
    }
  }
  // Folders moved out of the tree are no longer watched.
  for (const auto& [cookie, relative] : moved_out) drop_prefix(relative);
}

void DirectoryWatcher::run() {
  // Aligned because handle_buffer reads event structs in place.
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Stop is checked first, so notifications still queued at shutdown are discarded.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    std::vector<WatchChange> changes;
    handle_buffer(buffer, static_cast<size_t>(n), changes);
    if (!changes.empty()) handler_(changes);
  }
}

}  // namespace velk::workspace_scan
