/*
 * Installs a tool release from a downloaded archive and recognises one that is already in place.
 * install_bundled_tool works out the paths, takes the tool's lock, and returns at once if the
 * marker matches; otherwise it downloads, checks the digest, unpacks into a temporary folder and
 * renames the result into place. The marker is written last, so an interrupted installation does
 * not count as installed and is done again next time. Failures travel back as text with a common
 * prefix.
 */
#include "tool_runtime/tool_install.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "files/atomic_write.h"
#include "updater/package_install.h"

namespace velk::tool_runtime {

namespace fs = std::filesystem;

namespace {

// 30 minutes, passed afresh for each source, so several slow sources can add up to more than that.
constexpr long kDownloadTimeoutMs = 30 * 60 * 1000;
constexpr std::string_view kFailed = "tool_download_failed: ";

std::unexpected<std::string> failed(std::string_view detail) {
  return std::unexpected(std::string(kFailed) + std::string(detail));
}

// The name becomes a single path component, so a slash or a dot name would change the folder. A
// NUL is refused because C path functions would end the name there.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// For text that is all blanks the search gives npos, and npos + 1 wraps to 0, so the first erase
// empties the string and the second has nothing left to do.
std::string trim(std::string text) {
  const char* space = " \t\r\n";
  text.erase(text.find_last_not_of(space) + 1);
  text.erase(0, text.find_first_not_of(space));
  return text;
}

// One installation of a tool at a time: a second caller waits and then finds it installed.
std::mutex& install_lock(const std::string& id) {
  // Guards only the map, and is released on return; the caller then locks the tool's own mutex, so
  // a long download of one tool does not hold up another.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard lock(guard);
  // Entries are not erased and each mutex lives behind a unique_ptr, so the returned reference
  // stays valid. The key is the id alone: two versions of one tool also wait for each other.
  auto& slot = locks[id];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Tries every source in order; the last error when all fail.
std::expected<std::vector<uint8_t>, std::string> download_release(const ToolSettings& settings, const ToolEntry& tool,
                                                                  const PlatformEntry& platform) {
  std::vector<std::string> sources{platform.url};
  sources.insert(sources.end(), platform.fallback_urls.begin(), platform.fallback_urls.end());
  std::erase_if(sources, [](const std::string& s) { return s.empty(); });
  // This text survives only when no usable address is left after the empty ones are removed;
  // otherwise each failure replaces it.
  std::string last_error = std::string(kFailed) + "没有可用的下载源";
  for (const auto& address : sources) {
    auto body = download(settings, address, kMaxDownloadBytes, kDownloadTimeoutMs);
    std::string error;
    if (!body) {
      const auto& e = body.error();
      if (e.kind == DownloadFailure::Status)
        error = std::string(kFailed) + "HTTP " + std::to_string(e.status) + "（" + address + "）";
      else if (e.kind == DownloadFailure::TooLarge)
        error = std::string(kFailed) + "超过下载上限";
      else
        error = std::string(kFailed) + e.message + "（" + address + "）";
    } else if (lower(sha256_hex(*body)) != lower(trim(platform.sha256))) {
      // A wrong digest counts as a failed source, so the next address still gets its turn and the
      // bytes are never unpacked.
      error = std::string(kFailed) + "sha256 校验失败（" + address + "）";
    } else {
      // The digest has already matched, so a different size only means the catalogue's number is
      // off; it is logged and the archive is still used.
      if (body->size() != platform.size)
        std::fprintf(stderr, "[tools] 大小与目录不一致：目录 %llu，实际 %zu（%s）\n",
                     static_cast<unsigned long long>(platform.size), body->size(), address.c_str());
      return std::move(*body);
    }
    std::fprintf(stderr, "[tools] %s 下载源失败（%s）：%s\n", tool.id.c_str(), address.c_str(), error.c_str());
    last_error = std::move(error);
  }
  return std::unexpected(last_error);
}

fs::path fresh_temp_folder(const fs::path& tool_folder) {
  static std::atomic<uint64_t> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The folder sits beside the version folders so that the final rename stays within one file
  // system. The process id separates programs, and the counter separates two calls that read the
  // same clock value.
  return tool_folder / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
                        std::to_string(counter.fetch_add(1)));
}

std::string unpack_failure(const updater::UnpackError& e, bool zip) {
  using updater::UnpackFailure;
  switch (e.kind) {
    // Four kinds of refused entry share one message, which differs only by archive type.
    case UnpackFailure::Link:
    case UnpackFailure::Absolute:
    case UnpackFailure::Climbs:
    case UnpackFailure::Special:
      return std::string(kFailed) + (zip ? "zip 条目越界" : "tar 条目越界");
    case UnpackFailure::TooLarge:
      // The figure is written out in the text, so it must be changed together with
      // kMaxUnpackedBytes.
      return std::string(kFailed) + "解压后超过 512MB 上限";
    case UnpackFailure::NotArchive:
    case UnpackFailure::Damaged:
      return std::string(kFailed) + "归档损坏：" + e.message;
    case UnpackFailure::Io:
      break;
  }
  return std::string(kFailed) + e.message;
}

// Unpacks the archive in a fresh temporary folder and moves it into place.
std::expected<fs::path, std::string> put_in_place(const ReleasePaths& paths, const PlatformEntry& platform,
                                                  const std::vector<uint8_t>& archive, const fs::path& entry) {
  const fs::path tool_folder = paths.folder.parent_path();
  std::error_code ec;
  fs::create_directories(tool_folder, ec);
  if (ec) return failed(tool_folder.string() + ": " + ec.message());
  const fs::path temp = fresh_temp_folder(tool_folder);
  fs::remove_all(temp, ec);
  // Whatever happens below, the attempt leaves no temporary folder behind.
  struct Cleanup {
    fs::path path;
    // Runs on success too: by then the unpacked folder has been renamed away, so only the rest of
    // the temporary folder is deleted. The error code overload keeps a failed removal from
    // throwing out of a destructor.
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{temp};
  const fs::path unpacked = temp / "unpacked";
  fs::create_directories(unpacked, ec);
  if (ec) return failed(unpacked.string() + ": " + ec.message());
  {
    std::ofstream out(temp / "archive", std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    if (!out.flush()) return failed((temp / "archive").string() + ": 写入失败");
  }
  // Anything but "zip" is taken as tar.gz here; install_bundled_tool has already refused other
  // formats.
  const bool zip = platform.archive == "zip";
  updater::UnpackOptions options{zip ? updater::ArchiveFormat::Zip : updater::ArchiveFormat::TarGz, kMaxUnpackedBytes};
  if (auto done = updater::unpack_archive(archive, unpacked, options); !done)
    return std::unexpected(unpack_failure(done.error(), zip));

  const fs::path executable = unpacked / entry;
  struct stat info {};
  // lstat does not follow links, so a symbolic link at the entry's path is refused, even one that
  // points to a regular file.
  if (::lstat(executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return failed("归档里找不到可执行文件");
  ::chmod(executable.c_str(), 0755);

  // A rename cannot replace a folder that has contents, so leftovers of an incomplete or outdated
  // installation go first. The caller has already found that no matching installation is there.
  fs::remove_all(paths.folder, ec);
  fs::rename(unpacked, paths.folder, ec);
  if (ec) {
    // Another installation won the race: its copy is as good as ours.
    if (::lstat(paths.executable.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return paths.executable;
    return failed(paths.folder.string() + ": " + ec.message());
  }
  // Written only after the rename. If the program stops between the two, the folder has no marker,
  // is_installed answers false, and the next attempt replaces it.
  const std::string digest = trim(platform.sha256);
  auto marked = files::write_file_atomically(paths.marker.string(), std::span<const char>(digest.data(), digest.size()));
  if (!marked) return failed(paths.marker.string() + ": " + marked.error().text());
  return paths.executable;
}

}  // namespace

std::expected<ReleasePaths, std::string> release_paths(const ToolSettings& settings, const ToolEntry& tool,
                                                       const PlatformEntry& platform) {
  // Checked before any path is built: an id of ".." would otherwise put the version folder outside
  // the tools folder.
  if (!plain_name(tool.id) || !plain_name(tool.version) || settings.data_dir.empty()) return failed("路径无效");
  fs::path entry(platform.entry);
  if (platform.entry.empty() || entry.is_absolute()) return failed("路径无效");
  // Checks each component, so "bin/tool" passes and "bin/../../x" fails. Even a ".." that would
  // stay inside the folder is refused.
  for (const auto& part : entry)
    if (part == ".." || part == ".") return failed("路径无效");
  ReleasePaths paths;
  paths.folder = tools_dir(settings) / tool.id / tool.version;
  paths.executable = paths.folder / entry;
  paths.marker = paths.folder / ".installed";
  return paths;
}

// The marker ties the folder to one archive: if the catalogue gives a new digest for the same
// version, this answers false and the release is installed again. Both sides are trimmed and
// lower-cased, so a trailing newline or upper-case digits do not matter.
bool is_installed(const ReleasePaths& paths, const PlatformEntry& platform) {
  struct stat info {};
  if (::stat(paths.executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(paths.marker, std::ios::binary);
  if (!in) return false;
  std::string marker((std::istreambuf_iterator<char>(in)), {});
  return lower(trim(marker)) == lower(trim(platform.sha256));
}

std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  // Two characters for each of the 32 digest bytes, plus the terminating NUL that sodium_bin2hex
  // writes: 65 in all.
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::expected<fs::path, std::string> install_bundled_tool(const ToolSettings& settings, const ToolEntry& tool,
                                                          const PlatformEntry& platform) {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return failed("crypto library unavailable");
  auto paths = release_paths(settings, tool, platform);
  if (!paths) return std::unexpected(paths.error());
  // Taken before is_installed and held until the release is in place; checking first would let two
  // callers both find nothing and both download.
  std::lock_guard one_at_a_time(install_lock(tool.id));
  if (is_installed(*paths, platform)) return paths->executable;
  // Comes before the download, so an unsupported format costs no transfer.
  if (platform.archive != "tar.gz" && platform.archive != "zip") return failed("不支持的归档 " + platform.archive);
  auto archive = download_release(settings, tool, platform);
  if (!archive) return std::unexpected(archive.error());
  return put_in_place(*paths, platform, *archive, fs::path(platform.entry));
}

}  // namespace velk::tool_runtime
