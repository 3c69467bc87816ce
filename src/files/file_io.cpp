/*
 * Reads whole regular files into memory and creates or removes chains of folders with blocking
 * POSIX calls, reporting failures as returned values. A read checks the type by path and again on
 * the open descriptor, then collects blocks until end of file under a size cap. Folder creation
 * records what it made, outermost first, and removal walks that record backwards, so the order of
 * the list matters. The path checks at the end are plain string tests that never touch the disk.
 */
#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/file_rules.h"

namespace velk::files {

std::string FileError::text() const {
  return os_error_ != 0 ? os_error_text(os_error_) : std::string(reason_);
}

namespace {

// A bare EISDIR converts to a FileError with a system number, while the other kinds carry a number
// of 0 and a fixed reason.
std::expected<void, FileError> require_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError::because(kNotARegularFile));
  return {};
}

// Closes the descriptor on every return after the open. The returned error is built before this
// destructor runs, so close() cannot change the errno being reported.
struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

}  // namespace

std::expected<std::string, FileError> read_whole_file(const std::string& path, uint64_t max_bytes,
                                                      std::string_view too_large) {
  // Looked at before opening, so that a device is never opened; the opened file is looked at
  // again, in case the name was swapped meanwhile. O_NONBLOCK keeps a pipe from holding the
  // open until a writer comes.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::unexpected(errno);
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  FdCloser closer{fd};
  if (fstat(fd, &st) != 0) return std::unexpected(errno);
  if (auto regular = require_regular(st); !regular) return std::unexpected(regular.error());
  // An early refusal that saves reading a file already known to be too long. The size is only a
  // snapshot, so the loop below counts again.
  if (static_cast<uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(FileError::because(too_large));
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so the same read is simply tried
      // again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    // Tested before appending, so the result never exceeds the cap even if the file grows. With a
    // cap of 10 and 8 bytes held, a block of 2 passes and a block of 4 fails.
    if (out.size() + static_cast<uint64_t>(n) > max_bytes)
      return std::unexpected(FileError::because(too_large));
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

std::expected<void, int> create_dir_all(const std::string& path,
                                        std::vector<std::string>* created) {
  if (path.empty()) return std::unexpected(ENOENT);
  // What this call made is taken away again when it fails part way (a path too long for the
  // system would otherwise leave a chain of empty folders).
  std::vector<std::string> made;
  // The error comes in by value, so the rmdir calls of the clean-up cannot overwrite it through
  // errno.
  auto fail = [&](int error) {
    remove_created_dirs(made);
    return std::unexpected(error);
  };
  int last_error = 0;
  size_t pos = 0;
  while (pos < path.size()) {
    // Searching from pos + 1 steps over a leading "/" and the slash found last time: "/a/b" yields
    // "/a", then "/a/b".
    size_t slash = path.find('/', pos + 1);
    if (slash == std::string::npos) slash = path.size();
    std::string prefix = path.substr(0, slash);
    pos = slash;
    // Doubled or trailing slashes give a prefix such as "a/", which names a folder already
    // handled.
    if (prefix.empty() || prefix.back() == '/') continue;
    if (mkdir(prefix.c_str(), 0777) == 0) {
      made.push_back(std::move(prefix));
      last_error = 0;
      continue;
    }
    // EEXIST is normal for parents that are already there. It also covers a plain file in the way,
    // which makes the next mkdir or the final stat fail.
    if (errno != EEXIST) return fail(errno);
    last_error = EEXIST;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(last_error != 0 ? last_error : ENOTDIR);
  if (created != nullptr) created->insert(created->end(), made.begin(), made.end());
  return {};
}

// Stops at the first folder that cannot be removed, since its parents then still have content.
// rmdir refuses a folder that is not empty, so no files are lost.
void remove_created_dirs(const std::vector<std::string>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (rmdir(it->c_str()) != 0) return;
  }
}

namespace {

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only the end of the text counts: "a/.." is refused, but "a/../b" passes.
bool names_an_entry(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  std::string_view name = last_component(path);
  return name != "." && name != "..";
}

// "a/../" is cut to "a/.." and gives false. A lone "/" is kept, and like an empty path it gives
// true.
bool last_component_is_a_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string_view name = last_component(path);
  return name != "." && name != "..";
}

}  // namespace velk::files
