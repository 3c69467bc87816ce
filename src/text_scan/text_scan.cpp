#include "text_scan/text_scan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "text_scan/pattern.h"
#include "text_scan/workspace_file.h"

namespace velk::text_scan {

namespace {

struct WorkerTally {
  std::vector<FileHit> hits;
  uint64_t scanned = 0;
  uint64_t skipped = 0;
};

unsigned worker_count(unsigned requested, size_t paths) {
  unsigned n = requested;
  if (n == 0) {
    unsigned available = std::thread::hardware_concurrency();
    n = available == 0 ? kThreadsWhenUnknown : available;
  }
  n = std::clamp(n, 1u, kMaxThreads);
  return static_cast<unsigned>(std::min<size_t>(n, std::max<size_t>(paths, 1)));
}

void scan_paths(const ScanRequest& request, const WorkspaceRoot& root,
                std::atomic<size_t>& next, WorkerTally& tally) {
  // Each worker matches with its own copy of the expression, so the engine's match
  // caches are never shared between threads.
  auto re = compile_pattern(request.source);
  if (!re) return;
  ReadBuffer buffer;
  std::string decoded;
  for (;;) {
    size_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= request.paths.size()) return;
    const std::string& path = request.paths[index];
    if (!is_plain_workspace_path(path)) {
      ++tally.skipped;
      continue;
    }
    OpenFile file = root.open_file(path);
    if (!file.is_open() || !buffer.read_all(file)) {
      ++tally.skipped;
      continue;
    }
    ++tally.scanned;
    if (request.max_per_file == 0) continue;
    std::string_view text = note_text(buffer.bytes(), decoded);
    uint64_t count = count_matches(**re, text, request.max_per_file);
    if (count > 0) tally.hits.push_back({path, count});
  }
}

}  // namespace

common::Result<ScanReport> scan_text(const ScanRequest& request) {
  auto compiled = compile_pattern(request.source);
  if (!compiled) return std::unexpected(compiled.error());

  ScanReport report;
  if (request.paths.empty()) return report;

  WorkspaceRoot root(request.root);
  std::atomic<size_t> next{0};
  std::vector<WorkerTally> tallies(worker_count(request.threads, request.paths.size()));
  {
    std::vector<std::jthread> workers;
    workers.reserve(tallies.size());
    try {
      for (auto& tally : tallies)
        workers.emplace_back([&] { scan_paths(request, root, next, tally); });
    } catch (const std::system_error&) {
      // Out of threads: the workers already running share the rest of the list.
    }
    if (workers.empty()) scan_paths(request, root, next, tallies.front());
  }

  for (auto& tally : tallies) {
    report.scanned += tally.scanned;
    report.skipped += tally.skipped;
    for (auto& hit : tally.hits) report.files.push_back(std::move(hit));
  }
  // The same path asked twice is listed once. Stable, so the first of equal paths stays.
  std::stable_sort(report.files.begin(), report.files.end(),
                   [](const FileHit& a, const FileHit& b) { return a.path < b.path; });
  auto duplicates =
      std::unique(report.files.begin(), report.files.end(),
                  [](const FileHit& a, const FileHit& b) { return a.path == b.path; });
  report.files.erase(duplicates, report.files.end());
  return report;
}

common::CommandOutcome scan_workspace_text(const common::CommandArgs& args) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  auto paths = args.path_array("paths");
  if (!paths) return std::unexpected(paths.error());
  auto source = args.string("source");
  if (!source) return std::unexpected(source.error());
  auto max_per_file =
      args.optional_integer("maxPerFile", 0, std::numeric_limits<int64_t>::max());
  if (!max_per_file) return std::unexpected(max_per_file.error());

  ScanRequest request;
  request.root = std::move(*root);
  request.paths = std::move(*paths);
  request.source = std::move(*source);
  request.max_per_file = static_cast<uint64_t>(max_per_file->value_or(kDefaultMaxPerFile));
  auto report = scan_text(request);
  if (!report) return std::unexpected(report.error());

  nlohmann::json files = nlohmann::json::array();
  for (const auto& hit : report->files) files.push_back({{"path", hit.path}, {"count", hit.count}});
  return nlohmann::json{
      {"files", std::move(files)}, {"scanned", report->scanned}, {"skipped", report->skipped}};
}

}  // namespace velk::text_scan
