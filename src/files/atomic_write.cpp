#include "files/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "files/file_rules.h"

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
  unsigned char raw[kSaveTempRandomDigits / 2] = {};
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

// Writes over an existing regular file in place, for a target whose folder we may not create
// files in. Opened without truncating, so that nothing is cut before the file is known to be
// a regular file.
std::expected<void, FileError> write_in_place(const std::string& path,
                                              std::span<const char> bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  std::expected<void, FileError> written;
  if (fstat(fd, &st) != 0) {
    written = std::unexpected(errno);
  } else if (!S_ISREG(st.st_mode)) {
    written = std::unexpected(FileError::because(kNotARegularFile));
  } else if (ftruncate(fd, 0) != 0) {
    written = std::unexpected(errno);
  } else if (auto all = write_all(fd, bytes); !all) {
    written = std::unexpected(all.error());
  } else if (fsync(fd) != 0) {
    written = std::unexpected(errno);
  }
  if (close(fd) != 0 && written) return std::unexpected(errno);
  return written;
}

// The saved file keeps the owner, group and mode of the one it replaces; EPERM when this
// user may not give it that owner or group.
std::expected<void, int> keep_identity(int fd, const struct stat& existing) {
  struct stat temp {};
  if (fstat(fd, &temp) != 0) return std::unexpected(errno);
  bool other_owner = temp.st_uid != existing.st_uid || temp.st_gid != existing.st_gid;
  if (other_owner && fchown(fd, existing.st_uid, existing.st_gid) != 0)
    return std::unexpected(errno);
  // After the owner: changing it clears the set-id bits.
  if (fchmod(fd, existing.st_mode & 07777) != 0) return std::unexpected(errno);
  return {};
}

// Stale temporaries are looked for when a folder is first saved into, and again an hour on.
void remove_stale_save_temps_now_and_then(const std::string& folder) {
  static std::mutex mutex;
  static std::unordered_map<std::string, time_t> last_sweep;
  time_t now = time(nullptr);
  {
    std::lock_guard lock(mutex);
    time_t& last = last_sweep[folder];
    if (last != 0 && now - last < kStaleSaveTempSeconds) return;
    last = now;
  }
  remove_stale_save_temps(folder);
}

struct TempFile {
  int fd = -1;
  std::string path;
};

std::expected<TempFile, int> create_temp_beside(const std::string& target, mode_t mode) {
  std::string folder = parent_of(target);
  size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > kTempBaseBytes) base.resize(kTempBaseBytes);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string temp = folder + "/." + base + std::string(kSaveTempMarker) + random_suffix() +
                       std::string(kSaveTempSuffix);
    // 0666 reduced by the umask: a new note gets the mode any new file would get.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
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

bool is_stale_save_temp(std::string_view name, const struct stat& st, time_t now) {
  return S_ISREG(st.st_mode) && is_save_temp_name(name) &&
         now - st.st_mtim.tv_sec > kStaleSaveTempSeconds;
}

void remove_stale_save_temps(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  int fd = dirfd(dir);
  time_t now = time(nullptr);
  while (dirent* entry = readdir(dir)) {
    if (!is_save_temp_name(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (is_stale_save_temp(entry->d_name, st, now)) unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
}

namespace {

// `mode`: the file gets exactly this mode, its temporary file too from the start, whatever
// the file had before; none: a new file gets the usual mode and an existing one keeps its own.
std::expected<void, FileError> write_atomically(const std::string& path, std::span<const char> bytes,
                                                std::optional<mode_t> mode) {
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.back() == '/') return std::unexpected(EISDIR);
  auto resolved = resolve_final_link(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  struct stat existing {};
  bool exists = stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return std::unexpected(errno);
  if (exists) {
    if (S_ISDIR(existing.st_mode)) return std::unexpected(EISDIR);
    // Pipes and devices are never written: a pipe would hold the save until a reader
    // comes, a device could take any amount of data.
    if (!S_ISREG(existing.st_mode)) return std::unexpected(FileError::because(kNotARegularFile));
    // The rename would replace a file the user may not write (a read-only note, a file of
    // another user in a folder we may write): the file's own permission decides.
    if (!mode && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
      return std::unexpected(errno);
  }
  remove_stale_save_temps_now_and_then(parent_of(target));

  auto temp = create_temp_beside(target, mode.value_or(0666));
  if (!temp) {
    // A writable file in a folder we may not create files in can still be saved in place.
    if (!mode && exists && (temp.error() == EACCES || temp.error() == EPERM))
      return write_in_place(target, bytes);
    return std::unexpected(temp.error());
  }

  auto fail = [&](int error) -> std::expected<void, FileError> {
    if (temp->fd >= 0) close(temp->fd);
    unlink(temp->path.c_str());
    return std::unexpected(error);
  };
  if (mode) {
    if (fchmod(temp->fd, *mode) != 0) return fail(errno);
  } else if (exists) {
    auto kept = keep_identity(temp->fd, existing);
    // A note we may write but not re-own (another user's file open to our group) is written
    // over itself: a rename would hand it to us.
    if (!kept && kept.error() == EPERM) {
      fail(EPERM);
      return write_in_place(target, bytes);
    }
    if (!kept) return fail(kept.error());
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

}  // namespace

namespace {

// Moves `temp` to `target` unless something is there already.
std::expected<void, int> rename_if_free(const std::string& temp, const std::string& target) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0) return std::unexpected(EEXIST);
  if (rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// One step of the copy: the kernel's copy first, a small buffer where it cannot copy between
// these two files. Answers the bytes copied (0 at the end of the source).
std::expected<size_t, int> copy_step(int in, int out, size_t want, bool& plain) {
  if (!plain) {
    ssize_t n;
    do n = copy_file_range(in, nullptr, out, nullptr, want, 0);
    while (n < 0 && errno == EINTR);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      return std::unexpected(errno);
    plain = true;
  }
  static thread_local std::vector<char> buffer(size_t{1} << 20);
  ssize_t n;
  do n = read(in, buffer.data(), std::min(want, buffer.size()));
  while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(errno);
  if (auto written = write_all(out, {buffer.data(), static_cast<size_t>(n)}); !written)
    return std::unexpected(written.error());
  return static_cast<size_t>(n);
}

}  // namespace

std::expected<void, FileError> copy_file_atomically(const std::string& from, const std::string& to,
                                                    const CopyProgress& progress) {
  if (to.empty() || to.back() == '/') return std::unexpected(EISDIR);
  int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return std::unexpected(errno);
  struct stat source {};
  if (fstat(in, &source) != 0 || !S_ISREG(source.st_mode)) {
    int error = errno;
    bool regular = S_ISREG(source.st_mode);
    close(in);
    if (!regular) return std::unexpected(FileError::because(kNotARegularFile));
    return std::unexpected(error);
  }
  struct stat existing {};
  if (lstat(to.c_str(), &existing) == 0) {
    close(in);
    return std::unexpected(EEXIST);
  }
  auto temp = create_temp_beside(to, 0666);
  if (!temp) {
    close(in);
    return std::unexpected(temp.error());
  }
  auto fail = [&](int error) -> std::expected<void, FileError> {
    close(in);
    if (temp->fd >= 0) close(temp->fd);
    unlink(temp->path.c_str());
    return std::unexpected(error);
  };
  const auto total = static_cast<uint64_t>(source.st_size);
  uint64_t copied = 0;
  bool plain = false;
  for (;;) {
    auto step = copy_step(in, temp->fd, static_cast<size_t>(kCopyStepBytes), plain);
    if (!step) return fail(step.error());
    if (*step == 0) break;
    copied += *step;
    if (progress) progress(copied, std::max(total, copied));
  }
  if (fsync(temp->fd) != 0) return fail(errno);
  int fd = temp->fd;
  temp->fd = -1;
  if (close(fd) != 0) return fail(errno);
  if (auto moved = rename_if_free(temp->path, to); !moved) return fail(moved.error());
  close(in);
  sync_folder(to);
  return {};
}

std::expected<void, FileError> write_file_atomically(const std::string& path, std::span<const char> bytes) {
  return write_atomically(path, bytes, std::nullopt);
}

std::expected<void, FileError> write_file_atomically_with_mode(const std::string& path, std::span<const char> bytes,
                                                               mode_t mode) {
  return write_atomically(path, bytes, mode);
}

}  // namespace velk::files
