/*
 * Turns the page's file commands into system calls and answers each with JSON, raw bytes or an
 * error text. Reads, writes, removals and copies go through two steps: a `*_work` function checks
 * the arguments and captures them in a FileWork, and its `run` later touches the disk; the plain
 * command of the same name does both at once through run_now. The other commands decode and act in
 * one go. Text saves, byte saves and copies rely on the atomic writers, so a target is never seen
 * half written. The launcher override and its mutex are the state kept between calls.
 */
#include "files/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include <gio/gio.h>

#include "files/atomic_write.h"
#include "files/file_io.h"
#include "files/file_rules.h"
#include "files/text_decoding.h"

namespace velk::files {

using nlohmann::json;
using velk::common::RawBytes;
using velk::common::Result;

namespace {

// Lets a unique_ptr own the directory stream, so list_dir closes it on every return. unique_ptr
// doesn't call this for a null stream, which matters when opendir fails.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

constexpr std::string_view kNotAName = "invalid file or folder name";

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The common shape of a failure, "{path}: {reason}". An errno value can be passed as the error
// directly, but it must be taken before another call overwrites it.
std::unexpected<std::string> fail(std::string_view path, const FileError& error) {
  return std::unexpected(path_error(path, error.text()));
}

bool is_utf8(std::string_view bytes) {
  return is_valid_utf8({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Runs the work of a read or write command at once.
CommandOutcome run_now(Result<FileWork> work) {
  // A decoding error is the command's answer as it stands; nothing has touched the disk by then.
  if (!work) return fail(std::move(work.error()));
  return work->run();
}

json stat_record(const struct stat& st) {
  return json{{"mtime", system_time_to_ms(st.st_mtim)},
              {"size", static_cast<uint64_t>(st.st_size)},
              {"is_dir", S_ISDIR(st.st_mode)}};
}

Result<void> write_through_temp(const std::string& path, std::span<const char> bytes) {
  // Refused before a temporary file is made. Both the text and the byte save pass here, so the
  // check needn't be repeated in their callers.
  if (!names_an_entry(path)) return fail(path_error(path, kNotAName));
  if (auto written = write_file_atomically(path, bytes); !written)
    return fail(path, written.error());
  return {};
}

bool same_entry(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Device and inode together identify an entry, since inode numbers repeat across file systems.
  // lstat compares links themselves, not their targets. If either name doesn't exist the answer is
  // false, which is the normal case for a rename to a free name.
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A rename never replaces what is already at `to`: the page learns of the clash instead of
// losing the other note. Renaming a name onto itself (a change of case on a file system that
// ignores case) is still allowed.
std::expected<void, int> rename_without_replacing(const std::string& from, const std::string& to) {
  // Must come before the no-replace rename: on a file system that ignores case, "note.md" to
  // "Note.md" finds its own entry at the new name and would be refused with EEXIST.
  if (same_entry(from, to)) {
    if (rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
    return {};
  }
  // The kernel checks and renames in one step, so a file created at `to` by another program in the
  // meantime is kept.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL is how a file system refuses the flag and ENOSYS how a kernel without the call answers.
  // Other errors, EEXIST among them, are the real result and must not reach the plain rename
  // below, which replaces.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
  // A file system without the flag: look first, then rename (a small window remains).
  struct stat st {};
  // lstat rather than stat, so that a dangling link at `to` also counts as taken.
  if (lstat(to.c_str(), &st) == 0) return std::unexpected(EEXIST);
  // Only ENOENT shows that the name is free. After a failure such as EACCES the target may well
  // exist, so the rename isn't tried.
  if (errno != ENOENT) return std::unexpected(errno);
  if (rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// Gives the text before the last slash: "/notes/a/b.md" gives "/notes/a". "b.md" and "/b.md" give
// an empty string, which callers take as "no folder to create".
std::string parent_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

// ---- default application launcher ----

std::mutex& launcher_mutex() {
  // Created on first use, so it is ready even if a launcher is set while other static objects are
  // still being built.
  static std::mutex m;
  return m;
}

// Read and written only under launcher_mutex. An empty function means the desktop's own launcher.
UriLauncher& launcher_override() {
  static UriLauncher launcher;
  return launcher;
}

std::optional<std::string> launch_with_desktop(const std::string& uri) {
  GError* error = nullptr;
  // No value means success here, the reverse of most functions in this file; launch_path treats a
  // returned text as the failure.
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  // The detailed reason goes to stderr, while the page gets the fixed text returned below.
  std::fprintf(stderr, "[velk] default application for %s failed: %s\n", uri.c_str(),
               error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return std::string("no launcher worked, at least one error");
}

Result<void> launch_path(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string reason = error != nullptr ? error->message : "not an absolute path";
    if (error != nullptr) g_error_free(error);
    return fail(path_error(path, reason));
  }
  std::string text(uri);
  g_free(uri);
  UriLauncher launcher;
  {
    // The launcher is copied under the lock and called after it is released. A slow launcher then
    // blocks nobody, and one that calls set_uri_launcher doesn't deadlock.
    std::lock_guard lock(launcher_mutex());
    launcher = launcher_override();
  }
  auto failure = launcher ? launcher(text) : launch_with_desktop(text);
  if (failure) return fail(*failure);
  return {};
}

std::optional<std::string> documents_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // GLib gives null when no documents folder is known. The string belongs to GLib and must not be
  // freed, hence the copy.
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

std::optional<std::string> home_folder() {
  const gchar* folder = g_get_home_dir();
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

std::string system_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset; otherwise the private folder would be made
  // relative to the current directory.
  if (tmp != nullptr && *tmp != '\0') return tmp;
  return "/tmp";
}

}  // namespace

// ---- reading and writing ----

namespace {

CommandOutcome read_text_at(const std::string& path) {
  auto bytes = read_whole_file(path, kMaxTextFileBytes);
  if (!bytes) return fail(path, bytes.error());
  // Strict, unlike read_document_at: a file in GBK or UTF-16 is an error here instead of being
  // converted.
  if (!is_utf8(*bytes)) return fail(path_error(path, "stream did not contain valid UTF-8"));
  return json(std::move(*bytes));
}

constexpr std::string_view kTooLargeForPage =
    "file is too large to read into the page (over 256 MiB)";

CommandOutcome read_bytes_at(const std::string& path) {
  auto bytes = read_whole_file(path, kMaxBytesAnswer, kTooLargeForPage);
  if (!bytes) return fail(path, bytes.error());
  // The content is copied into a byte vector, so for a moment memory holds it twice, up to 512 MiB
  // at the size limit.
  return RawBytes{std::vector<uint8_t>(bytes->begin(), bytes->end())};
}

// The text the page expects: the mark kept as the text's first character.
std::string document_text(DecodedText& decoded) {
  // Without a mark the text is moved out, not copied, which is why the parameter is a non-const
  // reference. Callers must not use decoded.text afterwards.
  return decoded.had_bom ? "\xEF\xBB\xBF" + decoded.text : std::move(decoded.text);
}

DecodedText decode_file(const std::string& bytes) {
  return decode_text_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

CommandOutcome read_document_at(const std::string& path) {
  auto bytes = read_whole_file(path, kMaxTextFileBytes);
  if (!bytes) return fail(path, bytes.error());
  auto decoded = decode_file(*bytes);
  // The encoding named in upper case ("UTF-8", "UTF-16LE", "UTF-16BE", "GBK"); `binary` marks
  // a file that is not text, which the page shows read-only and never writes.
  std::string encoding = decoded.encoding;
  // Changes ASCII letters only, whatever the locale; digits and hyphens pass through, so
  // "utf-16le" becomes "UTF-16LE".
  for (char& c : encoding) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return json{{"text", document_text(decoded)},
              {"encoding", std::move(encoding)},
              {"binary", decoded.binary}};
}

// Decodes `path` now and leaves `read(path)` for later.
Result<FileWork> read_work(const CommandArgs& args, CommandOutcome (*read)(const std::string&)) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  // The closure holds its own copy of the path, because it may run after `args` is gone.
  return FileWork{*path, [path = *path, read] { return read(path); }};
}

}  // namespace

Result<FileWork> read_text_file_work(const CommandArgs& args) {
  return read_work(args, read_text_at);
}
Result<FileWork> read_file_bytes_work(const CommandArgs& args) {
  return read_work(args, read_bytes_at);
}
Result<FileWork> read_document_work(const CommandArgs& args) {
  return read_work(args, read_document_at);
}

namespace {

CommandOutcome write_text_at(const std::string& path, const std::string& text) {
  // Missing folders are created first; when the save fails they are removed again, and when
  // they cannot be made that is the reason given.
  std::vector<std::string> created;
  // `created` remembers which folders this save made, so that a failed save can remove those and
  // leave folders that were there before.
  if (std::string parent = parent_folder(path); !parent.empty()) {
    if (auto made = create_dir_all(parent, &created); !made) return fail(path, made.error());
  }
  if (auto written = write_through_temp(path, text); !written) {
    remove_created_dirs(created);
    return fail(written.error());
  }
  return json(nullptr);
}

CommandOutcome write_bytes_at(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::span<const char> view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = write_through_temp(path, view); !written) return fail(written.error());
  return json(nullptr);
}

}  // namespace

Result<FileWork> write_text_file_work(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  auto text = args.string("text");
  if (!text) return fail(text.error());
  // A text sent as raw bytes is checked here: a note is never written as broken UTF-8.
  if (!is_utf8(*text)) return fail(args.error("text", "invalid value: expected UTF-8 text"));
  // The text moves into the closure, so the work doesn't depend on `args`. Copying the FileWork
  // copies the whole text; move it where possible.
  return FileWork{*path, [path = *path, text = std::move(*text)] {
                    return write_text_at(path, text);
                  }};
}

Result<FileWork> write_file_bytes_work(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  auto bytes = args.byte_array("bytes");
  if (!bytes) return fail(bytes.error());
  return FileWork{*path, [path = *path, bytes = std::move(*bytes)] {
                    return write_bytes_at(path, bytes);
                  }};
}

CommandOutcome read_text_file(const CommandArgs& args) {
  return run_now(read_text_file_work(args));
}
CommandOutcome write_text_file(const CommandArgs& args) {
  return run_now(write_text_file_work(args));
}
CommandOutcome read_file_bytes(const CommandArgs& args) {
  return run_now(read_file_bytes_work(args));
}
CommandOutcome write_file_bytes(const CommandArgs& args) {
  return run_now(write_file_bytes_work(args));
}
CommandOutcome read_document(const CommandArgs& args) {
  return run_now(read_document_work(args));
}

// Each note decoded as `read_document` decodes it, so that notes in GBK or UTF-16 are indexed
// too; a file that is not text answers null like one that cannot be read.
CommandOutcome read_text_many(const CommandArgs& args) {
  auto paths = args.path_array("paths");
  if (!paths) return fail(paths.error());
  json out = json::array();
  for (const auto& path : *paths) {
    auto bytes = read_whole_file(path, kMaxTextFileBytes);
    if (!bytes) {
      // One answer is pushed for each path, in order, so the page can match results to its paths
      // by index. A failure must therefore push null, never skip the entry or end the command.
      out.push_back(nullptr);
      continue;
    }
    auto decoded = decode_file(*bytes);
    if (decoded.binary)
      out.push_back(nullptr);
    else
      out.push_back(document_text(decoded));
  }
  return out;
}

// ---- folders ----

// With `all`, the listing holds every entry (a copy must know all it would leave behind):
// hidden and ignored folders too, and names that are not UTF-8 marked `unreadable`, since
// their mangled name cannot reach them. Without it, ignored folders and such names are left
// out, as the file tree wants.
CommandOutcome list_dir(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  auto all = args.optional_boolean("all");
  if (!all) return fail(all.error());
  const bool everything = all->value_or(false);
  std::unique_ptr<DIR, DirCloser> dir(opendir(path->c_str()));
  if (!dir) return fail(*path, errno);
  // This descriptor belongs to the directory stream and is closed with it; closing it separately
  // would break readdir.
  int fd = dirfd(dir.get());
  time_t now = time(nullptr);
  size_t not_utf8 = 0;
  json out = json::array();
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A name that is not UTF-8 could only be shown mangled, and the mangled name would then
    // not open, rename or remove the entry: it is left out.
    const bool readable_name = is_utf8(name);
    if (!readable_name && !everything) {
      ++not_utf8;
      continue;
    }
    struct stat st {};
    // Looked up relative to the open folder with the raw name, so it works for names that aren't
    // UTF-8. Links aren't followed: a link to a folder is listed with is_dir false.
    const bool has_stat = fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // An entry can vanish between readdir and this call. The file tree drops it; a full listing
    // keeps it, with zero size and time, marked unreadable.
    if (!has_stat && !everything) continue;
    bool is_dir = has_stat && S_ISDIR(st.st_mode);
    if (is_dir && is_ignored_name(name) && !everything) continue;
    // Save temporaries stay out of the listing even with `all`. A recent one may belong to a save
    // still running, so it is only hidden; a stale one is deleted as well.
    if (has_stat && is_save_temp_name(name)) {
      if (is_stale_save_temp(name, st, now)) unlinkat(fd, entry->d_name, 0);
      continue;
    }
    json row{{"name", readable_name ? std::string(name) : to_utf8_lossy(name)},
             {"is_dir", is_dir},
             {"mtime", has_stat ? system_time_to_ms(st.st_mtim) : 0},
             {"size", has_stat ? static_cast<uint64_t>(st.st_size) : 0}};
    if (!readable_name || !has_stat) row["unreadable"] = true;
    out.push_back(std::move(row));
  }
  if (not_utf8 > 0)
    std::fprintf(stderr, "[velk] list_dir %s: left out %zu entries whose names are not UTF-8\n",
                 path->c_str(), not_utf8);
  return out;
}

CommandOutcome make_dir(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  if (!last_component_is_a_name(*path)) return fail(path_error(*path, kNotAName));
  if (auto made = create_dir_all(*path); !made) return fail(*path, made.error());
  return json(nullptr);
}

CommandOutcome rename_path(const CommandArgs& args) {
  auto from = args.path("from");
  if (!from) return fail(from.error());
  auto to = args.path("to");
  if (!to) return fail(to.error());
  // Both paths go into the error text, so a failure reads "a -> b: reason".
  std::string label = *from + " -> " + *to;
  if (!names_an_entry(*from) || !names_an_entry(*to)) return fail(path_error(label, kNotAName));
  if (auto renamed = rename_without_replacing(*from, *to); !renamed)
    return fail(label, renamed.error());
  return json(nullptr);
}

namespace {

// A removal inside a workspace stays inside it: `path` lies below `root`, names no "." or
// ".." on the way, and every folder between the root and the entry is a real folder, not a
// link that would carry the removal somewhere else. (The root itself may be reached through
// links the user chose; the entry may be a link, of which only the link goes.)
std::optional<std::string> outside_root(std::string_view root, std::string_view path) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty() || root.front() != '/') return "the workspace folder is not an absolute path";
  // The slash at the end matters: with the root "/notes", a plain prefix test would accept
  // "/notes-old/a.md".
  const std::string prefix = root == "/" ? std::string("/") : std::string(root) + "/";
  if (!path.starts_with(prefix) || path.size() == prefix.size()) return "not inside " + std::string(root);
  std::string_view rest = path.substr(prefix.size());
  // Starts as the root without its slash and grows by one folder each round. For root "/n" and
  // path "/n/a/b.md" it goes from "/n" to "/n/a", which is checked; "b.md" is the last name and
  // ends the loop. For root "/" it starts empty.
  std::string walked(prefix.substr(0, prefix.size() - 1));
  for (size_t start = 0;;) {
    size_t slash = rest.find('/', start);
    std::string_view name = rest.substr(start, slash == std::string_view::npos ? rest.npos : slash - start);
    // An empty name comes from a doubled or trailing slash, as in "a//b" or "a/", and is refused
    // too.
    if (name.empty() || name == "." || name == "..") return "not inside " + std::string(root);
    // Returns before the link check, which is what allows the entry itself to be a link.
    if (slash == std::string_view::npos) return std::nullopt;
    walked += "/";
    walked += name;
    struct stat own {};
    // A failing lstat isn't a refusal: for a missing folder, the removal itself reports the
    // system's reason.
    if (lstat(walked.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
      return "refusing to remove through the symbolic link " + walked;
    start = slash + 1;
  }
}

CommandOutcome remove_at(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail(path, errno);
  struct stat own {};
  bool is_link = lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  // A link to a folder must take the unlink branch below, so that the link goes and the folder's
  // content stays. remove_all likewise removes links it meets without following them.
  if (S_ISDIR(st.st_mode) && !is_link) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) return fail(path_error(path, os_error_text(error)));
    return json(nullptr);
  }
  if (unlink(path.c_str()) != 0) return fail(path, errno);
  return json(nullptr);
}

}  // namespace

Result<FileWork> remove_path_work(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  auto root = args.optional_path("root");
  if (!root) return fail(root.error());
  // Checked with or without a root. The root is optional, and without one the containment check
  // below doesn't run.
  if (!names_an_entry(*path)) return fail(path_error(*path, kNotAName));
  if (*root) {
    if (auto refused = outside_root(**root, *path)) return fail(path_error(*path, *refused));
  }
  return FileWork{*path, [path = *path] { return remove_at(path); }};
}

CommandOutcome remove_path(const CommandArgs& args) { return run_now(remove_path_work(args)); }

Result<FileWork> copy_file_work(const CommandArgs& args, CopyProgressSink progress) {
  auto from = args.path("from");
  if (!from) return fail(from.error());
  auto to = args.path("to");
  if (!to) return fail(to.error());
  if (!names_an_entry(*to)) return fail(path_error(*to, kNotAName));
  // The work carries the destination as its path, so a caller that queues by FileWork::path keeps
  // it in order with saves to that file. The return type is spelled out because the failure and
  // success returns have different types.
  return FileWork{*to, [from = *from, to = *to, progress = std::move(progress)]() -> CommandOutcome {
                    std::string label = from + " -> " + to;
                    std::vector<std::string> created;
                    if (std::string parent = parent_folder(to); !parent.empty()) {
                      if (auto made = create_dir_all(parent, &created); !made)
                        return fail(label, made.error());
                    }
                    if (auto copied = copy_file_atomically(from, to, progress); !copied) {
                      // Removes only the folders this copy made. Copying to "/n/x/a.png" when "/n"
                      // alone existed takes "x" away again.
                      remove_created_dirs(created);
                      return fail(label, copied.error());
                    }
                    return json(nullptr);
                  }};
}

CommandOutcome copy_file(const CommandArgs& args) { return run_now(copy_file_work(args, {})); }

// ---- inspecting ----

CommandOutcome stat_file(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  struct stat st {};
  // A path that can't be inspected answers null for whatever reason; path_presence is the command
  // that tells missing from unknown.
  if (stat(path->c_str(), &st) != 0) return json(nullptr);
  return stat_record(st);
}

CommandOutcome canonicalize_path(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free. Every part of the path has to exist, otherwise this fails.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path->c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return fail(*path, errno);
  return json(to_utf8_lossy(resolved.get()));
}

CommandOutcome path_presence(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  struct stat st {};
  if (stat(path->c_str(), &st) == 0) return json("exists");
  // Only ENOENT counts as missing. A folder without search permission, or "a.txt/b" where a.txt is
  // a file, gives "unknown". stat follows links, so a dangling link is "missing".
  return json(errno == ENOENT ? "missing" : "unknown");
}

CommandOutcome file_identity(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  struct stat st {};
  if (stat(path->c_str(), &st) != 0) return json(nullptr);
  // Device 2049 and inode 131 give "dev:2049:131". Hard links to one file, or a link and its
  // target, share an identity.
  return json("dev:" + std::to_string(static_cast<uint64_t>(st.st_dev)) + ":" +
              std::to_string(static_cast<uint64_t>(st.st_ino)));
}

// ---- program folders ----

Result<std::string> private_temp_dir(const std::string& system_temp) {
  // One folder per user: the system's temporary folder is shared, and a folder of one name
  // made by the first user would be refused to every other.
  std::string folder =
      (std::filesystem::path(system_temp) / ("velk-" + std::to_string(geteuid()))).string();
  if (auto made = create_dir_all(system_temp); !made) return fail(folder, made.error());
  // EEXIST is normal from the second run on. It doesn't say what is there or who owns it, so the
  // checks below always run.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(folder, errno);
  struct stat own {};
  // lstat is here to give a link its own clear message. The open below refuses links again with
  // O_NOFOLLOW, in case the entry changed in between.
  if (lstat(folder.c_str(), &own) != 0) return fail(folder, errno);
  if (S_ISLNK(own.st_mode))
    return fail(path_error(folder, "is a symbolic link, not a private folder"));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(folder, errno);
  struct stat st {};
  std::optional<std::string> refusal;
  // Owner and mode are read and changed through the open descriptor, so they concern one and the
  // same folder even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    refusal = path_error(folder, errno);
  } else if (st.st_uid != geteuid()) {
    refusal = path_error(folder, "belongs to another user");
  } else if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    // Reached when the mode isn't exactly 0700 and tightening it failed. A folder found with 0755
    // is normally just changed and accepted.
    refusal = path_error(folder, errno);
  }
  // The refusal text is complete before this call, since close may change errno. All branches meet
  // here, so the descriptor is closed once.
  close(fd);
  if (refusal) return fail(*refusal);
  return to_utf8_lossy(folder);
}

CommandOutcome temp_file_dir(const CommandArgs&) {
  auto folder = private_temp_dir(system_temp_folder());
  if (!folder) return fail(folder.error());
  return json(*folder);
}

Result<DefaultVaultDir> default_vault_dir_in(const std::optional<std::string>& documents,
                                             const std::optional<std::string>& home) {
  std::optional<std::string> last_failure;
  // The order is the preference. The pairs point at the parameters, so nothing is copied.
  const std::pair<const std::optional<std::string>*, const char*> candidates[] = {
      {&documents, "documents"}, {&home, "home"}};
  for (const auto& [folder, base] : candidates) {
    if (!folder->has_value()) continue;
    std::string target = (std::filesystem::path(**folder) / "Velk").string();
    if (auto made = create_dir_all(target); !made) {
      // A later failure replaces an earlier one: if both folders fail, the reason given is the one
      // for home. The general text below is left for when neither folder is known.
      last_failure = path_error(target, made.error());
      continue;
    }
    return DefaultVaultDir{to_utf8_lossy(target), base};
  }
  return fail(last_failure.value_or("no writable home directory"));
}

CommandOutcome default_vault_dir(const CommandArgs&) {
  auto folder = default_vault_dir_in(documents_folder(), home_folder());
  if (!folder) return fail(folder.error());
  return json{{"path", folder->path}, {"base", folder->base}};
}

CommandOutcome mobile_notes_dir(const CommandArgs&) {
  auto documents = documents_folder();
  // There is no fallback to the home folder here, unlike default_vault_dir.
  if (!documents) return fail("unknown path");
  std::string target = (std::filesystem::path(*documents) / "Velk").string();
  if (auto made = create_dir_all(target); !made) return fail(target, made.error());
  return json(to_utf8_lossy(target));
}

// ---- opening with other applications ----

void set_uri_launcher(UriLauncher launcher) {
  std::lock_guard lock(launcher_mutex());
  launcher_override() = std::move(launcher);
}

CommandOutcome open_folder(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  // A missing folder is created first, so that the file manager has something to open.
  if (auto made = create_dir_all(*path); !made) return fail(*path, made.error());
  if (auto launched = launch_path(*path); !launched) return fail(launched.error());
  return json(nullptr);
}

CommandOutcome open_external_file(const CommandArgs& args) {
  auto path = args.path("path");
  if (!path) return fail(path.error());
  struct stat st {};
  // Checked before the extension, so a missing file or a folder reads "not a file" whatever its
  // name ends in. A link to a regular file passes, because stat follows it.
  if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(path_error(*path, "not a file"));
  if (!is_external_open_ext(*path)) return fail(path_error(*path, "unsupported extension"));
  if (auto launched = launch_path(*path); !launched) return fail(launched.error());
  return json(nullptr);
}

}  // namespace velk::files
