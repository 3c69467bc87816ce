// scan_tree over a generated workspace of 100,000 files, against `find` listing the same
// tree with the same metadata (`-printf` of path, time and size), run one after the other in
// each iteration. `find` is always a fresh process, as a user runs it. The scan runs twice:
// warm (repeated calls in this process) and cold (a fresh process that makes one call and
// exits, timed from spawn to exit like find). The counter `ratio` is scan time / find time
// (below 1 means faster than find), `ratio_plain` the same against a plain `find` listing.
// VELK_BENCH_FILES changes the number of files. VELK_BENCH_DROP_CACHES=1 (root only) also
// drops the kernel's file caches before each cold pair, which slows the whole machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "workspace_scan/workspace_scan.h"

namespace fs = std::filesystem;

extern char** environ;

namespace {

// 10 top folders x 10 sub-folders x N files, a quarter of them without a workspace
// extension, plus an ignored folder that find lists and the scan skips.
class GeneratedTree {
 public:
  GeneratedTree() {
    const char* files_env = std::getenv("VELK_BENCH_FILES");
    files_ = files_env ? std::strtoul(files_env, nullptr, 10) : 100000;
    std::string pattern = (fs::temp_directory_path() / "velk-scan-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
    size_t per_folder = files_ / 100 + 1;
    size_t made = 0;
    static const char* kExt[] = {".md", ".png", ".json", ".md"};
    for (int top = 0; top < 10 && made < files_; ++top) {
      for (int sub = 0; sub < 10 && made < files_; ++sub) {
        fs::path folder =
            fs::path(root_) / ("folder " + std::to_string(top)) / ("notes-" + std::to_string(sub));
        fs::create_directories(folder);
        for (size_t i = 0; i < per_folder && made < files_; ++i, ++made)
          std::ofstream(folder / ("note " + std::to_string(i) + kExt[i % 4])) << "x";
      }
    }
    fs::create_directories(fs::path(root_) / "node_modules" / "pkg");
  }
  ~GeneratedTree() { fs::remove_all(root_); }

  const std::string& root() const { return root_; }

 private:
  size_t files_ = 0;
  std::string root_;
};

GeneratedTree& tree() {
  static GeneratedTree instance;
  return instance;
}

// With metadata: find prints each path with its time and size, as the scan answers them.
// Without: the plain listing, find's fastest form, for reference.
void drop_kernel_caches() {
  if (!std::getenv("VELK_BENCH_DROP_CACHES")) return;
  sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

double run_program(const char* const* argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With metadata: find prints each path with its time and size, as the scan answers them.
// Without: the plain listing, find's fastest form, for reference.
double run_find(const std::string& root, bool with_metadata = true) {
  std::string format = "%P %T@ %s\\n";
  const char* argv[] = {"find", root.c_str(), with_metadata ? "-printf" : nullptr, format.c_str(),
                        nullptr};
  return run_program(argv);
}

// One scan_tree call in a fresh process: this program run with --scan-once.
double run_scan_fresh(const std::string& root) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  const char* argv[] = {self.c_str(), "--scan-once", root.c_str(), nullptr};
  return run_program(argv);
}

double run_scan(const std::string& root, bool as_json) {
  auto start = std::chrono::steady_clock::now();
  if (as_json) {
    nlohmann::json args = {{"root", root}, {"maxDepth", 64}};
    auto answer = velk::workspace_scan::scan_tree(velk::common::CommandArgs("scan_tree", &args));
    benchmark::DoNotOptimize(answer);
  } else {
    auto records = velk::workspace_scan::scan_tree_records(root, 64);
    benchmark::DoNotOptimize(records);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void compare_with_find(benchmark::State& state, bool as_json) {
  const std::string& root = tree().root();
  run_find(root);  // warm the caches for both
  run_scan(root, as_json);
  double scan_total = 0, find_total = 0, plain_total = 0;
  for (auto _ : state) {
    double scan = run_scan(root, as_json);
    double find = run_find(root);
    plain_total += run_find(root, false);
    scan_total += scan;
    find_total += find;
    state.SetIterationTime(scan);
  }
  state.counters["scan_ms"] = benchmark::Counter(scan_total * 1000 / state.iterations());
  state.counters["find_ms"] = benchmark::Counter(find_total * 1000 / state.iterations());
  state.counters["find_plain_ms"] = benchmark::Counter(plain_total * 1000 / state.iterations());
  state.counters["ratio"] = benchmark::Counter(scan_total / find_total);
  state.counters["ratio_plain"] = benchmark::Counter(scan_total / plain_total);
}

// Both fresh processes: the scan's first call pays for its start like find does.
void BM_ScanTreeFreshProcessVsFind(benchmark::State& state) {
  const std::string& root = tree().root();
  double scan_total = 0, find_total = 0;
  for (auto _ : state) {
    drop_kernel_caches();
    double scan = run_scan_fresh(root);
    drop_kernel_caches();
    double find = run_find(root);
    scan_total += scan;
    find_total += find;
    state.SetIterationTime(scan);
  }
  state.counters["scan_ms"] = benchmark::Counter(scan_total * 1000 / state.iterations());
  state.counters["find_ms"] = benchmark::Counter(find_total * 1000 / state.iterations());
  state.counters["ratio"] = benchmark::Counter(scan_total / find_total);
}

void BM_ScanTreeRecordsVsFind(benchmark::State& state) { compare_with_find(state, false); }
void BM_ScanTreeCommandVsFind(benchmark::State& state) { compare_with_find(state, true); }

BENCHMARK(BM_ScanTreeRecordsVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTreeCommandVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(BM_ScanTreeFreshProcessVsFind)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--scan-once") {
    nlohmann::json args = {{"root", argv[2]}, {"maxDepth", 64}};
    auto answer = velk::workspace_scan::scan_tree(velk::common::CommandArgs("scan_tree", &args));
    benchmark::DoNotOptimize(answer);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
