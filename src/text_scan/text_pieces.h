// Reading a note's text as UTF-8 in pieces of bounded size, so a worker never holds a
// whole large file. The text is the note read the way notes are read everywhere:
// a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE; otherwise plain UTF-8 when every
// byte of it is; otherwise GBK (decoded as GB18030), undecodable sequences replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "text_scan/workspace_file.h"

namespace velk::text_scan {

// Text pieces of at most 8 MiB per worker.
inline constexpr size_t kPieceBytes = 8u << 20;

class PieceReader {
 public:
  enum class Step {
    Piece,      // text() holds the next piece
    NotUtf8,    // the bytes are not UTF-8 after all: the text starts over, decoded
    ReadError,
  };

  // `window` is the most bytes of text the reader ever holds (at least 16).
  explicit PieceReader(size_t window = kPieceBytes);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // Starts on a file. The file must stay open while pieces are read.
  void start(const OpenFile& file);

  // Reads the next piece, keeping the text from offset `keep_from` of the current piece
  // on (the first piece ignores it). After NotUtf8 the next call reads the first piece of
  // the decoded text.
  Step next(uint64_t keep_from);

  // The current piece: text from offset base(); its first usable() bytes end at a code
  // point boundary, the bytes after them are the start of a cut code point.
  std::string_view piece() const { return {buffer_.get(), filled_}; }
  uint64_t base() const { return base_; }
  size_t usable() const { return usable_; }
  bool last() const { return last_; }
  size_t window() const { return window_; }

 private:
  struct Decoder;
  Step fill_raw();
  Step fill_decoded();
  Step check_raw(bool at_end);
  void finish_piece(bool at_end);
  bool start_decoder(const char* encoding, uint64_t skip);

  size_t window_;
  std::unique_ptr<char[]> buffer_;
  const OpenFile* file_ = nullptr;
  uint64_t base_ = 0;        // text offset of buffer_[0]
  size_t filled_ = 0;
  size_t usable_ = 0;
  bool last_ = false;
  bool first_ = true;
  uint64_t raw_offset_ = 0;  // next file byte to read
  uint64_t validated_ = 0;   // text offset up to which the bytes are known UTF-8
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace velk::text_scan
