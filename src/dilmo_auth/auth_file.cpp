/*
 * Finds, reads, replaces and deletes the sign-in file on disk. locate_auth_file comes first: it
 * makes sure the folder exists and yields the path that the other functions take. Failures come
 * back as text, while a missing file is a normal case for reading and deleting.
 */
#include "dilmo_auth/auth_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/atomic_write.h"
#include "files/file_io.h"

namespace velk::dilmo_auth {

namespace fs = std::filesystem;

std::string os_error_text(int error) { return files::FileError(error).text(); }

std::expected<fs::path, std::string> locate_auth_file(const DataDirFinder& local_data, const DataDirFinder& app_data) {
  auto base = local_data();
  if (!base) {
    auto fallback = app_data();
    // When both finders fail, the first one's error is reported, not the fallback's.
    if (!fallback) return std::unexpected("无法定位应用本地数据目录：" + base.error());
    base = std::move(fallback);
  }
  fs::path folder = *base / kAuthFolder;
  if (auto made = files::create_dir_all(base->string()); !made)
    return std::unexpected("无法创建授权目录：" + os_error_text(made.error()));
  // Made apart from its parents so that this folder gets mode 0700. One that already exists is
  // accepted and keeps its mode.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("无法创建授权目录：" + os_error_text(errno));
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return std::unexpected("无法创建授权目录：" + os_error_text(errno));
  // EEXIST is also returned for a plain file of that name, so the type is checked here.
  if (!S_ISDIR(st.st_mode)) return std::unexpected("无法创建授权目录：" + os_error_text(ENOTDIR));
  return folder / kAuthFileName;
}

std::expected<std::optional<std::string>, std::string> read_auth_file(const fs::path& file) {
  auto bytes = files::read_whole_file(file.string());
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Keeps a missing file (nullopt) distinct from an empty one (an empty string).
  if (bytes.error() == ENOENT) return std::optional<std::string>();
  return std::unexpected(bytes.error().text());
}

std::expected<void, std::string> write_auth_file(const fs::path& file, const std::string& bytes) {
  auto written = files::write_file_atomically_with_mode(file.string(), bytes, 0600);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

std::expected<void, std::string> delete_auth_file(const fs::path& file) {
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(os_error_text(errno));
}

}  // namespace velk::dilmo_auth
