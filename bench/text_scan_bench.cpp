// Workspace text scan against ripgrep (`rg --count-matches`) on the same generated notes,
// at 1, 2 and 8 threads, warm (files in the page cache) and cold (the corpus's pages evicted
// before each run, for both). ripgrep is timed as a user runs it: a fresh process walking
// the folder, its output sent to /dev/null (reading it through a pipe slows it 2-3x); its
// counts are read once, through a pipe, only to check both tools agree. Prints each pair's
// wall and CPU time ratios at the end (the CPU time of every thread of the scan, and of the
// ripgrep process). bench/text-scan-app.sh times the scan through the command channel.
//
//   build/bench/text_scan_bench                         20,000 notes, about 100 MB, and
//                                                       16 notes of 1 MiB repetitive text
//                                                       searched for literals of 5,000 and
//                                                       10,000 characters
//   VELK_TEXT_SCAN_BENCH_LARGE=1 build/bench/text_scan_bench   adds 50,000 notes, about 1 GB
//
// The corpora are written under /tmp and removed when the run ends.
//
//   build/bench/text_scan_bench --write-corpus=DIR NOTES AVERAGE_BYTES
// only writes the same notes into DIR (f<i/100>/n<i>.md), for bench/text-scan-app.sh.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "text_scan/text_scan.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Pattern {
  std::string name;
  std::string source;
};

struct Corpus {
  std::string name;
  fs::path root;
  std::vector<std::string> paths;
  uint64_t bytes = 0;
  std::vector<Pattern> patterns;
};

const std::vector<Pattern> kNotePatterns = {
    {"literal", "deadline"},
    // Without \b: ripgrep's word boundary is Unicode-aware and much slower on mixed text,
    // which would flatter the comparison.
    {"icase_word", "(?i)meeting"},
    {"alternation", "review|release|budget|sprint"},
};

// Long literals on repetitive text: the regex engine's automaton outgrows its memory here
// and falls back to a search that takes tens of seconds per megabyte.
std::string repeated(std::string_view unit, size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}
const std::vector<Pattern> kLongLiteralPatterns = {
    {"literal_5k", repeated("ab", 5000)},
    {"literal_10k", repeated("ab", 10000)},
    {"icase_literal_5k", "(?i)" + repeated("AB", 5000)},
};
const int kThreadCounts[] = {1, 2, 8};

const char* const kWords[] = {
    "the", "of", "and", "to", "in", "is", "for", "on", "with", "as", "this", "that", "note",
    "project", "plan", "team", "week", "idea", "draft", "task", "list", "summary", "follow",
    "question", "answer", "design", "data", "model", "system", "user", "page", "link", "file",
    "folder", "search", "index", "graph", "theme", "export", "import", "review", "release",
    "budget", "sprint", "meeting", "Meeting", "MEETING", "meetings", "deadline", "schedule",
    "client", "server", "network", "update", "version", "history", "backup", "sync", "café",
    "naïve", "résumé", "Zürich", "笔记", "会议", "项目", "计划", "今天", "明天", "讨论", "总结",
    "文档", "搜索", "标签", "链接", "东京", "数据", "模型", "设计", "用户", "页面", "时间",
};

std::string make_note(std::mt19937_64& rng, size_t target) {
  std::string text = "---\ntags: [work, notes]\n---\n\n# Note\n\n";
  std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> roll(0, 99);
  while (text.size() < target) {
    int kind = roll(rng);
    if (kind < 5) text += "\n## Section\n\n";
    if (kind >= 5 && kind < 15) text += "- ";
    int length = 8 + roll(rng) % 20;
    for (int i = 0; i < length; ++i) {
      if (i > 0) text += ' ';
      int extra = roll(rng);
      if (extra == 0) text += "[[";
      text += kWords[word(rng)];
      if (extra == 0) text += "]]";
      if (extra == 1) text += ',';
    }
    text += ".\n";
  }
  return text;
}

Corpus make_corpus(const std::string& name, size_t notes, size_t average_size,
                   fs::path root = {}) {
  std::string tmpl = "/tmp/velk-text-scan-bench-XXXXXX";
  if (root.empty()) root = mkdtemp(tmpl.data());
  Corpus corpus{name, root, {}, 0, kNotePatterns};
  std::mt19937_64 rng(20240601 + notes);
  std::uniform_int_distribution<size_t> size(average_size / 5, average_size * 9 / 5);
  for (size_t i = 0; i < notes; ++i) {
    std::string rel = "f" + std::to_string(i / 100) + "/n" + std::to_string(i) + ".md";
    if (i % 100 == 0) fs::create_directories((corpus.root / rel).parent_path());
    std::string text = make_note(rng, size(rng));
    std::ofstream(corpus.root / rel, std::ios::binary) << text;
    corpus.bytes += text.size();
    corpus.paths.push_back(rel);
  }
  return corpus;
}

// Notes of 1 MiB: lines of 64 KiB repeating "ab".
Corpus make_repetitive_corpus(size_t notes) {
  std::string tmpl = "/tmp/velk-text-scan-bench-XXXXXX";
  Corpus corpus{"repeat16MB", fs::path(mkdtemp(tmpl.data())), {}, 0, kLongLiteralPatterns};
  std::string text;
  while (text.size() < (1u << 20)) text += repeated("ab", (64u << 10) - 1) + "\n";
  for (size_t i = 0; i < notes; ++i) {
    std::string rel = "r" + std::to_string(i) + ".md";
    std::ofstream(corpus.root / rel, std::ios::binary) << text;
    corpus.bytes += text.size();
    corpus.paths.push_back(rel);
  }
  return corpus;
}

nlohmann::json scan_body(const Corpus& corpus, const Pattern& pattern) {
  return {{"root", corpus.root.string()}, {"paths", corpus.paths}, {"source", pattern.source}};
}

// Runs `rg -j N --count-matches` over the corpus folder and answers the total count (read
// through a pipe: for the check only, never timed). The folder holds exactly the listed
// notes; ripgrep walks it faster than it takes the same files as a list of arguments.
uint64_t run_ripgrep(const Corpus& corpus, const Pattern& pattern, int threads) {
  std::vector<std::string> argv_text = {"rg", "--no-config", "--count-matches", "-j",
                                        std::to_string(threads), "-e", pattern.source, "."};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addchdir_np(&actions, corpus.root.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  uint64_t total = 0;
  std::string pending;
  char chunk[65536];
  ssize_t got;
  while (rc == 0 && (got = read(out[0], chunk, sizeof chunk)) > 0) {
    pending.append(chunk, static_cast<size_t>(got));
    size_t line_end;
    while ((line_end = pending.find('\n')) != std::string::npos) {
      size_t colon = pending.rfind(':', line_end);
      if (colon != std::string::npos) total += std::strtoull(pending.c_str() + colon + 1, nullptr, 10);
      pending.erase(0, line_end + 1);
    }
  }
  close(out[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return total;
}

uint64_t run_velk(const nlohmann::json& body, int threads) {
  velk::text_scan::ScanRequest request{body["root"], body["paths"], body["source"],
                                       velk::text_scan::kDefaultMaxPerFile,
                                       static_cast<unsigned>(threads)};
  auto report = velk::text_scan::scan_text(request);
  uint64_t total = 0;
  if (report)
    for (const auto& hit : report->files) total += hit.count;
  return total;
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of this process so far (every thread of the scan).
double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

// ripgrep as timed: the same command with its output to /dev/null. Answers its CPU time.
double run_ripgrep_to_null(const Corpus& corpus, const Pattern& pattern, int threads) {
  std::vector<std::string> argv_text = {"rg", "--no-config", "--count-matches", "-j",
                                        std::to_string(threads), "-e", pattern.source, "."};
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, corpus.root.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  rusage usage{};
  if (rc == 0) wait4(pid, nullptr, 0, &usage);
  return cpu_seconds(usage);
}

// Drops the corpus's file pages from the page cache (only this corpus: the rest of the
// machine keeps its cache).
void evict(const Corpus& corpus) {
  for (const auto& rel : corpus.paths) {
    int fd = open((corpus.root / rel).c_str(), O_RDONLY);
    if (fd < 0) continue;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      if (auto cpu = run.counters.find("cpu_ms"); cpu != run.counters.end())
        cpu_[run.benchmark_name()] = cpu->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios(const std::vector<Corpus>& corpora) const {
    std::printf("\nvelk time / rg time (wall, then CPU of every thread; rg's output to /dev/null)\n");
    for (const char* cache : {"warm", "cold"})
      for (const auto& corpus : corpora)
        for (const auto& pattern : corpus.patterns)
          for (int threads : kThreadCounts) {
            std::string tail = "/" + corpus.name + "/" + pattern.name + "/" + cache +
                               "/threads:" + std::to_string(threads) + "/real_time";
            auto velk = find_run("velk" + tail);
            auto rg = find_run("rg" + tail);
            if (velk == times_.end() || rg == times_.end()) continue;
            const double velk_cpu = cpu_.count(velk->first) ? cpu_.at(velk->first) : 0;
            const double rg_cpu = cpu_.count(rg->first) ? cpu_.at(rg->first) : 0;
            std::printf("  %s %-10s %-16s %d threads: velk %8.1f ms  rg %8.1f ms  ratio %.2f"
                        "  | CPU velk %8.1f ms  rg %8.1f ms  ratio %.2f\n",
                        cache, corpus.name.c_str(), pattern.name.c_str(), threads, velk->second,
                        rg->second, velk->second / rg->second, velk_cpu, rg_cpu,
                        rg_cpu > 0 ? velk_cpu / rg_cpu : 0.0);
          }
  }

 private:
  // A run by its name, or its median when the run was repeated.
  std::map<std::string, double>::const_iterator find_run(const std::string& name) const {
    auto found = times_.find(name);
    return found != times_.end() ? found : times_.find(name + "_median");
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> cpu_;  // CPU ms per iteration
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]).starts_with("--write-corpus=")) {
    const fs::path root = std::string_view(argv[1]).substr(std::strlen("--write-corpus="));
    fs::create_directories(root);
    auto corpus = make_corpus("notes", std::stoul(argv[2]), std::stoul(argv[3]), root);
    std::printf("%zu notes, %.1f MB at %s\n", corpus.paths.size(), corpus.bytes / 1e6,
                root.c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  std::vector<Corpus> corpora;
  corpora.push_back(make_corpus("100MB", 20000, 5200));
  corpora.push_back(make_repetitive_corpus(16));
  if (std::getenv("VELK_TEXT_SCAN_BENCH_LARGE"))
    corpora.push_back(make_corpus("1GB", 50000, 21000));

  for (const auto& corpus : corpora) {
    std::printf("corpus %s: %zu notes, %.1f MB at %s\n", corpus.name.c_str(),
                corpus.paths.size(), corpus.bytes / 1e6, corpus.root.c_str());
    for (const auto& pattern : corpus.patterns) {
      auto body = scan_body(corpus, pattern);
      // Warms the page cache and checks both tools count the same matches.
      uint64_t ours = run_velk(body, 8);
      uint64_t theirs = run_ripgrep(corpus, pattern, 8);
      std::printf("  %-16s matches: velk %llu, rg %llu%s\n", pattern.name.c_str(),
                  static_cast<unsigned long long>(ours), static_cast<unsigned long long>(theirs),
                  ours == theirs ? "" : "  (DIFFERENT)");
      for (bool cold : {false, true})
        for (int threads : kThreadCounts) {
          std::string tail = "/" + corpus.name + "/" + pattern.name + (cold ? "/cold" : "/warm") +
                             "/threads:" + std::to_string(threads);
          benchmark::RegisterBenchmark(("velk" + tail).c_str(), [&corpus, body, threads, cold](benchmark::State& state) {
            double cpu = 0;
            for (auto _ : state) {
              if (cold) {
                state.PauseTiming();
                evict(corpus);
                state.ResumeTiming();
              }
              const double before = own_cpu_seconds();
              benchmark::DoNotOptimize(run_velk(body, threads));
              cpu += own_cpu_seconds() - before;
            }
            state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
          })->UseRealTime()->Unit(benchmark::kMillisecond);
          benchmark::RegisterBenchmark(("rg" + tail).c_str(), [&corpus, &pattern, threads, cold](benchmark::State& state) {
            double cpu = 0;
            for (auto _ : state) {
              if (cold) {
                state.PauseTiming();
                evict(corpus);
                state.ResumeTiming();
              }
              cpu += run_ripgrep_to_null(corpus, pattern, threads);
            }
            state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
          })->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(corpora);
  benchmark::Shutdown();
  for (const auto& corpus : corpora) fs::remove_all(corpus.root);
  return 0;
}
