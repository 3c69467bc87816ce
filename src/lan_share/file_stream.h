// File answers of the share produced piece by piece from disk, so that a large file never
// sits in memory whole: the raw bytes of GET /api/blob and the JSON of GET /api/text.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "files/file_io.h"

namespace velk::lan_share {

inline constexpr size_t kFilePiece = size_t{64} << 10;

// A regular file opened for reading (a folder fails with EISDIR, anything else that is not a
// regular file with kNotARegularFile).
class OpenFile {
 public:
  static std::expected<std::shared_ptr<OpenFile>, files::FileError> open(const std::string& path);
  ~OpenFile();
  const struct stat& status() const { return status_; }
  uint64_t size() const { return static_cast<uint64_t>(status_.st_size); }
  // Up to `length` bytes at `offset`; 0 at the end; -1 on a failure.
  ssize_t read_at(uint64_t offset, char* buffer, size_t length) const;

 private:
  OpenFile(int fd, const struct stat& status) : fd_(fd), status_(status) {}
  int fd_;
  struct stat status_;
};

// The answer of GET /api/text: {"text", "mtime", "size", "encoding"} with the text decoded as
// `decode_text_bytes` does (a byte-order mark kept at its start). The file is read once to
// choose the encoding and measure the answer, then again while the answer is sent.
class TextAnswer {
 public:
  static std::expected<std::shared_ptr<TextAnswer>, files::FileError> open(const std::string& path);
  ~TextAnswer();
  // The length of the whole answer in bytes.
  uint64_t length() const { return length_; }
  // Appends the next part of the answer to `out`; false when the answer is complete or the
  // file can no longer be read as it was measured.
  bool next(std::string& out);
  bool complete() const { return stage_ == Stage::Done; }
  bool failed() const { return failed_; }

  struct Decoder;

 private:
  enum class Stage { Head, Text, Tail, Done };
  explicit TextAnswer(std::shared_ptr<OpenFile> file);
  bool measure();
  bool fail();

  std::shared_ptr<OpenFile> file_;
  std::unique_ptr<Decoder> decoder_;
  std::string encoding_;
  std::string tail_;
  uint64_t length_ = 0;
  uint64_t text_length_ = 0;  // escaped text bytes
  uint64_t offset_ = 0;       // next file byte to read
  uint64_t produced_ = 0;     // escaped text bytes produced so far
  Stage stage_ = Stage::Head;
  bool failed_ = false;
};

}  // namespace velk::lan_share
