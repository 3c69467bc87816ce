/*
 * Checks that changes on disk reach the watchers' callback as events carrying a root and paths
 * relative to it. The test thread changes files, while the callback appends each event to a log
 * guarded by a mutex and wakes whoever waits on it. Since the absence of an event cannot be waited
 * for, several tests write a sentinel file last and inspect the log once it is reported. The log
 * can also hold the watcher inside its callback, which lets the overflow test fill the system's
 * queue.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "workspace_scan/workspace_scan.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using velk::common::CommandArgs;
using velk::workspace_scan::WorkspaceWatchers;

namespace {

// Collects the events a watcher sends and lets a test wait for one, up to a deadline.
class EventLog {
 public:
  velk::workspace_scan::EmitFn emitter() {
    // The callback keeps a pointer to this log, so the log must outlive the watchers that were
    // given it.
    return [this](const std::string& name, const json& payload) {
      std::unique_lock lock(mutex_);
      if (gate_closed_) {
        ++blocked_;
        changed_.notify_all();
        // Waiting releases the mutex, so the test can still read the log and open the gate. The
        // held event is stored only after that.
        changed_.wait(lock, [&] { return !gate_closed_; });
      }
      events_.push_back({name, payload});
      changed_.notify_all();
    };
  }

  // True once `count` events carry `path`; waits at most 10 s.
  bool wait_for_path(const std::string& path, const std::string& name = "velk:workspace-fs",
                     int count = 1) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so an event that has already arrived returns
    // at once.
    return changed_.wait_for(lock, 10s, [&] { return count_locked(name, path) >= count; });
  }

  int count(const std::string& path) {
    std::lock_guard lock(mutex_);
    return count_locked("velk:workspace-fs", path);
  }

  bool has_path(const std::string& path, const std::string& name = "velk:workspace-fs") {
    std::lock_guard lock(mutex_);
    return count_locked(name, path) > 0;
  }

  // Returns a copy, so a test can walk the events without the lock while the watcher adds more.
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // While closed, the watcher thread stops inside its first emit.
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_closed_ = true;
  }
  bool wait_until_blocked() {
    std::unique_lock lock(mutex_);
    // blocked_ is not reset when the gate opens, so this tells only that some emit has been held
    // since the log was made.
    return changed_.wait_for(lock, 10s, [&] { return blocked_ > 0; });
  }
  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_closed_ = false;
    changed_.notify_all();
  }

 private:
  // The caller must hold mutex_, which is not recursive and so cannot be taken again here.
  // Occurrences are counted, not events: a payload that lists the path twice adds two.
  int count_locked(const std::string& name, const std::string& path) const {
    int n = 0;
    for (const auto& [event, payload] : events_) {
      if (event != name) continue;
      for (const auto& p : payload["paths"])
        if (p == path) ++n;
    }
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> events_;
  bool gate_closed_ = false;
  int blocked_ = 0;
};

class Watchers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velk-watch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The watchers go first, so the removal of the tree is not watched.
    watchers_.reset();
    fs::remove_all(root_);
  }

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  // Parent folders are not created here: without them the open fails silently and no file appears.
  void put(const std::string& relative, std::string_view bytes = "x") const {
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }
  WorkspaceWatchers& watchers() {
    // Created on first use, then shared by the whole test.
    if (!watchers_) watchers_ = std::make_unique<WorkspaceWatchers>(log_.emitter());
    return *watchers_;
  }

  std::string root_;
  EventLog log_;
  // Declared after log_ and therefore destroyed before it, because the emitter points into the
  // log.
  std::unique_ptr<WorkspaceWatchers> watchers_;
};

}  // namespace

TEST_F(Watchers, ReportsChangesInNewSubFolders) {
  ASSERT_TRUE(watchers().watch_workspace(root_, true).has_value());
  // Created and filled at once: the file may land before the new folder is watched.
  fs::create_directories(at("a/b"));
  put("a/b/new.md");
  EXPECT_TRUE(log_.wait_for_path("a/b/new.md"));
  EXPECT_TRUE(log_.has_path("a"));

  // A second write of the same note is reported again (the marker flushes the first one's).
  put("a/b/marker.md");
  ASSERT_TRUE(log_.wait_for_path("a/b/marker.md"));
  // Taken after the marker arrived, so late reports of the first write do not pass for the second
  // one.
  int seen = log_.count("a/b/new.md");
  put("a/b/new.md", "modified");
  EXPECT_TRUE(log_.wait_for_path("a/b/new.md", "velk:workspace-fs", seen + 1));
  fs::rename(at("a/b/new.md"), at("a/b/renamed.md"));
  EXPECT_TRUE(log_.wait_for_path("a/b/renamed.md"));

  // A folder renamed inside the tree keeps being watched under its new name.
  fs::rename(at("a"), at("c"));
  EXPECT_TRUE(log_.wait_for_path("c"));
  // Reported as c/b only if the paths of the nested watches follow the rename of their parent
  // folder.
  put("c/b/after.md");
  EXPECT_TRUE(log_.wait_for_path("c/b/after.md"));
  fs::remove(at("c/b/after.md"));
  fs::remove_all(at("c"));
  put("sentinel.md");
  // Once the sentinel is in the log, the reports of the earlier steps can be checked.
  ASSERT_TRUE(log_.wait_for_path("sentinel.md"));
  for (const auto& [name, payload] : log_.events()) {
    EXPECT_EQ(name, "velk:workspace-fs");
    EXPECT_EQ(payload["root"], root_);
    for (const auto& p : payload["paths"])
      EXPECT_FALSE(p.get<std::string>().starts_with("a/b/after"));
  }
}

TEST_F(Watchers, WorkspaceFilterKeepsNotesFoldersAndNamesWithoutExtension) {
  // This ignored folder exists before the watch starts, while node_modules appears during it, so
  // both ways of meeting one are covered.
  fs::create_directories(at(".git"));
  ASSERT_TRUE(watchers().watch_workspace(root_, true).has_value());
  put("data.json");
  // The second write covers a change to an existing file as well as its creation.
  put("data.json", "again");
  put(".git/HEAD.md");
  fs::create_directories(at("node_modules/pkg"));
  put("node_modules/pkg/readme.md");
  // A folder is reported even when its name seems to have an unsupported extension.
  fs::create_directory(at("assets.old"));
  // A name without extension is reported here, although the tree scan leaves Makefile out.
  put("Makefile");
  put("10:30.md");
  put("sentinel.md");
  ASSERT_TRUE(log_.wait_for_path("sentinel.md"));
  EXPECT_TRUE(log_.has_path("assets.old"));
  EXPECT_TRUE(log_.has_path("Makefile"));
  EXPECT_TRUE(log_.has_path("10:30.md"));
  for (const auto& [name, payload] : log_.events()) {
    for (const auto& p : payload["paths"]) {
      std::string path = p;
      EXPECT_NE(path, "data.json");
      EXPECT_FALSE(path.starts_with(".git")) << path;
      EXPECT_FALSE(path.starts_with("node_modules")) << path;
    }
  }
}

TEST_F(Watchers, ShallowWatchSeesOnlyTheFolderItself) {
  fs::create_directory(at("sub"));
  ASSERT_TRUE(watchers().watch_workspace(root_, false).has_value());
  // Written before top.md, so a wrong report of it has had its chance by the time top.md is seen.
  put("sub/inner.md");
  put("top.md");
  ASSERT_TRUE(log_.wait_for_path("top.md"));
  EXPECT_FALSE(log_.has_path("sub/inner.md"));
}

TEST_F(Watchers, KeysFollowTheCanonicalFolder) {
  fs::create_directories(at("ws"));
  fs::create_directories(at("themes-a"));
  fs::create_directories(at("themes-b"));
  fs::create_symlink(at("ws"), at("ws-link"));
  std::string canonical = fs::canonical(at("ws")).string();
  auto& w = watchers();
  ASSERT_TRUE(w.watch_workspace(at("ws"), true).has_value());
  // The link resolves to the folder already watched, so no second key appears.
  ASSERT_TRUE(w.watch_workspace(at("ws-link"), true).has_value());
  // Recursive and shallow watches of one folder are separate entries and exist side by side.
  ASSERT_TRUE(w.watch_workspace(at("ws"), false).has_value());
  ASSERT_TRUE(w.watch_aux_dir("themes", at("themes-a")).has_value());
  // A kind holds one folder at a time: themes-b replaces themes-a. The plugins kind may still
  // watch themes-a, since the kind is part of the key.
  ASSERT_TRUE(w.watch_aux_dir("themes", at("themes-b")).has_value());
  ASSERT_TRUE(w.watch_aux_dir("plugins", at("themes-a")).has_value());
  std::string a = fs::canonical(at("themes-a")).string();
  std::string b = fs::canonical(at("themes-b")).string();
  auto keys = w.keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"aux:plugins:" + a, "aux:themes:" + b,
                                            "recursive:" + canonical, "shallow:" + canonical}));
  // One call through the link drops both the recursive and the shallow entry, leaving the two aux
  // ones.
  ASSERT_TRUE(w.unwatch_workspace(at("ws-link")).has_value());
  EXPECT_EQ(w.keys().size(), 2u);

  EXPECT_EQ(w.watch_workspace(at("missing"), true).error(),
            "No such file or directory (os error 2)");
  // Unwatching a missing folder is an error too, not a silent success.
  EXPECT_EQ(w.unwatch_workspace(at("missing")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(w.watch_aux_dir("themes", at("missing")).error(),
            "No such file or directory (os error 2)");
}

TEST_F(Watchers, AuxWatcherReportsEverythingButIgnoredPaths) {
  fs::create_directories(at("plugins/one"));
  auto& w = watchers();
  json args = {{"kind", "plugins"}, {"path", at("plugins")}};
  auto started = velk::workspace_scan::watch_aux_dir(CommandArgs("watch_aux_dir", &args), w);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The ignored file is written first, so the wait for the manifest covers it as well.
  put("plugins/one/.cache");
  put("plugins/one/manifest.json");
  // A JSON file is reported here, though the workspace watch filters it out. Its path is relative
  // to the watched plugins folder.
  ASSERT_TRUE(log_.wait_for_path("one/manifest.json", "velk:aux-fs"));
  EXPECT_FALSE(log_.has_path("one/.cache", "velk:aux-fs"));
  auto events = log_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().second["kind"], "plugins");
  EXPECT_EQ(events.back().second["root"], at("plugins"));
}

TEST_F(Watchers, WatchCommandsDecodeTheirArguments) {
  auto& w = watchers();
  // A null flag selects the recursive watch, as the key below shows.
  json args = {{"root", root_}, {"recursive", nullptr}};
  ASSERT_TRUE(velk::workspace_scan::watch_workspace(CommandArgs("watch_workspace", &args), w));
  EXPECT_EQ(w.keys(), std::vector<std::string>{"recursive:" + fs::canonical(root_).string()});
  // The text "yes" is not converted to a boolean; the error names the argument, the command and
  // the value.
  json bad = {{"root", root_}, {"recursive", "yes"}};
  EXPECT_EQ(velk::workspace_scan::watch_workspace(CommandArgs("watch_workspace", &bad), w).error(),
            "invalid args `recursive` for command `watch_workspace`: invalid type: string "
            "\"yes\", expected a boolean");
}

// When the system's queue overflows, the lost changes are reported as a change of the root,
// and folders created meanwhile are watched afterwards.
TEST_F(Watchers, QueueOverflowReportsTheRoot) {
  int queue_size = 16384;
  // If the limit cannot be read, queue_size keeps its starting value.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue_size;
  if (queue_size > 100000) GTEST_SKIP() << "queue too large to overflow quickly";
  ASSERT_TRUE(watchers().watch_workspace(root_, true).has_value());
  log_.close_gate();
  // This one event brings the watcher thread to the closed gate. While it is held there it does
  // not drain the queue, so the files created next pile up.
  put("first.md");
  ASSERT_TRUE(log_.wait_until_blocked());
  // Counts on at least two queue entries per file: with a limit of 16384, 8292 files make 16584
  // entries, more than fit.
  for (int i = 0; i < queue_size / 2 + 100; ++i) {
    int fd =
        ::open(at("f" + std::to_string(i) + ".md").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Its creation is lost with the overflow: only the rescan can pick it up.
  fs::create_directory(at("late"));
  log_.open_gate();
  // The empty path is the root relative to itself.
  EXPECT_TRUE(log_.wait_for_path(""));
  // Can be reported only if late is watched by now, although the event for its creation was lost.
  put("late/after.md");
  EXPECT_TRUE(log_.wait_for_path("late/after.md"));
}
