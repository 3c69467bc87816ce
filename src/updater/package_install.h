// Installing a downloaded package: which installs may replace themselves, unpacking the
// package (a .tar.gz of the install folder) with regular files and folders only, and the
// swap by rename that leaves the old program whole when anything fails.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace velk::updater {

struct InstallFacts {
  std::filesystem::path executable;
  bool under_usr = false;
  bool dpkg_listed = false;
  bool executable_writable = false;
  bool folder_writable = false;  // the install folder and the folder holding it
};

enum class InstallMode { SelfReplace, SystemManaged };

InstallMode decide_install(const InstallFacts& facts);

// Whether a dpkg file list in `info_dir` names `path`.
bool dpkg_lists(const std::filesystem::path& path, const std::filesystem::path& info_dir);

InstallFacts gather_install_facts(const std::filesystem::path& executable,
                                  const std::filesystem::path& dpkg_info_dir = "/var/lib/dpkg/info");

enum class ArchiveFormat { TarGz, Zip };

enum class UnpackFailure {
  NotArchive,  // not an archive of the expected format
  Damaged,     // the archive broke off or holds a bad entry
  Link,        // a symbolic or hard link
  Absolute,    // an absolute name
  Climbs,      // a name with a ".." component
  Special,     // a device, FIFO or socket
  TooLarge,    // the unpacked content passed the cap
  Io,          // the target could not be written
};

struct UnpackError {
  UnpackFailure kind = UnpackFailure::Damaged;
  std::string name;     // the entry, where one is to blame
  std::string message;  // the library's or the system's own words
};

struct UnpackOptions {
  ArchiveFormat format = ArchiveFormat::TarGz;
  // The most bytes all files together may hold once unpacked (0: no cap). A small archive
  // can expand a thousandfold, so downloads from outside set one.
  uint64_t max_bytes = 0;
};

// Unpacks an archive into the existing empty folder `target`: only regular files and
// folders, never a link, a device, an absolute name or a ".." component. Files keep their
// permission bits but never set-user-id, set-group-id or sticky bits; owners are not
// restored. On failure what was written so far stays for the caller to remove.
std::expected<void, UnpackError> unpack_archive(std::span<const uint8_t> archive, const std::filesystem::path& target,
                                                const UnpackOptions& options);

// unpack_archive for a gzip-compressed tar package, with the updater's error texts.
std::expected<void, std::string> unpack_package(std::span<const uint8_t> archive, const std::filesystem::path& target);

struct SwapHooks {
  std::function<int(const char*, const char*)> rename;  // empty: ::rename
};

// Replaces `install_dir` with the package's content: unpacked beside it, checked to hold
// `executable_name`, given the folder's mode, then swapped in by rename. On failure the
// old folder stays (or is put back) and nothing of the attempt is left.
std::expected<void, std::string> install_package(std::span<const uint8_t> archive,
                                                 const std::filesystem::path& install_dir,
                                                 const std::string& executable_name, const SwapHooks& hooks = {});

}  // namespace velk::updater
