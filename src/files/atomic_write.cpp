#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace velk::files {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr size_t kTempBaseBytes = 64;

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows a symbolic link at the end of `path` (through chains of links) to the file it
// names, which may not exist yet. Links in the folders above are left to the system.
std::expected<std::string, int> resolve_final_link(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(st.st_mode)) return path;
    char target[PATH_MAX];
    ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
    if (len < 0) return std::unexpected(errno);
    std::string next(target, static_cast<size_t>(len));
    if (next.empty()) return std::unexpected(ENOENT);
    path = next.front() == '/' ? next : parent_of(path) + "/" + next;
  }
  return std::unexpected(ELOOP);
}

std::string random_suffix() {
  unsigned char raw[6] = {};
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    auto seed = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr));
    for (auto& b : raw) b = static_cast<unsigned char>(seed >>= 3);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::expected<void, int> write_all(int fd, std::span<const char> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// Create-or-truncate and write, for targets that cannot be replaced by a rename.
std::expected<void, int> write_in_place(const std::string& path, std::span<const char> bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  auto written = write_all(fd, bytes);
  if (close(fd) != 0 && written) return std::unexpected(errno);
  return written;
}

struct TempFile {
  int fd = -1;
  std::string path;
};

std::expected<TempFile, int> create_temp_beside(const std::string& target) {
  std::string folder = parent_of(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > kTempBaseBytes) base.resize(kTempBaseBytes);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = folder + "/." + base + ".velk-" + random_suffix() + ".tmp";
    // 0666 reduced by the umask: a new note gets the mode any new file would get.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return TempFile{fd, temp};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

void sync_folder(const std::string& target) {
  int dir = open(parent_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

}  // namespace

std::expected<void, int> write_file_atomically(const std::string& path,
                                               std::span<const char> bytes) {
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.back() == '/') return std::unexpected(EISDIR);
  auto resolved = resolve_final_link(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  struct stat existing {};
  bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(EISDIR);
  // Devices, pipes and the like keep their identity: they are written, not replaced.
  if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, bytes);

  auto temp = create_temp_beside(target);
  if (!temp) {
    // A writable file in a folder we may not create files in can still be saved in place.
    if (exists && (temp.error() == EACCES || temp.error() == EPERM) &&
        access(target.c_str(), W_OK) == 0)
      return write_in_place(target, bytes);
    return std::unexpected(temp.error());
  }

  auto fail = [&](int error) -> std::expected<void, int> {
    if (temp->fd >= 0) close(temp->fd);
    unlink(temp->path.c_str());
    return std::unexpected(error);
  };
  if (exists) {
    if (fchmod(temp->fd, existing.st_mode & 07777) != 0) return fail(errno);
    // Keeps the group (and the owner when we may); a file we cannot re-own is still saved.
    if (fchown(temp->fd, existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] int ignored = fchown(temp->fd, static_cast<uid_t>(-1), existing.st_gid);
    }
  }
  if (auto written = write_all(temp->fd, bytes); !written) return fail(written.error());
  if (fsync(temp->fd) != 0) return fail(errno);
  int fd = temp->fd;
  temp->fd = -1;
  if (close(fd) != 0) return fail(errno);
  if (rename(temp->path.c_str(), target.c_str()) != 0) return fail(errno);
  sync_folder(target);
  return {};
}

}  // namespace velk::files
