// Opening one note of a workspace for the text scan: the path rules, opening the file
// without leaving the workspace folder, and the UTF-8 check of its bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velk::text_scan {

// A workspace path the scan accepts: not empty, not starting with "/" or "\", and every
// component a plain name (no "..", no leading "."; empty and inner "." steps are ignored).
bool is_plain_workspace_path(std::string_view path);

// A regular file opened for reading, with its size when opened; closes itself.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int fd, size_t size) : fd_(fd), size_(size) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  size_t size() const { return size_; }

 private:
  int fd_ = -1;
  size_t size_ = 0;
};

// The workspace folder, opened once per scan.
class WorkspaceRoot {
 public:
  explicit WorkspaceRoot(const std::string& root);
  ~WorkspaceRoot();
  WorkspaceRoot(const WorkspaceRoot&) = delete;
  WorkspaceRoot& operator=(const WorkspaceRoot&) = delete;

  // Opens a regular file below the root for reading (not open on failure). Symbolic
  // links are followed only while they stay inside the root.
  OpenFile open_file(const std::string& path) const;
  // The same check done by resolving the real path (for kernels without openat2).
  OpenFile open_file_by_real_path(const std::string& path) const;

 private:
  int fd_ = -1;
  std::string real_root_;  // canonical root, for the fallback
};

// Whether `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. This is the scan's hottest loop, so it checks 32 or 16 bytes at a time where
// the processor allows; is_utf8_scalar is the plain form (used elsewhere, and by the tests).
bool is_utf8(std::string_view text);
bool is_utf8_scalar(std::string_view text);
#if defined(__x86_64__) || defined(__i386__)
// The vector forms is_utf8 picks from: only where the processor has the instructions.
bool is_utf8_ssse3(std::string_view text);
bool is_utf8_avx2(std::string_view text);
#endif

}  // namespace velk::text_scan
