#include "text_scan/text_pieces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unicode/ucnv.h>
#include <unistd.h>

namespace velk::text_scan {

namespace {

constexpr size_t kRawChunk = 64u << 10;
constexpr size_t kPivotUnits = 1024;

// Reads at `offset` until `size` bytes or the end of the file; -1 on a read error. A short
// read that reaches the size the file had when opened counts as its end, which saves a
// second call for every small note.
ssize_t read_at(const OpenFile& file, char* into, size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(file.fd(), into + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got < size && offset + got >= file.size()) break;
  }
  return static_cast<ssize_t>(got);
}

// The length of text that ends at a code point boundary: a sequence cut by the end of
// `bytes` is left out.
size_t whole_code_points(std::string_view bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

}  // namespace

struct PieceReader::Decoder {
  UConverter* source = nullptr;
  UConverter* target = nullptr;
  std::unique_ptr<char[]> raw = std::make_unique_for_overwrite<char[]>(kRawChunk);
  size_t raw_begin = 0;
  size_t raw_end = 0;
  bool raw_at_end = false;
  bool flushed = false;
  bool reset = true;
  UChar pivot[kPivotUnits];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;

  ~Decoder() {
    if (source != nullptr) ucnv_close(source);
    if (target != nullptr) ucnv_close(target);
  }
};

PieceReader::PieceReader(size_t window)
    : window_(std::max<size_t>(window, 16)),
      buffer_(std::make_unique_for_overwrite<char[]>(window_)) {}

PieceReader::~PieceReader() = default;

void PieceReader::start(const OpenFile& file) {
  file_ = &file;
  base_ = 0;
  filled_ = usable_ = 0;
  last_ = false;
  first_ = true;
  raw_offset_ = validated_ = 0;
  decoder_.reset();
}

bool PieceReader::start_decoder(const char* encoding, uint64_t skip) {
  // Converters with ICU's default callbacks, as the whole-note decoder uses them, so the
  // pieces join to exactly the text it gives.
  decoder_ = std::make_unique<Decoder>();
  UErrorCode status = U_ZERO_ERROR;
  decoder_->source = ucnv_open(encoding, &status);
  decoder_->target = ucnv_open("UTF-8", &status);
  raw_offset_ = skip;
  base_ = 0;
  filled_ = usable_ = 0;
  return U_SUCCESS(status);
}

PieceReader::Step PieceReader::next(uint64_t keep_from) {
  if (first_) {
    first_ = false;
    // The first bytes tell whether the note starts with a byte-order mark.
    const ssize_t got = read_at(*file_, buffer_.get(), window_, 0);
    if (got < 0) return Step::ReadError;
    const std::string_view head(buffer_.get(), std::min<size_t>(static_cast<size_t>(got), 3));
    bool ok = true;
    if (head.starts_with("\xEF\xBB\xBF"))
      ok = start_decoder("UTF-8", 3);
    else if (head.starts_with("\xFF\xFE"))
      ok = start_decoder("UTF-16LE", 2);
    else if (head.starts_with("\xFE\xFF"))
      ok = start_decoder("UTF-16BE", 2);
    if (!ok) return Step::ReadError;
    if (decoder_) return fill_decoded();
    filled_ = static_cast<size_t>(got);
    raw_offset_ = filled_;
    return check_raw(filled_ < window_);
  } else {
    // After a restart the piece is empty and nothing is kept.
    const auto keep =
        static_cast<size_t>(std::clamp<uint64_t>(keep_from, base_, base_ + filled_) - base_);
    std::memmove(buffer_.get(), buffer_.get() + keep, filled_ - keep);
    filled_ -= keep;
    base_ += keep;
  }
  return decoder_ ? fill_decoded() : fill_raw();
}

PieceReader::Step PieceReader::fill_raw() {
  const ssize_t got = read_at(*file_, buffer_.get() + filled_, window_ - filled_, raw_offset_);
  if (got < 0) return Step::ReadError;
  filled_ += static_cast<size_t>(got);
  raw_offset_ += static_cast<uint64_t>(got);
  return check_raw(filled_ < window_);
}

PieceReader::Step PieceReader::check_raw(bool at_end) {
  finish_piece(at_end);
  // Only new bytes are checked; a cut sequence is checked once it is whole.
  const size_t from = static_cast<size_t>(validated_ - base_);
  if (!is_utf8(std::string_view(buffer_.get() + from, usable_ - from))) {
    if (!start_decoder("GB18030", 0)) return Step::ReadError;
    return Step::NotUtf8;
  }
  validated_ = base_ + usable_;
  return Step::Piece;
}

PieceReader::Step PieceReader::fill_decoded() {
  Decoder& d = *decoder_;
  char* target = buffer_.get() + filled_;
  char* const limit = buffer_.get() + window_;
  while (target < limit && !d.flushed) {
    if (d.raw_begin == d.raw_end && !d.raw_at_end) {
      const ssize_t got = read_at(*file_, d.raw.get(), kRawChunk, raw_offset_);
      if (got < 0) return Step::ReadError;
      raw_offset_ += static_cast<uint64_t>(got);
      d.raw_begin = 0;
      d.raw_end = static_cast<size_t>(got);
      d.raw_at_end = got == 0;
    }
    const char* source = d.raw.get() + d.raw_begin;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_convertEx(d.target, d.source, &target, limit, &source, d.raw.get() + d.raw_end, d.pivot,
                   &d.pivot_source, &d.pivot_target, d.pivot + kPivotUnits, d.reset,
                   d.raw_at_end, &status);
    d.reset = false;
    d.raw_begin = static_cast<size_t>(source - d.raw.get());
    if (status == U_BUFFER_OVERFLOW_ERROR) break;
    if (U_FAILURE(status)) return Step::ReadError;
    d.flushed = d.raw_at_end;
  }
  filled_ = static_cast<size_t>(target - buffer_.get());
  finish_piece(d.flushed);
  return Step::Piece;
}

void PieceReader::finish_piece(bool at_end) {
  last_ = at_end;
  usable_ = at_end ? filled_ : whole_code_points(std::string_view(buffer_.get(), filled_));
}

}  // namespace velk::text_scan
