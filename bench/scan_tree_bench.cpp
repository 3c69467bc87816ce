// scan_tree over a generated workspace of 100,000 files, against `find` listing the same
// tree with the same metadata (`-printf` of path, time and size). Both are timed as a user
// runs them: `find` is always a fresh process writing its listing to /dev/null, and the scan
// in the fresh-process forms is this program run with --scan-once, which makes one
// scan_tree call, writes the command's JSON answer to /dev/null as the channel would hand it
// over, and exits; both are timed from spawn to exit, wall and CPU (user + system).
//
// Cold: as root, with loop devices, the tree lives on a small ext4 image attached with
// direct I/O (reads skip the page cache of the image file) and mounted again before each
// cold run of either tool, so its dentries, inodes and folder blocks are read from the disk
// each time, without dropping any other program's caches. Without root the kernel's
// metadata caches cannot be dropped: cold is then a fresh process only (counter
// `remounted` = 0), the same as the warm fresh-process form.
//
// Counters: `scan_ms`/`find_ms` wall, `scan_cpu_ms`/`find_cpu_ms` CPU, `ratio` and
// `cpu_ratio` scan / find (below 1 means faster than find). VELK_BENCH_FILES changes the
// number of files; VELK_BENCH_OTHER=<path of another build's scan_tree_bench> also times that
// build's --scan-once in the same rounds (`other_ms`, `other_ratio`), for before/after
// figures under the same load. VELK_BENCH_NO_MOUNT=1 keeps the tree in a temporary folder.
// VELK_BENCH_ONE_FOLDER=1 puts the same folders inside one top folder, as in a workspace
// that keeps every note below one folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/request_body.h"
#include "workspace_scan/workspace_scan.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// The answer's text as the command channel hands it to the page.
std::string answer_text(velk::common::CommandOutcome outcome) {
  if (!outcome) std::abort();
  if (auto* text = std::get_if<velk::common::JsonText>(&*outcome)) return std::move(text->text);
  return velk::common::to_json_text(std::get<nlohmann::json>(*outcome)).value();
}

std::string scan_answer(const std::string& root) {
  nlohmann::json args = {{"root", root}, {"maxDepth", 64}};
  return answer_text(velk::workspace_scan::scan_tree(velk::common::CommandArgs("scan_tree", &args)));
}

bool run_quietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An ext4 image on a loop device with direct I/O, mounted at `mount_point`; remount() drops
// everything the kernel holds of it.
class LoopMount {
 public:
  LoopMount(const std::string& folder) : image_(folder + "/image.ext4"), mount_point_(folder + "/mnt") {
    if (geteuid() != 0 || std::getenv("VELK_BENCH_NO_MOUNT")) return;
    fs::create_directories(mount_point_);
    if (!run_quietly("truncate -s 2G " + image_) ||
        !run_quietly("mkfs.ext4 -q -F -N 250000 " + image_))
      return;
    FILE* pipe = popen(("losetup --direct-io=on -f --show " + image_ + " 2>/dev/null").c_str(), "r");
    char line[256] = {};
    if (!pipe) return;
    if (fgets(line, sizeof line, pipe)) device_ = std::string(line, strcspn(line, "\n"));
    pclose(pipe);
    if (device_.empty()) return;
    mounted_ = mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, nullptr) == 0;
  }
  ~LoopMount() {
    if (mounted_) umount(mount_point_.c_str());
    if (!device_.empty()) run_quietly("losetup -d " + device_);
  }
  bool mounted() const { return mounted_; }
  const std::string& mount_point() const { return mount_point_; }
  void remount() {
    if (!mounted_) return;
    if (umount(mount_point_.c_str()) != 0 ||
        mount(device_.c_str(), mount_point_.c_str(), "ext4", 0, nullptr) != 0)
      std::abort();
  }

 private:
  std::string image_, mount_point_, device_;
  bool mounted_ = false;
};

// 10 top folders x 10 sub-folders x N files, a quarter of them without a workspace
// extension, plus an ignored folder that find lists and the scan skips.
class GeneratedTree {
 public:
  GeneratedTree() {
    const char* files_env = std::getenv("VELK_BENCH_FILES");
    files_ = files_env ? std::strtoul(files_env, nullptr, 10) : 100000;
    std::string pattern = (fs::temp_directory_path() / "velk-scan-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    mount_ = std::make_unique<LoopMount>(folder_);
    root_ = (mount_->mounted() ? mount_->mount_point() : folder_) + "/tree";
    size_t per_folder = files_ / 100 + 1;
    size_t made = 0;
    static const char* kExt[] = {".md", ".png", ".json", ".md"};
    for (int top = 0; top < 10 && made < files_; ++top) {
      for (int sub = 0; sub < 10 && made < files_; ++sub) {
        fs::path folder = fs::path(root_) / (std::getenv("VELK_BENCH_ONE_FOLDER") ? "all" : "") /
                          ("folder " + std::to_string(top)) / ("notes-" + std::to_string(sub));
        fs::create_directories(folder);
        for (size_t i = 0; i < per_folder && made < files_; ++i, ++made)
          std::ofstream(folder / ("note " + std::to_string(i) + kExt[i % 4])) << "x";
      }
    }
    fs::create_directories(fs::path(root_) / "node_modules" / "pkg");
    sync();
  }
  ~GeneratedTree() {
    fs::remove_all(root_);
    mount_.reset();
    fs::remove_all(folder_);
  }

  const std::string& root() const { return root_; }
  bool cold() const { return mount_->mounted(); }
  void drop_caches() { mount_->remount(); }

 private:
  size_t files_ = 0;
  std::string folder_, root_;
  std::unique_ptr<LoopMount> mount_;
};

GeneratedTree& tree() {
  static GeneratedTree instance;
  return instance;
}

struct Run {
  double wall = 0;
  double cpu = 0;
  Run& operator+=(const Run& other) {
    wall += other.wall;
    cpu += other.cpu;
    return *this;
  }
};

// Spawn to exit, the output to /dev/null; CPU time from the child's own usage.
Run run_program(const char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    std::abort();
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

// With metadata: find prints each path with its time and size, as the scan answers them.
// Without: the plain listing, find's fastest form, for reference.
Run run_find(const std::string& root, bool with_metadata = true) {
  std::string format = "%P %T@ %s\\n";
  const char* argv[] = {"find", root.c_str(), with_metadata ? "-printf" : nullptr, format.c_str(),
                        nullptr};
  return run_program(argv);
}

// One scan_tree call in a fresh process: a build of this program run with --scan-once.
Run run_scan_fresh(const std::string& program, const std::string& root) {
  const char* argv[] = {program.c_str(), "--scan-once", root.c_str(), nullptr};
  return run_program(argv);
}

Run run_scan_here(const std::string& root, bool as_json) {
  auto start = std::chrono::steady_clock::now();
  auto cpu_start = std::clock();
  if (as_json) {
    auto text = scan_answer(root);
    benchmark::DoNotOptimize(text);
  } else {
    auto records = velk::workspace_scan::scan_tree_records(root, 64);
    benchmark::DoNotOptimize(records);
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC};
}

void report(benchmark::State& state, const Run& scan, const Run& find) {
  double n = static_cast<double>(state.iterations());
  state.counters["scan_ms"] = scan.wall * 1000 / n;
  state.counters["find_ms"] = find.wall * 1000 / n;
  state.counters["scan_cpu_ms"] = scan.cpu * 1000 / n;
  state.counters["find_cpu_ms"] = find.cpu * 1000 / n;
  state.counters["ratio"] = scan.wall / find.wall;
  state.counters["cpu_ratio"] = scan.cpu / find.cpu;
}

// In this process, repeated: the walk alone, or the command with its answer's text.
void compare_in_process(benchmark::State& state, bool as_json) {
  const std::string& root = tree().root();
  run_find(root);  // warm the caches for both
  run_scan_here(root, as_json);
  Run scan, find, plain;
  for (auto _ : state) {
    Run s = run_scan_here(root, as_json);
    find += run_find(root);
    plain += run_find(root, false);
    scan += s;
    state.SetIterationTime(s.wall);
  }
  report(state, scan, find);
  state.counters["ratio_plain"] = scan.wall / plain.wall;
}

// Both fresh processes, cold or warm; the order alternates between rounds.
void compare_fresh(benchmark::State& state, bool cold) {
  GeneratedTree& t = tree();
  const std::string& root = t.root();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* other = std::getenv("VELK_BENCH_OTHER");
  auto prepare = [&] {
    if (cold) t.drop_caches();
  };
  if (!cold) {
    run_find(root);
    run_scan_fresh(self, root);
  }
  Run scan, find, before;
  bool scan_first = true;
  for (auto _ : state) {
    Run s, f;
    if (scan_first) {
      prepare(), s = run_scan_fresh(self, root);
      prepare(), f = run_find(root);
    } else {
      prepare(), f = run_find(root);
      prepare(), s = run_scan_fresh(self, root);
    }
    if (other) prepare(), before += run_scan_fresh(other, root);
    scan_first = !scan_first;
    scan += s;
    find += f;
    state.SetIterationTime(s.wall);
  }
  report(state, scan, find);
  state.counters["remounted"] = cold && t.cold() ? 1 : 0;
  if (other) {
    double n = static_cast<double>(state.iterations());
    state.counters["other_ms"] = before.wall * 1000 / n;
    state.counters["other_cpu_ms"] = before.cpu * 1000 / n;
    state.counters["other_ratio"] = before.wall / find.wall;
  }
}

void BM_ScanTreeColdVsFind(benchmark::State& state) { compare_fresh(state, true); }
void BM_ScanTreeFreshWarmVsFind(benchmark::State& state) { compare_fresh(state, false); }
void BM_ScanTreeCommandVsFind(benchmark::State& state) { compare_in_process(state, true); }
void BM_ScanTreeRecordsVsFind(benchmark::State& state) { compare_in_process(state, false); }

}  // namespace

BENCHMARK(BM_ScanTreeColdVsFind)
    ->UseManualTime()
    ->Iterations(4)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTreeFreshWarmVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTreeCommandVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTreeRecordsVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--scan-once") {
    std::string text = scan_answer(argv[2]);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
