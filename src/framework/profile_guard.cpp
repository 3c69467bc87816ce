/*
 * Tries out the per-user folders and takes the data folder's lock, handing failures back as
 * ready-made text. check_profile_folders resolves the folders in turn, passes them to
 * check_profile_folder and stops at the first error; lock_profile works separately through flock,
 * and report_start_failure shows a message to the user. The lock lasts as long as the returned
 * descriptor stays open, so the caller must keep it.
 */
#include "framework/profile_guard.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/paths.h"

namespace velk::framework {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockName = ".instance-lock";

std::string os_error(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

std::string folder_error(std::string_view role, const fs::path& folder, int number) {
  return "failed to build Velk: the " + std::string(role) + " folder " + folder.string() +
         " cannot be used: " + os_error(number);
}

}  // namespace

std::expected<void, std::string> check_profile_folder(std::string_view role, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(folder_error(role, folder, ec.value()));
  if (!fs::is_directory(folder, ec)) return std::unexpected(folder_error(role, folder, ENOTDIR));
  // Permission bits alone do not tell (read-only mounts, ownership, the super-user): try.
  fs::path probe = folder / (".velk-write-check-" + std::to_string(::getpid()));
  // O_EXCL makes success mean that a new file was created, not that an old one could be opened;
  // the process id in the name keeps two running launches from choosing the same one.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(folder_error(role, folder, errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::expected<void, std::string> check_profile_folders() {
  struct Folder {
    std::string_view role;
    common::Result<fs::path> (*resolve)();
  };
  static constexpr Folder kFolders[] = {
      {"data", common::app_data_dir}, {"configuration", common::app_config_dir}, {"cache", common::app_cache_dir}};
  for (const auto& folder : kFolders) {
    auto path = folder.resolve();
    if (!path) continue;  // no home folder: the callers fall back on their own
    if (auto checked = check_profile_folder(folder.role, *path); !checked) return checked;
  }
  return {};
}

std::expected<int, std::string> lock_profile(const fs::path& data_folder) {
  fs::path path = data_folder / kLockName;
  // Nothing is read or written here: what counts is the lock on the open file, so a file left by
  // an earlier run does not block a new one.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return std::unexpected("cannot take the lock file " + path.string() + ": " + os_error(errno) +
                           "; without a session bus it is what keeps a second Velk off the data folder " +
                           data_folder.string() + ", so this launch stops");
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may change errno, which below tells a held lock (EWOULDBLOCK) from
    // other failures.
    int number = errno;
    ::close(fd);
    if (number != EWOULDBLOCK)
      return std::unexpected("cannot take the lock file " + path.string() + ": " + os_error(number));
    return std::unexpected("another Velk is already running with the data folder " + data_folder.string() +
                           ", and without a session bus this launch cannot hand its arguments to it");
  }
  return fd;
}

void report_start_failure(const std::string& message, bool show_dialog) {
  std::fprintf(stderr, "[velk] %s\n", message.c_str());
  // gtk_init_check answers false without a display, where gtk_init would end the process; the
  // printed line is then the whole report.
  if (!show_dialog || !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s", "Velk 无法启动 (Velk cannot start)");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Velk");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace velk::framework
