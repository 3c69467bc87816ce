#include "dilmo_auth/auth_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace velk::dilmo_auth {

namespace fs = std::filesystem;

namespace {

constexpr char kTempPrefix[] = ".dilmo-auth.json.";
constexpr char kTempSuffix[] = ".tmp";
// A temporary file this old was left by a write that never finished (the program was killed).
constexpr time_t kStaleTempSeconds = 60;

std::string random_hex() {
  unsigned char raw[8] = {};
  if (getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    auto seed = static_cast<unsigned long>(getpid()) * 2654435761u ^ static_cast<unsigned long>(time(nullptr));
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

// Temporary files of killed writes hold tokens: they are removed once they are stale.
void remove_stale_temps(const fs::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  time_t now = time(nullptr);
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtim.tv_sec > kStaleTempSeconds) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

std::expected<void, int> write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

std::expected<fs::path, std::string> locate_auth_file(const DataDirFinder& local_data, const DataDirFinder& app_data) {
  auto base = local_data();
  if (!base) {
    auto fallback = app_data();
    if (!fallback) return std::unexpected("无法定位应用本地数据目录：" + base.error());
    base = std::move(fallback);
  }
  fs::path folder = *base / kAuthFolder;
  std::error_code error;
  fs::create_directories(base->string(), error);
  if (error) return std::unexpected("无法创建授权目录：" + os_error_text(error.value()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("无法创建授权目录：" + os_error_text(errno));
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return std::unexpected("无法创建授权目录：" + os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected("无法创建授权目录：" + os_error_text(ENOTDIR));
  return folder / kAuthFileName;
}

std::expected<std::optional<std::string>, std::string> read_auth_file(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(os_error_text(errno));
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      return std::unexpected(os_error_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(bytes));
}

std::expected<void, std::string> write_auth_file(const fs::path& file, const std::string& bytes) {
  fs::path folder = file.parent_path();
  remove_stale_temps(folder);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = folder / (std::string(kTempPrefix) + random_hex() + kTempSuffix);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));
  }
  if (fd < 0) return std::unexpected(os_error_text(EEXIST));
  int error = 0;
  if (fchmod(fd, 0600) != 0) error = errno;
  if (!error)
    if (auto written = write_all(fd, bytes); !written) error = written.error();
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), file.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    return std::unexpected(os_error_text(error));
  }
  if (int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

std::expected<void, std::string> delete_auth_file(const fs::path& file) {
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error_text(errno));
}

}  // namespace velk::dilmo_auth
