/*
 * Keeps a set of running directory watchers and turns what they report into JSON events for the
 * page. A request resolves its folder to a canonical path, builds a key from it and starts or
 * stops watchers under the mutex. Each watcher owns a handler that filters one batch of changes,
 * removes duplicates and emits at most one event. Handlers work on captured copies and never take
 * the mutex, so stopping a watcher cannot deadlock on it. The free functions at the end unpack
 * command arguments and answer null on success.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "files/file_rules.h"
#include "files/text_decoding.h"
#include "workspace_scan/directory_watcher.h"
#include "workspace_scan/workspace_scan.h"

namespace velk::workspace_scan {

using nlohmann::json;

namespace {

// System calls need the exact bytes, while the keys are built from the UTF-8 form.
struct Canonical {
  std::string system;  // the resolved path as the system spells it
  std::string text;    // the same as UTF-8 text, invalid sequences replaced
};

Result<Canonical> canonicalize(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the free deleter. It
  // resolves links and fails when the path does not exist, so different spellings of one folder
  // end up with the same key.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::unexpected(velk::files::os_error_text(errno));
  std::string system = resolved.get();
  std::string text = velk::files::to_utf8_lossy(system);
  return Canonical{std::move(system), std::move(text)};
}

// The relative path as the page sees it, or nothing when it must not be reported:
// not valid UTF-8 (counted in `not_utf8`: the page could not use a mangled name), or below
// an ignored name.
std::optional<std::string> reportable_path(const std::string& relative, size_t& not_utf8) {
  if (!velk::files::is_valid_utf8(
          {reinterpret_cast<const uint8_t*>(relative.data()), relative.size()})) {
    ++not_utf8;
    return std::nullopt;
  }
  // Backslashes become slashes before the check, so they also separate components when ignored
  // names are looked for.
  std::string path = relative;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (velk::files::has_ignored_component(path)) return std::nullopt;
  return path;
}

void log_left_out(size_t not_utf8) {
  if (not_utf8 > 0)
    std::fprintf(stderr, "[velk] watcher: left out %zu changed paths that are not UTF-8\n",
                 not_utf8);
}

// Follows links, so a link to a folder counts as one; a path that is gone does not.
bool is_folder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Paths in order, each once.
class PathList {
 public:
  void add(std::string path) {
    // The set takes a copy, so the string can still be moved into the list afterwards.
    if (seen_.insert(path).second) paths_.push_back(std::move(path));
  }
  bool empty() const { return paths_.empty(); }
  json to_json() const { return json(paths_); }

 private:
  std::vector<std::string> paths_;
  std::unordered_set<std::string> seen_;
};

// Notes and attachments, plus structural changes of extension-less names and of folders.
DirectoryWatcher::Handler workspace_handler(EmitFn emit, std::string root_text,
                                            std::string canonical) {
  // root_text is the root as the caller spelled it and goes into the event; the canonical path
  // serves only to look at entries on disk.
  return [emit = std::move(emit), root_text = std::move(root_text),
          canonical = std::move(canonical)](const std::vector<WatchChange>& changes) {
    PathList kept;
    size_t not_utf8 = 0;
    for (const auto& change : changes) {
      auto path = reportable_path(change.path, not_utf8);
      if (!path) continue;
      // A supported extension is enough for any kind of change, including plain writes.
      if (velk::files::is_supported_workspace_ext(*path)) {
        kept.add(std::move(*path));
        continue;
      }
      if (!change.structural) continue;
      // The disk is asked with the raw change.path, not the converted one, since it needs the name
      // as the system spells it. A removed entry can no longer be looked up, so for it the
      // extension alone decides. An empty path stands for the root.
      bool keep = velk::files::extension_of(*path).empty() ||
                  is_folder(change.path.empty() ? canonical : canonical + "/" + change.path);
      if (keep) kept.add(std::move(*path));
    }
    // Logged before the early return, so left-out paths are noted even when no event follows.
    log_left_out(not_utf8);
    if (kept.empty()) return;
    emit("velk:workspace-fs", json{{"root", root_text}, {"paths", kept.to_json()}});
  };
}

// Anything below the folder that is not below an ignored name.
DirectoryWatcher::Handler aux_handler(EmitFn emit, std::string kind, std::string root_text) {
  // Unlike the workspace handler, this one looks at neither the extension nor `structural`, so a
  // write to any file is reported too.
  return [emit = std::move(emit), kind = std::move(kind),
          root_text = std::move(root_text)](const std::vector<WatchChange>& changes) {
    PathList kept;
    size_t not_utf8 = 0;
    for (const auto& change : changes) {
      if (auto path = reportable_path(change.path, not_utf8)) kept.add(std::move(*path));
    }
    log_left_out(not_utf8);
    if (kept.empty()) return;
    emit("velk:aux-fs", json{{"kind", kind}, {"root", root_text}, {"paths", kept.to_json()}});
  };
}

}  // namespace

WorkspaceWatchers::WorkspaceWatchers(EmitFn emit) : emit_(std::move(emit)) {}

// Defined here because the header only declares DirectoryWatcher, and deleting one needs the full
// type. Clearing the map stops and joins the remaining watchers.
WorkspaceWatchers::~WorkspaceWatchers() = default;

Result<void> WorkspaceWatchers::watch_workspace(const std::string& root, bool recursive) {
  auto canonical = canonicalize(root);
  if (!canonical) return std::unexpected(canonical.error());
  // The mode is part of the key, so one folder can have a recursive and a shallow watcher side by
  // side.
  std::string key = (recursive ? "recursive:" : "shallow:") + canonical->text;
  std::lock_guard lock(mutex_);
  // Repeating a request succeeds without effect; the running watcher goes on reporting the root as
  // first spelled. The lock is held until the new watcher is stored, so two calls at once cannot
  // both start one.
  if (watchers_.contains(key)) return {};
  auto watcher = DirectoryWatcher::start(canonical->system, recursive,
                                         workspace_handler(emit_, root, canonical->system));
  if (!watcher) return std::unexpected(watcher.error());
  watchers_.emplace(std::move(key), std::move(*watcher));
  return {};
}

Result<void> WorkspaceWatchers::unwatch_workspace(const std::string& root) {
  auto canonical = canonicalize(root);
  if (!canonical) return std::unexpected(canonical.error());
  // Destroying a watcher joins its thread, which may be in the middle of an emit. Collecting them
  // here lets other calls use the map during that wait.
  std::vector<std::unique_ptr<DirectoryWatcher>> stopped;
  {
    std::lock_guard lock(mutex_);
    for (const char* mode : {"recursive:", "shallow:"}) {
      // An absent key gives an empty node, so unwatching a folder that is not watched succeeds.
      auto node = watchers_.extract(mode + canonical->text);
      if (node) stopped.push_back(std::move(node.mapped()));
    }
  }
  return {};  // `stopped` ends its watchers here, outside the lock
}

Result<void> WorkspaceWatchers::watch_aux_dir(const std::string& kind, const std::string& path) {
  auto canonical = canonicalize(path);
  if (!canonical) return std::unexpected(canonical.error());
  std::string prefix = "aux:" + kind + ":";
  // Declared before the lock, so it is destroyed after the lock is released and the old watchers
  // are joined without holding the mutex.
  std::vector<std::unique_ptr<DirectoryWatcher>> stopped;
  std::lock_guard lock(mutex_);
  for (auto it = watchers_.begin(); it != watchers_.end();) {
    // Each kind has one folder at a time: a new "aux:theme:/b" replaces "aux:theme:/a". The old
    // entry is removed before the new start, so if that start fails the kind is left without a
    // watcher.
    if (it->first.starts_with(prefix)) {
      stopped.push_back(std::move(it->second));
      it = watchers_.erase(it);
    } else {
      ++it;
    }
  }
  auto watcher =
      DirectoryWatcher::start(canonical->system, true, aux_handler(emit_, kind, path));
  if (!watcher) return std::unexpected(watcher.error());
  watchers_.emplace(prefix + canonical->text, std::move(*watcher));
  return {};
}

// The keys come out sorted, as the map holds them.
std::vector<std::string> WorkspaceWatchers::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [key, watcher] : watchers_) out.push_back(key);
  return out;
}

CommandOutcome watch_workspace(const CommandArgs& args, WorkspaceWatchers& watchers) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  auto recursive = args.optional_boolean("recursive");
  if (!recursive) return std::unexpected(recursive.error());
  // A missing "recursive" argument means the whole tree is watched.
  if (auto started = watchers.watch_workspace(*root, recursive->value_or(true)); !started)
    return std::unexpected(started.error());
  return json(nullptr);
}

CommandOutcome unwatch_workspace(const CommandArgs& args, WorkspaceWatchers& watchers) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  if (auto stopped = watchers.unwatch_workspace(*root); !stopped)
    return std::unexpected(stopped.error());
  return json(nullptr);
}

CommandOutcome watch_aux_dir(const CommandArgs& args, WorkspaceWatchers& watchers) {
  auto kind = args.string("kind");
  if (!kind) return std::unexpected(kind.error());
  auto path = args.path("path");
  if (!path) return std::unexpected(path.error());
  if (auto started = watchers.watch_aux_dir(*kind, *path); !started)
    return std::unexpected(started.error());
  return json(nullptr);
}

}  // namespace velk::workspace_scan
