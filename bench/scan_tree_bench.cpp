// scan_tree over a generated workspace of 100,000 files, against `find` listing the same
// tree with the same metadata (`-printf` of path, time and size). Both run warm, one after
// the other in each iteration; the counter `ratio` is scan time / find time (below 1 means
// faster than find), `ratio_plain` the same against a plain `find` listing without metadata.
// VELK_BENCH_FILES changes the number of files.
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
double run_find(const std::string& root, bool with_metadata = true) {
  std::string format = "%P %T@ %s\\n";
  const char* argv[] = {"find", root.c_str(), with_metadata ? "-printf" : nullptr, format.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
    std::abort();
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

BENCHMARK_MAIN();
