// The workspace text scan: counts the matches of one regular expression in many notes
// of a workspace folder at once, on a handful of worker threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "text_scan/pattern.h"
#include "text_scan/scan_control.h"
#include "text_scan/text_pieces.h"

namespace velk::text_scan {

inline constexpr uint64_t kDefaultMaxPerFile = 100000;
inline constexpr unsigned kMaxThreads = 8;
inline constexpr unsigned kThreadsWhenUnknown = 4;

struct FileHit {
  std::string path;
  uint64_t count = 0;
};

struct ScanReport {
  std::vector<FileHit> files;  // files with at least one match, by path in byte order
  uint64_t scanned = 0;        // files read
  uint64_t skipped = 0;        // paths refused or unreadable
};

struct ScanRequest {
  std::string root;
  std::vector<std::string> paths;  // relative to root
  std::string source;              // the pattern
  uint64_t max_per_file = kDefaultMaxPerFile;
  unsigned threads = 0;  // at most 8; 0: one per processor (4 when unknown)
  size_t piece_bytes = kPieceBytes;  // the most text a worker holds of one file
};

// Fails with the pattern's compile error, or with kCancelledText once `cancel` is set.
common::Result<ScanReport> scan_text(const ScanRequest& request,
                                     const CancelFlag* cancel = nullptr);

// Counts the matches in one file, piece by piece; nothing when the file cannot be read
// (or the reader's window cannot hold a literal match and some more). Stops early, with
// the count so far, once `cancel` is set.
std::optional<uint64_t> count_file_matches(const Matcher& matcher, PieceReader& reader,
                                           const OpenFile& file, uint64_t cap,
                                           const CancelFlag* cancel = nullptr);

// The command's answer, {files: [{path, count}], scanned, skipped}, written as JSON text
// directly: a scan of many notes answers thousands of entries, and building them as JSON
// values first took longer than scanning that many small notes.
std::string answer_text(const ScanReport& report);

// {root, paths, source, maxPerFile?} -> {files: [{path, count}], scanned, skipped}. A newer
// scan from the same caller (the calling window) ends this one with kCancelledText.
common::CommandOutcome scan_workspace_text(const common::CommandArgs& args,
                                           const std::string& caller);

}  // namespace velk::text_scan
