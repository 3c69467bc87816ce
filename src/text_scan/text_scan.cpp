/*
 * Counts the matches of one pattern in many files on several threads and writes the totals as
 * JSON. The command entry reads its arguments, takes a ticket for the caller and hands the
 * ticket's flag to the scan. Workers draw path indexes from one shared atomic counter and write
 * only to their own tally, so results need no lock; the tallies are merged once the threads have
 * joined. A flag found set after the join discards the whole report.
 */
#include "text_scan/text_scan.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>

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
  // A request for 20 threads becomes 8, and 3 paths on 8 processors get 3 threads. The inner max
  // keeps the answer at 1 or more for an empty list, as scan_text relies on a first tally.
  n = std::clamp(n, 1u, kMaxThreads);
  return static_cast<unsigned>(std::min<size_t>(n, std::max<size_t>(paths, 1)));
}

bool is_set(const CancelFlag* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Room for a whole literal match beyond the repeated overlap, with the text moving on.
size_t piece_window(size_t piece_bytes, const Matcher& matcher) {
  // A longest match of 5,000,000 gives 10,000,016, which replaces the default 8,388,608; a small
  // one leaves the piece size alone.
  auto longest = matcher.longest_match();
  return longest ? std::max(piece_bytes, *longest * 2 + 16) : piece_bytes;
}

void scan_paths(const ScanRequest& request, const WorkspaceRoot& root,
                std::atomic<size_t>& next, WorkerTally& tally, const CancelFlag* cancel) {
  auto matcher = make_matcher(request.source);
  if (!matcher) return;
  PieceReader reader(piece_window(request.piece_bytes, **matcher));
  while (!is_set(cancel)) {
    // Relaxed order is enough: the counter only hands each index to one worker, and the request
    // does not change meanwhile.
    size_t index = next.fetch_add(1, std::memory_order_relaxed);
    if (index >= request.paths.size()) return;
    const std::string& path = request.paths[index];
    if (!is_plain_workspace_path(path)) {
      ++tally.skipped;
      continue;
    }
    OpenFile file = root.open_file(path);
    if (!file.is_open()) {
      ++tally.skipped;
      continue;
    }
    // With a cap of 0 there is nothing to count, so a file that opens is scanned without being
    // read.
    if (request.max_per_file == 0) {
      ++tally.scanned;
      continue;
    }
    auto count = count_file_matches(**matcher, reader, file, request.max_per_file, cancel);
    if (!count) {
      ++tally.skipped;
      continue;
    }
    // A count cut short by cancelling also lands here; scan_text then sees the flag and drops it.
    ++tally.scanned;
    if (*count > 0) tally.hits.push_back({path, *count});
  }
}

// A JSON string. The paths came from the decoded request, so they are well-formed UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string answer_text(const ScanReport& report) {
  std::string out;
  out.reserve(64 + report.files.size() * 48);
  out += "{\"files\":[";
  for (const auto& hit : report.files) {
    if (&hit != report.files.data()) out += ',';
    out += "{\"path\":";
    append_json_string(out, hit.path);
    out += ",\"count\":" + std::to_string(hit.count) + "}";
  }
  out += "],\"scanned\":" + std::to_string(report.scanned) +
         ",\"skipped\":" + std::to_string(report.skipped) + "}";
  return out;
}

std::optional<uint64_t> count_file_matches(const Matcher& matcher, PieceReader& reader,
                                           const OpenFile& file, uint64_t cap,
                                           const CancelFlag* cancel) {
  reader.start(file);
  std::optional<MatchCounter> counter;
  // Held in an optional so that a restart can replace it in place with a fresh counter.
  counter.emplace(matcher, cap, reader.window() / 4, cancel);
  uint64_t keep_from = 0;
  for (;;) {
    switch (reader.next(keep_from)) {
      case PieceReader::Step::ReadError:
        return std::nullopt;
      case PieceReader::Step::NotUtf8:
        // The text starts over, decoded: what was counted so far does not hold.
        counter.emplace(matcher, cap, reader.window() / 4, cancel);
        keep_from = 0;
        continue;
      case PieceReader::Step::Piece:
        break;
    }
    if (!counter->add(reader.piece(), reader.base(), reader.usable(), reader.last()) ||
        reader.last() || is_set(cancel))
      return counter->count();
    // An offset in the whole text, not in the piece. With a window of 100, base 0 and keep_from
    // 80, the reader moves 20 bytes to the front and has room for 80 more.
    keep_from = counter->keep_from();
    // A window too small for the overlap would repeat the same piece for ever.
    if (keep_from <= reader.base()) return std::nullopt;
  }
}

common::Result<ScanReport> scan_text(const ScanRequest& request, const CancelFlag* cancel) {
  // Each worker compiles its own; this one only reports a pattern that does not compile.
  if (auto compiled = compile_pattern(request.source); !compiled)
    return std::unexpected(compiled.error());

  ScanReport report;
  if (request.paths.empty()) return report;

  WorkspaceRoot root(request.root);
  std::atomic<size_t> next{0};
  std::vector<WorkerTally> tallies(worker_count(request.threads, request.paths.size()));
  {
    // The inner block ends by joining every jthread, so the tallies are complete when read below.
    // The root, counter and tallies are declared outside it because the workers use them by
    // reference.
    std::vector<std::jthread> workers;
    workers.reserve(tallies.size());
    try {
      for (auto& tally : tallies)
        workers.emplace_back([&] { scan_paths(request, root, next, tally, cancel); });
    } catch (const std::system_error&) {
      // Out of threads: the workers already running share the rest of the list.
    }
    // Not even one thread started, so the calling thread does all the work itself.
    if (workers.empty()) scan_paths(request, root, next, tallies.front(), cancel);
  }
  if (is_set(cancel)) return std::unexpected(kCancelledText);

  for (auto& tally : tallies) {
    // Totals count list entries, not distinct paths: a matching file asked for twice adds 2 here
    // but keeps one entry in files.
    report.scanned += tally.scanned;
    report.skipped += tally.skipped;
    for (auto& hit : tally.hits) report.files.push_back(std::move(hit));
  }
  // The same path asked twice is listed once. Stable, so the first of equal paths stays.
  std::stable_sort(report.files.begin(), report.files.end(),
                   [](const FileHit& a, const FileHit& b) { return a.path < b.path; });
  // std::unique drops only neighbouring equals, so it depends on the sort above.
  auto duplicates =
      std::unique(report.files.begin(), report.files.end(),
                  [](const FileHit& a, const FileHit& b) { return a.path == b.path; });
  report.files.erase(duplicates, report.files.end());
  return report;
}

common::CommandOutcome scan_workspace_text(const common::CommandArgs& args,
                                           const std::string& caller) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  auto paths = args.relative_path_array("paths");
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
  // The lower bound of 0 above keeps this cast from wrapping a negative number into a huge cap.
  request.max_per_file = static_cast<uint64_t>(max_per_file->value_or(kDefaultMaxPerFile));
  // Begun only after every argument has been read, so a malformed request does not cancel the
  // caller's running scan. The ticket lives until return, which keeps the flag's address valid
  // throughout scan_text.
  auto ticket = ScanRegistry::shared().begin(caller);
  auto report = scan_text(request, &ticket->flag());
  if (!report) return std::unexpected(report.error());
  return common::JsonText{answer_text(*report)};
}

}  // namespace velk::text_scan
