/*
 * Serves a regular file from disk in bounded pieces, either as raw bytes at an offset or as a JSON
 * answer that holds its text. TextAnswer::open reads the file once to pick a decoding and compute
 * the exact answer length; next() then reads it again and emits those bytes piece by piece. Both
 * passes share one Decoder and the size taken when the file was opened. They also rely on
 * escape_into and escaped_length agreeing byte for byte, or the announced length would not match
 * what is sent.
 */
#include "lan_share/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "files/file_rules.h"
#include "files/text_decoding.h"

namespace velk::lan_share {

// ---------------------------------------------------------------------------------------
// OpenFile

std::expected<std::shared_ptr<OpenFile>, files::FileError> OpenFile::open(const std::string& path) {
  // The file type is known only after fstat, so O_NONBLOCK keeps this open from hanging on a FIFO
  // that has no writer, and O_NOCTTY keeps a terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::unexpected(files::FileError(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return std::unexpected(files::FileError(error));
  }
  // A folder opens without error under O_RDONLY, so it has to be turned away here.
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    return std::unexpected(files::FileError(EISDIR));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return std::unexpected(files::FileError::because(files::kNotARegularFile));
  }
  // The constructor is private, which rules out make_shared. From here the object owns the
  // descriptor and its destructor closes it.
  return std::shared_ptr<OpenFile>(new OpenFile(fd, status));
}

OpenFile::~OpenFile() { ::close(fd_); }

// pread leaves the descriptor's own position alone, so readers at different offsets do not disturb
// each other. Short reads are returned as they are; callers advance by the count they get.
ssize_t OpenFile::read_at(uint64_t offset, char* buffer, size_t length) const {
  while (true) {
    ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// ---------------------------------------------------------------------------------------
// TextAnswer

namespace {

// JSON string escaping exactly as the JSON library writes it (no escapes above 0x1F).
void escape_into(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes above 0x7F would be negative and pass for control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
}

// Counts what escape_into would write without building it, so a new escape must be added to both.
// A letter, a quote and byte 0x01 give 1 + 2 + 6 = 9.
uint64_t escaped_length(std::string_view text) {
  uint64_t length = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      length += 2;
    else
      length += c < 0x20 ? 6 : 1;
  }
  return length;
}

// The length of the longest prefix of `text` that does not end inside a UTF-8 sequence.
size_t whole_sequences(std::string_view text) {
  const size_t n = text.size();
  // Three bytes back is enough: a lead byte further away belongs to a sequence that is already
  // complete.
  for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    // For "a" followed by E4 BD, the lead E4 is found at back 2 and wants 3 bytes; 2 < 3, so the
    // cut falls at 1 and both bytes wait.
    const size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return back < length ? n - back : n;
  }
  // A tail of continuation bytes alone is either complete or broken, so nothing is held back and
  // the validity check decides.
  return n;
}

constexpr size_t kPivotChars = 4096;

}  // namespace

// Turns the file's bytes into UTF-8 text piece by piece: valid UTF-8 passes through (and is
// checked on the way), anything else goes through an ICU converter with its default
// substitutions, as the whole-file decoding does.
struct TextAnswer::Decoder {
  std::string from;        // empty: UTF-8 passed through
  uint64_t skip = 0;       // bytes of a byte-order mark that are not converted
  std::string prefix;      // text written first (the mark, when it is not passed through)
  // Holds the start of a sequence cut by a piece boundary, on the pass-through path only; the ICU
  // path keeps such state in its converters.
  std::string carry;
  UConverter* source = nullptr;
  UConverter* target = nullptr;
  // UTF-16 between the two converters. It can still hold unwritten text when a call returns, so it
  // and its two pointers must last from call to call.
  UChar pivot[kPivotChars];
  UChar* pivot_source = pivot;
  UChar* pivot_target = pivot;
  bool reset = true;

  ~Decoder() { close(); }
  // Clearing the pointers lets start() and the destructor both call this without closing a
  // converter twice.
  void close() {
    if (source) ucnv_close(source);
    if (target) ucnv_close(target);
    source = target = nullptr;
  }
  // Must run before the first feed of every pass, as it drops the state left by the previous one.
  bool start() {
    carry.clear();
    close();
    if (from.empty()) return true;
    UErrorCode status = U_ZERO_ERROR;
    source = ucnv_open(from.c_str(), &status);
    // ICU does nothing when the status already holds a failure, so the one check at the end covers
    // both opens.
    target = ucnv_open("UTF-8", &status);
    pivot_source = pivot_target = pivot;
    reset = true;
    return U_SUCCESS(status);
  }
  // Appends the UTF-8 form of one piece to `out`. Only the final piece may set `last`: it makes a
  // sequence left unfinished there count as an error or be substituted instead of waiting for more
  // bytes.
  bool feed(std::string_view bytes, bool last, std::string& out) {
    if (from.empty()) {
      carry.append(bytes);
      const size_t cut = last ? carry.size() : whole_sequences(carry);
      const std::string_view whole = std::string_view(carry).substr(0, cut);
      if (!files::is_valid_utf8({reinterpret_cast<const uint8_t*>(whole.data()), whole.size()}))
        return false;
      out.append(whole);
      // `whole` points into carry, so the erase has to come after the append.
      carry.erase(0, cut);
      return true;
    }
    const char* in = bytes.data();
    const char* in_end = in + bytes.size();
    while (true) {
      const size_t old = out.size();
      // A full piece of 65536 bytes gets 196672 bytes of room; the extra 64 leaves space for a
      // final flush with no input.
      out.resize(old + bytes.size() * 3 + 64);
      char* to = out.data() + old;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_convertEx(target, source, &to, out.data() + out.size(), &in, in_end, pivot,
                     &pivot_source, &pivot_target, pivot + kPivotChars, reset, last, &status);
      reset = false;
      out.resize(static_cast<size_t>(to - out.data()));
      // ICU has moved `in` past what it consumed and kept the rest in the pivot, so the next round
      // goes on with fresh room and repeats nothing.
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      return U_SUCCESS(status);
    }
  }
};

TextAnswer::TextAnswer(std::shared_ptr<OpenFile> file) : file_(std::move(file)) {}
// Defined here because unique_ptr needs the complete Decoder type to delete it.
TextAnswer::~TextAnswer() = default;

std::expected<std::shared_ptr<TextAnswer>, files::FileError> TextAnswer::open(
    const std::string& path) {
  auto file = OpenFile::open(path);
  if (!file) return std::unexpected(file.error());
  std::shared_ptr<TextAnswer> answer(new TextAnswer(std::move(*file)));
  // A failed read, a converter that will not open and text that fits no decoding all end up as
  // EIO.
  if (!answer->measure()) return std::unexpected(files::FileError(EIO));
  return answer;
}

// Chooses the decoding the way decode_text_bytes does and measures the escaped text.
bool TextAnswer::measure() {
  char mark[3] = {};
  const ssize_t marked = file_->read_at(0, mark, sizeof mark);
  if (marked < 0) return false;
  // Compares only bytes that were read, so a one-byte file cannot match a two-byte mark.
  auto is = [&](std::string_view bytes) {
    return static_cast<size_t>(marked) >= bytes.size() &&
           std::string_view(mark, bytes.size()) == bytes;
  };
  decoder_ = std::make_unique<Decoder>();
  const std::string bom = "\xEF\xBB\xBF";
  struct Choice {
    std::string from, encoding;
    uint64_t skip;
  };
  // Tried in order; the first choice that decodes the whole file wins.
  std::vector<Choice> choices;
  if (is(bom)) {
    // Valid UTF-8 carries its mark through as ordinary text. If that fails, the converter skips
    // the three bytes and the prefix puts the mark back.
    choices = {{"", "UTF-8", 0}, {"UTF-8", "UTF-8", 3}};
  } else if (is("\xFF\xFE")) {
    choices = {{"UTF-16LE", "UTF-16LE", 2}};
  } else if (is("\xFE\xFF")) {
    choices = {{"UTF-16BE", "UTF-16BE", 2}};
  } else {
    // The whole-file decoding's "gbk" is ICU's GB18030 table.
    choices = {{"", "UTF-8", 0}, {"GB18030", "GBK", 0}};
  }
  std::string piece(kFilePiece, '\0');
  std::string text;
  for (const Choice& choice : choices) {
    decoder_->from = choice.from;
    decoder_->skip = choice.skip;
    decoder_->prefix = choice.skip > 0 ? bom : std::string();
    if (!decoder_->start()) return false;
    uint64_t measured = escaped_length(decoder_->prefix);
    bool valid = true;
    for (uint64_t at = choice.skip; valid;) {
      // The inner min keeps the unsigned subtraction from wrapping. A file of 100000 bytes is read
      // as 65536 and then 34464.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kFilePiece, file_->size() - std::min(at, file_->size())));
      const ssize_t n = want == 0 ? 0 : file_->read_at(at, piece.data(), want);
      if (n < 0) return false;
      at += static_cast<uint64_t>(n);
      // A read of zero also ends the pass, so an empty file still gets its one final feed.
      const bool last = n == 0 || at >= file_->size();
      text.clear();
      valid = decoder_->feed(std::string_view(piece.data(), static_cast<size_t>(n)), last, text);
      measured += escaped_length(text);
      if (last) break;
    }
    if (!valid) continue;
    encoding_ = choice.encoding;
    text_length_ = measured;
    break;
  }
  if (encoding_.empty()) return false;
  // next() writes this same literal, and its 9 bytes count towards length_, so the two must change
  // together.
  const std::string head = "{\"text\":\"";
  tail_ = "\",\"mtime\":" + std::to_string(files::system_time_to_ms(file_->status().st_mtim)) +
          ",\"size\":" + std::to_string(file_->size()) + ",\"encoding\":\"" + encoding_ + "\"}";
  length_ = head.size() + text_length_ + tail_.size();
  return true;
}

bool TextAnswer::next(std::string& out) {
  switch (stage_) {
    case Stage::Head: {
      out += "{\"text\":\"";
      // measure() left the decoder at the end of the file. Its from, skip and prefix are still
      // those of the chosen decoding, so a restart is enough.
      if (!decoder_->start()) return fail();
      offset_ = decoder_->skip;
      const size_t before = out.size();
      escape_into(decoder_->prefix, out);
      produced_ = out.size() - before;
      stage_ = Stage::Text;
      return true;
    }
    // One call reads at most one piece. It may append nothing and still return true, so an
    // unchanged `out` does not mean the end.
    case Stage::Text: {
      std::string piece(kFilePiece, '\0');
      const uint64_t left = file_->size() - std::min(offset_, file_->size());
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kFilePiece, left));
      const ssize_t n = want == 0 ? 0 : file_->read_at(offset_, piece.data(), want);
      // Zero bytes where some were expected means the file got shorter.
      if (n < 0 || (n == 0 && want > 0)) return fail();
      offset_ += static_cast<uint64_t>(n);
      const bool last = offset_ >= file_->size();
      std::string text;
      if (!decoder_->feed(std::string_view(piece.data(), static_cast<size_t>(n)), last, text))
        return fail();
      const size_t before = out.size();
      escape_into(text, out);
      produced_ += out.size() - before;
      // The file changed since it was measured: the answer cannot keep its length.
      if (produced_ > text_length_ || (last && produced_ != text_length_)) return fail();
      if (last) stage_ = Stage::Tail;
      return true;
    }
    case Stage::Tail:
      out += tail_;
      stage_ = Stage::Done;
      return true;
    case Stage::Done:
      return false;
  }
  return false;
}

// Ends the answer for good. Done is also the stage of a normal finish, so failed() is what tells
// the two apart.
bool TextAnswer::fail() {
  failed_ = true;
  stage_ = Stage::Done;
  return false;
}

}  // namespace velk::lan_share
