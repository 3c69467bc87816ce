/*
 * Decides whether an install may replace itself, unpacks a package held in memory, and swaps the
 * result in for the installed folder. gather_install_facts probes the file system and dpkg's
 * lists, and decide_install turns those facts into a mode without touching the disk.
 * install_package unpacks into a staging folder beside the install through unpack_package and
 * unpack_archive, and touches the installed folder only once the staged program has been found.
 * Nothing here checks a signature, so the bytes have to pass download_verified beforehand.
 */
#include "updater/package_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <utility>

namespace velk::updater {

namespace fs = std::filesystem;

namespace {

std::string os_error(int code) { return std::strerror(code); }

// libarchive may hold no text for an error, and building a string from a null pointer is
// undefined, hence the fallback.
std::string library_error(struct archive* reader) {
  const char* text = archive_error_string(reader);
  return text ? text : "unknown error";
}

enum class NameCheck { Ok, Absolute, Climbs };

// "a/b" → "a/b"; "./a" → "a"; refused: absolute, or any ".." component. Empty for the
// archive's own root.
std::pair<NameCheck, fs::path> safe_relative(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  while (name.ends_with('/')) name.remove_suffix(1);
  // The trimming above reduces "./" and "." to the archive's root, which is reported as Ok with an
  // empty path that the caller has to skip.
  if (name.empty() || name == ".") return {NameCheck::Ok, fs::path()};
  if (name.front() == '/') return {NameCheck::Absolute, fs::path()};
  fs::path path(name);
  // Comparing whole components refuses "a/../b" but keeps a name such as "a..b", which a search
  // for two dots in the text would reject.
  for (const auto& part : path) {
    if (part == "..") return {NameCheck::Climbs, fs::path()};
  }
  return {NameCheck::Ok, path};
}

std::unexpected<UnpackError> unpack_error(UnpackFailure kind, std::string name, std::string message = {}) {
  return std::unexpected(UnpackError{kind, std::move(name), std::move(message)});
}

// Writes the current entry's data; `budget` is what the cap still allows (the logical
// size counts, so a sparse entry cannot hide a huge file behind a few bytes).
std::expected<void, UnpackError> write_entry(struct archive* reader, const fs::path& file, mode_t mode,
                                             std::optional<uint64_t>& budget) {
  // O_EXCL makes a second entry with the same name fail as an Io error instead of overwriting the
  // first, and no link already at that name is followed.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return unpack_error(UnpackFailure::Io, file.string(), file.string() + ": " + os_error(errno));
  // The message is built before the call, so errno is read before close can change it.
  auto fail = [&](UnpackFailure kind, std::string message) {
    ::close(fd);
    return unpack_error(kind, file.string(), std::move(message));
  };
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  for (;;) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return fail(UnpackFailure::Damaged, library_error(reader));
    const la_int64_t end = offset + static_cast<la_int64_t>(size);
    // Only growth past the furthest end reached so far is charged, holes included. With 1000 bytes
    // left and nothing written, a 200-byte block at offset 900 ends at 1100, so 1100 is charged
    // and the entry is refused before the block is written. The budget is the caller's own
    // variable, so the charge carries over to later entries.
    if (budget && end > written) {
      const auto grows = static_cast<uint64_t>(end - written);
      if (grows > *budget) return fail(UnpackFailure::TooLarge, "");
      *budget -= grows;
    }
    // Seeking forward over a gap leaves a hole that reads as zeros, so a sparse entry takes up
    // little disk space.
    if (offset != written && ::lseek(fd, offset, SEEK_SET) < 0)
      return fail(UnpackFailure::Io, file.string() + ": " + os_error(errno));
    const char* at = static_cast<const char*>(block);
    size_t left = size;
    // write may take only part of the block, so the loop advances by what was accepted and retries
    // when a signal interrupts it.
    while (left > 0) {
      ssize_t n = ::write(fd, at, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(UnpackFailure::Io, file.string() + ": " + os_error(errno));
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
    written = std::max(written, end);
  }
  // A file that ends in a hole gets its full length.
  struct stat info {};
  // A final block of size 0 at offset 4096 raises `written` to 4096 without writing a byte;
  // extending the file then supplies the missing length.
  if (::fstat(fd, &info) == 0 && info.st_size < written && ::ftruncate(fd, written) != 0)
    return fail(UnpackFailure::Io, file.string() + ": " + os_error(errno));
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return unpack_error(UnpackFailure::Io, file.string(), file.string() + ": " + os_error(errno));
  ::chmod(file.c_str(), mode);  // the umask may have cut the archive's mode
  return {};
}

bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

}  // namespace

// One sign of system ownership or one missing write permission is enough to rule out
// self-replacement. Default-constructed facts also give SystemManaged, because both writable flags
// start as false.
InstallMode decide_install(const InstallFacts& facts) {
  if (facts.under_usr || facts.dpkg_listed || !facts.executable_writable || !facts.folder_writable)
    return InstallMode::SystemManaged;
  return InstallMode::SelfReplace;
}

// Compares the normalized path with whole lines of each .list file. Links are not resolved here,
// which is why gather_install_facts may ask about two paths. If the folder cannot be opened, the
// loop has no entries and the answer is false.
bool dpkg_lists(const fs::path& path, const fs::path& info_dir) {
  std::error_code ec;
  const std::string wanted = path.lexically_normal().string();
  for (const auto& entry : fs::directory_iterator(info_dir, ec)) {
    if (entry.path().extension() != ".list") continue;
    std::ifstream list(entry.path());
    for (std::string line; std::getline(list, line);) {
      if (line == wanted) return true;
    }
  }
  return false;
}

InstallFacts gather_install_facts(const fs::path& executable, const fs::path& dpkg_info_dir) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(executable, ec);
  if (ec) real = executable;
  InstallFacts facts;
  facts.executable = real;
  const std::string text = real.string();
  // The slash in the prefix keeps a sibling such as "/usrdata/app" from counting as being under
  // /usr.
  facts.under_usr = text == "/usr" || text.starts_with("/usr/");
  // dpkg may list the program under the path of a link rather than its resolved location, so the
  // path as given is looked up too when it differs.
  facts.dpkg_listed = dpkg_lists(real, dpkg_info_dir) || (real != executable && dpkg_lists(executable, dpkg_info_dir));
  facts.executable_writable = writable(real);
  const fs::path folder = real.parent_path();
  // Both folders matter: install_package creates and renames folders inside the parent, and
  // emptying the old install folder needs write permission on that folder itself.
  facts.folder_writable = writable(folder) && writable(folder.parent_path());
  return facts;
}

// Walks the entries in order and stops at the first one refused. Since no link is ever created and
// the target starts empty, checking names as text is enough to keep the writes below it.
// libarchive reads the span in place, so the bytes must stay alive for the whole call.
std::expected<void, UnpackError> unpack_archive(std::span<const uint8_t> archive, const fs::path& target,
                                                const UnpackOptions& options) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
  if (options.format == ArchiveFormat::Zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
  }
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK)
    return unpack_error(UnpackFailure::NotArchive, "", library_error(reader.get()));
  // No value means no cap, while a value of 0 means the cap is used up and refuses further data.
  std::optional<uint64_t> budget;
  if (options.max_bytes > 0) budget = options.max_bytes;
  struct archive_entry* entry = nullptr;
  for (;;) {
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry, so only the more serious results end the unpacking.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      return unpack_error(UnpackFailure::Damaged, "", library_error(reader.get()));
    const char* raw_name = archive_entry_pathname(entry);
    std::string name = raw_name ? raw_name : "";
    // Links are refused before anything else, because a later entry could otherwise be written
    // through one to a place outside the target.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return unpack_error(UnpackFailure::Link, name);
    auto [check, relative] = safe_relative(name);
    if (check == NameCheck::Absolute) return unpack_error(UnpackFailure::Absolute, name);
    if (check == NameCheck::Climbs) return unpack_error(UnpackFailure::Climbs, name);
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return unpack_error(UnpackFailure::Special, name);
    // The archive's own root needs no creating, and its mode is not applied to the target.
    if (relative.empty()) continue;
    const fs::path destination = target / relative;
    // The mask drops the special bits, so 04755 becomes 0755. A mode of 0 is replaced below by
    // 0755 for folders or 0644 for files. Folders also keep full owner access, turning 0555 into
    // 0755, so that later entries can be written inside them.
    mode_t mode = archive_entry_perm(entry) & 0777;
    std::error_code ec;
    if (type == AE_IFDIR) {
      fs::create_directories(destination, ec);
      if (ec) return unpack_error(UnpackFailure::Io, name, destination.string() + ": " + ec.message());
      ::chmod(destination.c_str(), (mode ? mode : 0755) | 0700);
      continue;
    }
    // A declared size past the cap fails before anything of it is written.
    if (budget && archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > *budget)
      return unpack_error(UnpackFailure::TooLarge, name);
    // An archive may list a file without listing its folders, so the parents are created on
    // demand.
    fs::create_directories(destination.parent_path(), ec);
    if (ec) return unpack_error(UnpackFailure::Io, name, destination.parent_path().string() + ": " + ec.message());
    auto written = write_entry(reader.get(), destination, mode ? mode : 0644, budget);
    if (!written) {
      // write_entry reports the path on disk; callers expect the name as the archive spells it.
      written.error().name = name;
      return written;
    }
  }
  return {};
}

// The default options select gzip-compressed tar with no size cap, so TooLarge does not arise on
// this path.
std::expected<void, std::string> unpack_package(std::span<const uint8_t> archive, const fs::path& target) {
  auto unpacked = unpack_archive(archive, target, {});
  if (unpacked) return {};
  const auto& e = unpacked.error();
  switch (e.kind) {
    case UnpackFailure::NotArchive: return std::unexpected("the package is not a .tar.gz archive: " + e.message);
    case UnpackFailure::Damaged: return std::unexpected("the package is damaged: " + e.message);
    case UnpackFailure::Link: return std::unexpected("the package holds a link: " + e.name);
    case UnpackFailure::Absolute: return std::unexpected("the package holds an absolute name: " + e.name);
    case UnpackFailure::Climbs: return std::unexpected("the package holds a name leaving its folder: " + e.name);
    case UnpackFailure::Special: return std::unexpected("the package holds a special file: " + e.name);
    case UnpackFailure::TooLarge: return std::unexpected("the package is too large once unpacked");
    case UnpackFailure::Io: return std::unexpected(e.message);
  }
  return std::unexpected(e.message);
}

std::expected<void, std::string> install_package(std::span<const uint8_t> archive, const fs::path& install_dir,
                                                 const std::string& executable_name, const SwapHooks& hooks) {
  auto rename = hooks.rename ? hooks.rename : [](const char* from, const char* to) { return ::rename(from, to); };
  std::error_code ec;
  const fs::path folder = install_dir.lexically_normal();
  const fs::path parent = folder.parent_path();
  struct stat info{};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(folder.string() + ": " + os_error(errno ? errno : ENOTDIR));

  // Staging in the parent folder lets the later rename be a move within one file system instead of
  // a copy. mkdtemp fills in the X's in place and creates the folder with mode 0700, which is why
  // the install folder's mode is applied before the swap.
  std::string staging_template = (parent / ".velk-update-XXXXXX").string();
  if (!::mkdtemp(staging_template.data())) return std::unexpected(parent.string() + ": " + os_error(errno));
  const fs::path staging = staging_template;
  auto discard = [&] { fs::remove_all(staging, ec); };

  auto unpacked = unpack_package(archive, staging);
  if (!unpacked) {
    discard();
    return unpacked;
  }
  struct stat exe{};
  const fs::path new_executable = staging / executable_name;
  // lstat does not follow links, so only a regular file under the program's name counts.
  if (::lstat(new_executable.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode)) {
    discard();
    return std::unexpected("the package does not hold the program " + executable_name);
  }
  ::chmod(staging.c_str(), info.st_mode & 07777);

  std::string old_template = (parent / ".velk-old-XXXXXX").string();
  if (!::mkdtemp(old_template.data())) {
    discard();
    return std::unexpected(parent.string() + ": " + os_error(errno));
  }
  const fs::path old = old_template;
  fs::remove(old, ec);  // only the unique name is wanted
  // Two renames make the swap: the old folder moves aside, then staging takes its place. The
  // install path does not exist in between, so a failure of the second must undo the first.
  if (rename(folder.c_str(), old.c_str()) != 0) {
    // errno is saved first because the cleanup may overwrite it.
    int code = errno;
    discard();
    return std::unexpected(folder.string() + ": " + os_error(code));
  }
  if (rename(staging.c_str(), folder.c_str()) != 0) {
    int code = errno;
    // The way back calls the system's rename directly, so a hook that makes the swap fail does not
    // also block the restoring. If restoring fails too, the error names the folder where the old
    // program now is.
    if (::rename(old.c_str(), folder.c_str()) != 0) {
      return std::unexpected("the update could not be swapped in and the old program stays at " + old.string() + ": " +
                             os_error(code));
    }
    discard();
    return std::unexpected(folder.string() + ": " + os_error(code));
  }
  // The new program is already in place, so failing to delete the old folder does not turn the
  // install into a failure.
  fs::remove_all(old, ec);
  return {};
}

}  // namespace velk::updater
