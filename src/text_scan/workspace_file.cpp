/*
 * Opens files beneath a workspace folder and tests bytes for well-formed UTF-8. WorkspaceRoot
 * holds a descriptor of the folder and its resolved path: open_file lets the kernel resolve names
 * beneath the descriptor, or compares resolved paths when openat2 cannot be used, a finding kept
 * for the whole process in one atomic. Both routes end in a check that only regular files pass.
 * The UTF-8 test picks an AVX2, SSSE3 or scalar routine by what the processor supports; the vector
 * routines share their lookup tables and gather errors over the whole text before answering.
 */
#include "text_scan/workspace_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>


namespace velk::text_scan {

namespace {

// O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the regular-file check then
// turns the pipe away.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Whether the kernel offers openat2: unknown until the first call.
std::atomic<int> g_openat2_state{0};  // 0 unknown, 1 present, -1 absent

// Takes over `fd`: it is either closed here or owned by the returned OpenFile. Checking the
// descriptor rather than the path means the file tested is the one that will be read.
OpenFile keep_if_regular_file(int fd) {
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {};
  }
  return OpenFile(fd, static_cast<size_t>(st.st_size));
}

}  // namespace

bool is_utf8_scalar(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // Includes the bounds check, so a sequence cut by the end of the text counts as malformed.
  auto continuation = [&](size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
  while (i < n) {
    // Skips eight ASCII bytes at a time; memcpy allows the load at any alignment.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
    if (c < 0xC2 || c > 0xF4 || i + 1 >= n) return false;
    const unsigned char next = p[i + 1];
    if (c < 0xE0) {
      if ((next & 0xC0) != 0x80) return false;
      i += 2;
    } else if (c < 0xF0) {
      // E0 80 80 would spell U+0000 in three bytes, so E0 needs A0 or more next; ED A0 80 would be
      // the surrogate U+D800, so ED stops at 9F.
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : 0xBF;
      if (next < low || next > high || !continuation(i + 2)) return false;
      i += 3;
    } else {
      // F0 90 80 80 is U+10000, the lowest four-byte value, and F4 8F BF BF is U+10FFFF, the
      // highest.
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
      if (next < low || next > high || !continuation(i + 2) || !continuation(i + 3))
        return false;
      i += 4;
    }
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {

constexpr uint8_t kTooShort = 1 << 0;    // lead byte followed by a lead or ASCII
constexpr uint8_t kTooLong = 1 << 1;     // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;   // E0 followed by 80..9F
constexpr uint8_t kTooLarge = 1 << 3;    // above U+10FFFF
constexpr uint8_t kSurrogate = 1 << 4;   // ED followed by A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;   // C0 or C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
// Can share its bit with kTooLarge1000: both mean an F lead followed by 80..8F, the lead's low
// nibble tells them apart (0 here, 5 and up there), and any set bit is an error.
constexpr uint8_t kOverlong4 = 1 << 6;   // F0 followed by 80..8F
constexpr uint8_t kTwoConts = 1 << 7;    // continuation after continuation
// These faults do not depend on the first byte's low nibble, so every kFirstLow entry carries
// them; otherwise the AND of the three lookups would lose them.
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
constexpr uint8_t kContinuation2 = kTooLong | kOverlong2 | kTwoConts;

alignas(16) constexpr uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
    kLarge | kSurrogate, kLarge, kLarge};
alignas(16) constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kContinuation2 | kOverlong3 | kTooLarge1000 | kOverlong4,
    kContinuation2 | kOverlong3 | kTooLarge,
    kContinuation2 | kSurrogate | kTooLarge,
    kContinuation2 | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};

__attribute__((target("ssse3"))) inline __m128i lookup(const uint8_t (&table)[16],
                                                        __m128i nibbles) {
  // The aligned load needs the tables' alignas(16). Indexes must be 0 to 15, since the shuffle
  // answers 0 for a byte with its top bit set.
  return _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(table)), nibbles);
}

// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction
// per byte"): three table lookups on the nibbles of each byte and the byte before it flag
// every malformed pair; a second test finds missing third and fourth bytes. Answers the
// error bits of `input`, given the block before it.
__attribute__((target("ssse3"))) inline __m128i block_errors(__m128i input, __m128i previous) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i prev1 = _mm_alignr_epi8(input, previous, 15);
  const __m128i prev2 = _mm_alignr_epi8(input, previous, 14);
  const __m128i prev3 = _mm_alignr_epi8(input, previous, 13);
  // The shift works on 16-bit units and drags in bits of the neighbouring byte, which the mask
  // removes. A fault survives only if all three lookups name it: for C0 80 they share just
  // kOverlong2.
  __m128i special = lookup(kFirstHigh, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  special = _mm_and_si128(special, lookup(kFirstLow, _mm_and_si128(prev1, nibble)));
  special = _mm_and_si128(special,
                          lookup(kSecondHigh, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
  // Bytes two or three places after a three- or four-byte lead must be continuations.
  const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i must_continue =
      _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  // kTwoConts is also the top bit, so the XOR clears it exactly where a continuation is due. In E4
  // BD A0, the A0 has both bits and gives 0; a missing or a surplus continuation leaves one of
  // them set.
  return _mm_xor_si128(must_continue, special);
}

}  // namespace

__attribute__((target("ssse3"))) bool is_utf8_ssse3(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  __m128i previous = _mm_setzero_si128();
  __m128i error = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // A block of ASCII after ASCII cannot hold or end a sequence.
    if ((_mm_movemask_epi8(input) | _mm_movemask_epi8(previous)) != 0)
      error = _mm_or_si128(error, block_errors(input, previous));
    previous = input;
  }
  // The rest, padded with NUL: a sequence cut short by the end shows as too short.
  alignas(16) char tail[16] = {};
  // Between 0 and 15 bytes remain, so at least one NUL follows the text. The block is checked even
  // when nothing remains, because a lead byte ending the last full block shows its error only
  // here.
  std::memcpy(tail, p + i, n - i);
  error = _mm_or_si128(
      error, block_errors(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)), previous));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

namespace {

__attribute__((target("avx2"))) inline __m256i lookup(const uint8_t (&table)[16],
                                                       __m256i nibbles) {
  // The 256-bit shuffle looks up within each 16-byte half, so both halves need the table.
  const __m256i both_lanes =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  return _mm256_shuffle_epi8(both_lanes, nibbles);
}

// `input` moved on by `n` bytes, the first ones taken from the end of `previous`.
template <int n>
__attribute__((target("avx2"))) inline __m256i shifted_in(__m256i input, __m256i previous) {
  // alignr also works per half. The permute pairs the upper half of `previous` with the lower half
  // of `input`, giving each half the 16 bytes that come before it.
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - n);
}

// block_errors for 32 bytes at a time.
__attribute__((target("avx2"))) inline __m256i block_errors(__m256i input, __m256i previous) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i prev1 = shifted_in<1>(input, previous);
  const __m256i prev2 = shifted_in<2>(input, previous);
  const __m256i prev3 = shifted_in<3>(input, previous);
  __m256i special = lookup(kFirstHigh, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  special = _mm256_and_si256(special, lookup(kFirstLow, _mm256_and_si256(prev1, nibble)));
  special = _mm256_and_si256(
      special, lookup(kSecondHigh, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
  const __m256i third =
      _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth =
      _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must_continue = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                 _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must_continue, special);
}

}  // namespace

__attribute__((target("avx2"))) bool is_utf8_avx2(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  __m256i previous = _mm256_setzero_si256();
  __m256i error = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if ((_mm256_movemask_epi8(input) | _mm256_movemask_epi8(previous)) != 0)
      error = _mm256_or_si256(error, block_errors(input, previous));
    previous = input;
  }
  alignas(32) char tail[32] = {};
  std::memcpy(tail, p + i, n - i);
  error = _mm256_or_si256(
      error, block_errors(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)), previous));
  // True only when no error bit is set in the 32 bytes.
  return _mm256_testz_si256(error, error) != 0;
}
#endif

// The processor is asked once per process, and for SSSE3 only when AVX2 is absent.
bool is_utf8(std::string_view text) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return is_utf8_avx2(text);
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) return is_utf8_ssse3(text);
#endif
  return is_utf8_scalar(text);
}

// Judges the spelling alone; links are dealt with on opening. "a/../b" and "./a" are refused,
// while "a/./b", "a//b" and "a..b" pass.
bool is_plain_workspace_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find('\0') != std::string_view::npos) return false;  // no such file name
  bool first = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return false;
    if (part == "." && first) return false;
    if (!part.empty()) first = false;
    start = end + 1;
  }
  return true;
}

WorkspaceRoot::WorkspaceRoot(const std::string& root) {
  // c_str() would end at the NUL and name a different folder.
  if (root.find('\0') != std::string::npos) return;
  fd_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (char* real = realpath(root.c_str(), nullptr)) {
    real_root_ = real;
    std::free(real);
  }
}

WorkspaceRoot::~WorkspaceRoot() {
  if (fd_ >= 0) close(fd_);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) close(fd_);
}

OpenFile WorkspaceRoot::open_file(const std::string& path) const {
  if (fd_ < 0) return {};
  if (g_openat2_state.load(std::memory_order_relaxed) >= 0) {
    struct open_how how {};
    how.flags = kOpenFlags;
    // Links may be followed as long as resolution stays beneath the root.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, fd_, path.c_str(), &how, sizeof how);
    // Some sandboxes refuse unknown system calls with EPERM rather than ENOSYS; before
    // openat2 has worked once, either means it cannot be used.
    bool unavailable = fd < 0 && (errno == ENOSYS || errno == EPERM) &&
                       g_openat2_state.load(std::memory_order_relaxed) == 0;
    // Other failures, such as a missing file, give a closed OpenFile here without trying the
    // fallback.
    if (!unavailable) {
      if (fd >= 0) g_openat2_state.store(1, std::memory_order_relaxed);
      return keep_if_regular_file(static_cast<int>(fd));
    }
    g_openat2_state.store(-1, std::memory_order_relaxed);
  }
  return open_file_by_real_path(path);
}

OpenFile WorkspaceRoot::open_file_by_real_path(const std::string& path) const {
  if (fd_ < 0 || real_root_.empty()) return {};
  std::string joined = real_root_ + "/" + path;
  char* real = realpath(joined.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string resolved(real);
  std::free(real);
  // The closing slash keeps root /notes from accepting /notes2/a.md; for root "/" adding one would
  // give "//", which no resolved path starts with.
  std::string prefix = real_root_ == "/" ? "/" : real_root_ + "/";
  if (resolved.compare(0, prefix.size(), prefix) != 0) return {};
  // The resolved path has no links left, so O_NOFOLLOW refuses only a last part that has since
  // become one.
  return keep_if_regular_file(open(resolved.c_str(), kOpenFlags | O_NOFOLLOW));
}

}  // namespace velk::text_scan
