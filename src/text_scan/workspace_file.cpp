#include "text_scan/workspace_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "files/text_decoding.h"

namespace velk::text_scan {

namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Whether the kernel offers openat2: unknown until the first call.
std::atomic<int> g_openat2_state{0};  // 0 unknown, 1 present, -1 absent

OpenFile keep_if_regular_file(int fd) {
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {};
  }
  return OpenFile(fd, static_cast<size_t>(st.st_size));
}

bool has_bom(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return true;
  if (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF"))
    return true;
  return false;
}

}  // namespace

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  auto continuation = [&](size_t at) { return at < n && (p[at] & 0xC0) == 0x80; };
  while (i < n) {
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
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = c == 0xED ? 0x9F : 0xBF;
      if (next < low || next > high || !continuation(i + 2)) return false;
      i += 3;
    } else {
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
      if (next < low || next > high || !continuation(i + 2) || !continuation(i + 3))
        return false;
      i += 4;
    }
  }
  return true;
}

bool is_plain_workspace_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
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
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = syscall(SYS_openat2, fd_, path.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) {
      g_openat2_state.store(1, std::memory_order_relaxed);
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
  std::string prefix = real_root_ == "/" ? "/" : real_root_ + "/";
  if (resolved.compare(0, prefix.size(), prefix) != 0) return {};
  return keep_if_regular_file(open(resolved.c_str(), kOpenFlags | O_NOFOLLOW));
}

void ReadBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

bool ReadBuffer::read_all(const OpenFile& file) {
  size_ = 0;
  // One byte more than the size, so that a short read shows the end of the file.
  reserve(std::max<size_t>(file.size() + 1, 4096));
  for (;;) {
    if (size_ == capacity_) reserve(capacity_ * 2);
    const size_t wanted = capacity_ - size_;
    ssize_t got = read(file.fd(), data_.get() + size_, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_ += static_cast<size_t>(got);
    if (got == 0 || (static_cast<size_t>(got) < wanted && size_ >= file.size())) return true;
  }
}

std::string_view note_text(std::string_view bytes, std::string& storage) {
  if (!has_bom(bytes) && is_utf8(bytes)) return bytes;
  auto decoded = files::decode_text_bytes(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  storage = std::move(decoded.text);
  return storage;
}

}  // namespace velk::text_scan
