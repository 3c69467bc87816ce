// The workspace text scan: counts the matches of one regular expression in many notes
// of a workspace folder at once, on a handful of worker threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/command_args.h"
#include "common/command_reply.h"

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
};

// Fails with the pattern's compile error.
common::Result<ScanReport> scan_text(const ScanRequest& request);

// {root, paths, source, maxPerFile?} -> {files: [{path, count}], scanned, skipped}
common::CommandOutcome scan_workspace_text(const common::CommandArgs& args);

}  // namespace velk::text_scan
