// The file API of paired browsers: listing, reading, writing under edit locks, raw bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "files/atomic_write.h"
#include "files/file_io.h"
#include "files/file_rules.h"
#include "files/text_decoding.h"
#include "lan_share/file_stream.h"
#include "lan_share/routes.h"

namespace velk::lan_share {

namespace fs = std::filesystem;

namespace {

// The two constants state one duration: the first decides when a lock lapses, the second is what
// clients are told, so they must change together. A lock taken at monotonic second 1000 lapses at
// 1120.
constexpr auto kLockLife = std::chrono::seconds(120);
constexpr int kLockLifeSeconds = 120;
constexpr int kConflictNames = 100;

// Listings, the conflict check and save answers share this conversion, so a time that a client got
// from one of them can be compared for exact equality in write_text.
uint64_t mtime_ms(const struct stat& st) { return files::system_time_to_ms(st.st_mtim); }

std::string query(const Request& request, const char* key) {
  return request.has_param(key) ? request.get_param_value(key) : std::string();
}

// The checks of a route, in order; the first refusal is sent and ends the route.
struct Checks {
  LanShareContext& context;
  const Request& request;
  Response& response;
  // Filled by auth(). write() and the routes dereference it without a test, so auth() must have
  // succeeded first.
  std::optional<DeviceRecord> device;

  // True means a refusal has been sent and the route must end. The step methods below invert this,
  // true meaning go on, so a route can chain them with || and stop at the first failure with
  // exactly one answer sent.
  bool refused(const std::optional<Refusal>& refusal) {
    if (refusal) send_refusal(request, response, *refusal);
    return refusal.has_value();
  }
  bool host_lock() { return !refused(host_lock_refusal(context)); }
  bool auth() {
    auto found = authenticate_device(context, request);
    if (!found) return !refused(found.error());
    device = std::move(*found);
    return true;
  }
  bool write() {
    if (device->permission == kWrite) return true;
    return !refused(Refusal{403, "该设备是只读权限"});
  }
  bool csrf() { return !refused(check_csrf(context, request)); }
  template <typename T>
  std::optional<T> resolved(Checked<T> result) {
    // When this gives nothing the refusal has already been sent, so the calling route just
    // returns.
    if (!result) {
      refused(result.error());
      return std::nullopt;
    }
    return std::move(*result);
  }
  void system_error(int error) {
    send_refusal(request, response, 500, files::os_error_text(error));
  }
};

// Unlike the file routes, this one does not run host_lock(); it reports the flag instead, so the
// browser can learn the state from a normal answer.
void session(LanShareContext& context, const Request& request, Response& response) {
  Checks c{context, request, response, {}};
  if (!c.auth()) return;
  send_json(response, ordered_json{{"deviceId", c.device->id},
                                   {"name", c.device->name},
                                   {"permission", c.device->permission},
                                   {"hostLocked", context.host_locked.load()}});
}

void tree(LanShareContext& context, const Request& request, Response& response) {
  Checks c{context, request, response, {}};
  if (!c.host_lock() || !c.auth()) return;
  const std::string dir = query(request, "dir");
  auto folder = c.resolved(resolve_existing_path(context.root, dir));
  if (!folder) return;
  std::error_code error;
  if (!fs::is_directory(*folder, error)) return send_refusal(request, response, 400, "不是目录");
  // The dereference has no test of its own and relies on resolve_existing_path having accepted the
  // same `dir`. Entries are prefixed with this cleaned relative text, not the absolute folder:
  // "docs" and "a.md" give "docs/a.md", and with an empty prefix the name stands alone.
  const std::string prefix = *sanitize_relative_path(dir);
  DIR* handle = opendir(folder->c_str());
  if (!handle) return c.system_error(errno);
  struct Entry {
    std::string lower;
    bool is_dir;
    ordered_json record;
  };
  std::vector<Entry> entries;
  while (dirent* item = readdir(handle)) {
    std::string name = item->d_name;
    // Also drops the "." and ".." entries that readdir reports.
    if (name.starts_with('.')) continue;
    struct stat st {};
    // Examines a link itself rather than its target, which is what lets the next line leave links
    // out. An entry deleted since readdir returned it is skipped instead of failing the whole
    // listing.
    if (fstatat(dirfd(handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;
    const bool is_dir = S_ISDIR(st.st_mode);
    // Folders are filtered by name and files by extension. The extension proves nothing about the
    // kind of entry, so the next line still drops pipes, sockets and devices that carry a
    // supported one.
    if (is_dir ? files::is_ignored_name(name) : !files::is_supported_workspace_ext(name)) continue;
    if (!is_dir && !S_ISREG(st.st_mode)) continue;
    ordered_json record{{"path", prefix.empty() ? name : prefix + "/" + name},
                        {"name", name},
                        {"isDir", is_dir},
                        {"mtime", mtime_ms(st)},
                        {"size", is_dir ? uint64_t{0} : static_cast<uint64_t>(st.st_size)}};
    entries.push_back(Entry{files::ascii_lower(name), is_dir, std::move(record)});
  }
  closedir(handle);
  // Folders come first, then names with ASCII case ignored. Names that are equal under this rule,
  // such as A.md and a.md, keep the order readdir gave them.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.lower < b.lower;
  });
  ordered_json list = ordered_json::array();
  for (auto& entry : entries) list.push_back(std::move(entry.record));
  send_json(response, ordered_json{{"entries", std::move(list)}});
}

void read_text(LanShareContext& context, const Request& request, Response& response) {
  Checks c{context, request, response, {}};
  if (!c.host_lock() || !c.auth()) return;
  auto file = c.resolved(resolve_existing_path(context.root, query(request, "path")));
  if (!file) return;
  struct stat st {};
  if (stat(file->c_str(), &st) != 0) return c.system_error(errno);
  if (S_ISDIR(st.st_mode)) return send_refusal(request, response, 400, "不是文件");
  // Produced from disk piece by piece as it is sent: memory stays flat for large files.
  auto answer = TextAnswer::open(file->string());
  if (!answer) return send_refusal(request, response, 500, answer.error().text());
  response.status = 200;
  // The library calls the provider after this route has returned, so the lambda holds the answer
  // itself and refers to no local. The length is sent ahead of the body, so it has to equal the
  // total of the pieces that `next` produces.
  response.set_content_provider(
      static_cast<size_t>((*answer)->length()), "application/json",
      [answer = *answer](size_t, size_t, httplib::DataSink& sink) {
        std::string piece;
        // The offset is ignored, as each call simply takes the next piece in order. Answering
        // false aborts the transfer, because the status and length can no longer be changed by
        // then.
        if (!answer->next(piece)) return false;
        return sink.write(piece.data(), piece.size());
      });
}

// YYYY-MM-DD HHMMSS in UTC; a time before 1970 counts as 1970-01-01 00:00:00.
std::string conflict_stamp(std::chrono::system_clock::time_point now) {
  time_t seconds = std::max<time_t>(0, std::chrono::system_clock::to_time_t(now));
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions: second 0 has year 70 and
  // month 0 and gives "1970-01-01 000000".
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d%02d%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Writes `text` to a new conflict copy beside `target`; answers the copy's file name. The
// copy is created exclusively, so a name taken meanwhile moves on to the next suffix.
std::expected<std::string, int> write_conflict_copy(const fs::path& target, const std::string& text,
                                                    std::chrono::system_clock::time_point now) {
  const std::string name = target.filename().string();
  std::string stem = name, ext = "md";
  const bool utf8 = files::is_valid_utf8(
      {reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  // Splits at the last dot: "a.tar.gz" gives "a.tar" and "gz". A leading dot does not count, so
  // ".env" stays whole and gets "md", and "note." loses its dot and gets "md" too.
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    if (dot + 1 < name.size()) ext = name.substr(dot + 1);
  }
  // The copy's name goes back to the client inside JSON, which must be UTF-8, so a name in other
  // bytes is replaced as a whole.
  if (!utf8) {
    stem = "note";
    ext = "md";
  }
  const std::string stamp = conflict_stamp(now);
  // The first try has no suffix, then come "-1" to "-99". Only a name that is already taken moves
  // on; another error ends the search, and EEXIST is the answer once all the names are used up.
  for (int i = 0; i < kConflictNames; ++i) {
    std::string suffix = i == 0 ? std::string() : "-" + std::to_string(i);
    std::string copy = stem + " (冲突 " + stamp + suffix + ")." + ext;
    fs::path path = target.parent_path() / copy;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    size_t done = 0;
    int failure = 0;
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop continues
    // from `done` until everything is out.
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    // Reported as a failure like a failed write, since data the disk did not accept may only show
    // up here.
    if (!failure && fsync(fd) != 0) failure = errno;
    close(fd);
    if (failure) {
      // Removes the partial copy, so a conflict file that remains under this name holds the full
      // text.
      unlink(path.c_str());
      return std::unexpected(failure);
    }
    return copy;
  }
  return std::unexpected(EEXIST);
}

// True when the file at `path` holds bytes that no encoding reads as text.
bool existing_is_not_text(const std::string& path) {
  auto bytes = files::read_whole_file(path, files::kMaxTextFileBytes);
  if (!bytes) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes->data());
  return files::decode_text_bytes(std::span<const uint8_t>(data, bytes->size())).binary;
}

// The caller must hold locks_mutex. There is no timer: lapsed locks are swept when a save or an
// acquire comes in. A lock is already gone at the exact moment of its expiry, and the monotonic
// clock keeps changes of the wall clock from stretching or cutting its life.
void remove_expired_locks(LanShareContext& context) {
  const auto now = context.env.monotonic_now();
  std::erase_if(context.edit_locks, [now](const auto& entry) { return now >= entry.second.expires; });
}

void write_text(LanShareContext& context, const Request& request, Response& response,
                const ContentReader& reader) {
  Checks c{context, request, response, {}};
  // These checks come before the body is read, so a refused request never has its JSON parsed.
  // write() must follow auth(), which supplies the device.
  if (!c.host_lock() || !c.auth() || !c.write() || !c.csrf()) return;
  auto body = read_json_body(request, response, reader);
  if (!body) return;
  auto path_text = body_string(request, response, *body, "path");
  if (!path_text) return;
  auto text = body_string(request, response, *body, "text");
  if (!text) return;
  uint64_t expected = 0;
  // A missing or null value leaves 0, which turns the conflict check off. Negative numbers,
  // fractions and strings are answered with 422.
  if (auto it = body->find("expectedMtime"); it != body->end() && !it->is_null()) {
    if (!it->is_number_unsigned())
      return send_rejection(request, response, 422,
                            "Failed to deserialize the JSON body: `expectedMtime` must be an "
                            "unsigned integer");
    expected = it->get<uint64_t>();
  }
  auto target = c.resolved(resolve_write_path(context.root, *path_text));
  if (!target) return;
  // Must come out as the same text that acquire_lock stored for this file, or the lock is not
  // found.
  const std::string key = target->string();
  struct stat st {};
  // 0 stands for a file that is absent or cannot be examined; both the text check and the conflict
  // check are then skipped and the save goes ahead.
  const uint64_t current = stat(target->c_str(), &st) == 0 ? mtime_ms(st) : 0;
  {
    std::lock_guard lock(context.locks_mutex);
    remove_expired_locks(context);
    auto it = context.edit_locks.find(key);
    if (it == context.edit_locks.end()) return send_refusal(request, response, 409, "请先取得编辑锁");
    if (it->second.device_id != c.device->id)
      return send_refusal(request, response, 409, "另一台设备正在编辑");
  }
  // A file that is not text (the desktop shows it read-only) is never saved over from a phone.
  if (current != 0 && existing_is_not_text(target->string()))
    return send_refusal(request, response, 409, "这不是文本文件，不能保存");
  // The client edited an older state: with expected 1000 and current 2500 the text goes to a copy
  // and the target stays untouched, while 1000 and 1000 saves normally.
  if (current != 0 && expected != 0 && current != expected) {
    auto copy = write_conflict_copy(*target, *text, context.env.system_now());
    if (!copy) return c.system_error(copy.error());
    // The answer names the copy in the client's own relative terms, not by its absolute path:
    // "docs\a.md" becomes "docs/" plus the copy's name, and a bare "a.md" gives just the copy's
    // name.
    std::string folder = *path_text;
    for (char& ch : folder)
      if (ch == '\\') ch = '/';
    size_t slash = folder.rfind('/');
    std::string conflict = slash == std::string::npos ? *copy : folder.substr(0, slash) + "/" + *copy;
    return send_json(response, ordered_json{{"conflictPath", conflict}, {"error", "conflict"}}, 409);
  }
  if (auto written = files::write_file_atomically(target->string(), *text); !written)
    return send_refusal(request, response, 500, written.error().text());
  // Examined again because the save changed the time and size. The client can send the returned
  // mtime as `expectedMtime` with its next save.
  if (stat(target->c_str(), &st) != 0) return c.system_error(errno);
  context.emit("velk:lan-share-changed", *path_text);
  send_json(response, ordered_json{{"mtime", mtime_ms(st)}, {"size", static_cast<uint64_t>(st.st_size)}});
}

// Goes by the extension alone, with ASCII case ignored, so "A.PNG" is image/png. Any other file is
// sent as plain bytes, and the nosniff header in read_blob tells browsers not to guess a type for
// it.
std::string blob_type(const fs::path& file) {
  const std::string ext = files::ascii_lower(files::extension_of(file.filename().string()));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "avif") return "image/avif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "bmp") return "image/bmp";
  if (ext == "ico") return "image/x-icon";
  if (ext == "pdf") return "application/pdf";
  return "application/octet-stream";
}

void read_blob(LanShareContext& context, const Request& request, Response& response) {
  Checks c{context, request, response, {}};
  if (!c.host_lock() || !c.auth()) return;
  auto file = c.resolved(resolve_existing_path(context.root, query(request, "path")));
  if (!file) return;
  auto opened = OpenFile::open(file->string());
  if (!opened) return send_refusal(request, response, 500, opened.error().text());
  response.status = 200;
  // Only the browser's own cache may keep the bytes, and a changed file can appear in its old form
  // for up to a minute.
  response.set_header("Cache-Control", "private, max-age=60");
  // The bytes are shown as they are, but a document among them (an SVG with a script, an
  // HTML page) runs nothing and reaches nothing of the share's origin.
  response.set_header("Content-Security-Policy", "sandbox");
  response.set_header("X-Content-Type-Options", "nosniff");
  // Sent from disk piece by piece; a file that shrinks meanwhile ends the connection.
  response.set_content_provider(
      static_cast<size_t>((*opened)->size()), blob_type(*file),
      [file = *opened](size_t offset, size_t length, httplib::DataSink& sink) {
        // Caps the memory of one call at kFilePiece, however much the library asks for.
        std::string piece(std::min(length, kFilePiece), '\0');
        const ssize_t n = file->read_at(offset, piece.data(), piece.size());
        if (n <= 0) return false;
        // Passes on only what was read. After a short read the library calls again with the offset
        // moved on by that amount.
        return sink.write(piece.data(), static_cast<size_t>(n));
      });
}

// Locks are kept under the resolved file, so every spelling of one file (a link to it
// included) meets the same lock. Answers the key, an empty key for a path that names no
// file a lock could be held on, or nothing when the path is refused (answered).
std::optional<std::string> lock_key(Checks& c, const ordered_json& body) {
  auto path = body_string(c.request, c.response, body, "path");
  if (!path) return std::nullopt;
  // Despite its name, `refused` tests true when the path was accepted; the branch runs on a
  // refusal and sends it.
  if (auto refused = sanitize_relative_path(*path); !refused) {
    c.refused(refused.error());
    return std::nullopt;
  }
  // A path that is well formed but does not resolve is not refused here. It gives an empty key,
  // which finds no lock, so renew_lock answers 409.
  auto resolved = resolve_write_path(c.context.root, *path);
  return resolved ? resolved->string() : std::string();
}

void acquire_lock(LanShareContext& context, const Request& request, Response& response,
                  const ContentReader& reader) {
  Checks c{context, request, response, {}};
  if (!c.host_lock() || !c.auth() || !c.write() || !c.csrf()) return;
  auto body = read_json_body(request, response, reader);
  if (!body) return;
  auto path = body_string(request, response, *body, "path");
  if (!path) return;
  // The file has to exist to be locked, whereas saving, renewing and releasing resolve with
  // resolve_write_path. Both functions must give the same text for one file, since that text is
  // the key.
  auto file = c.resolved(resolve_existing_path(context.root, *path));
  if (!file) return;
  const std::string key = file->string();
  {
    std::lock_guard lock(context.locks_mutex);
    remove_expired_locks(context);
    auto it = context.edit_locks.find(key);
    if (it != context.edit_locks.end() && it->second.device_id != c.device->id)
      return send_refusal(request, response, 409, "另一台设备正在编辑");
    // Also reached when this device already holds the lock: acquiring again just starts a new 120
    // seconds.
    context.edit_locks[key] = EditLock{c.device->id, context.env.monotonic_now() + kLockLife};
  }
  send_json(response, ordered_json{{"expiresIn", kLockLifeSeconds}, {"ok", true}});
}

void renew_lock(LanShareContext& context, const Request& request, Response& response,
                const ContentReader& reader) {
  Checks c{context, request, response, {}};
  if (!c.host_lock() || !c.auth()) return;
  auto body = read_json_body(request, response, reader);
  if (!body) return;
  auto key = lock_key(c, *body);
  if (!key) return;
  {
    std::lock_guard lock(context.locks_mutex);
    // Renewing never creates a lock. A device whose entry has been swept gets 409 and must acquire
    // again, and by then another device may hold the file.
    auto it = context.edit_locks.find(*key);
    if (it == context.edit_locks.end()) return send_refusal(request, response, 409, "编辑锁已过期");
    if (it->second.device_id != c.device->id)
      return send_refusal(request, response, 409, "另一台设备正在编辑");
    it->second.expires = context.env.monotonic_now() + kLockLife;
  }
  send_json(response, ordered_json{{"expiresIn", kLockLifeSeconds}, {"ok", true}});
}

void release_lock(LanShareContext& context, const Request& request, Response& response,
                  const ContentReader& reader) {
  Checks c{context, request, response, {}};
  if (!c.auth()) return;
  auto body = read_json_body(request, response, reader);
  if (!body) return;
  auto path = body_string(request, response, *body, "path");
  if (!path) return;
  // A path that does not resolve, a lock that is already gone and a lock held by another device
  // all leave the map as it is and are still answered with ok, so a client may repeat a release.
  if (auto file = resolve_write_path(context.root, *path)) {
    std::lock_guard lock(context.locks_mutex);
    auto it = context.edit_locks.find(file->string());
    if (it != context.edit_locks.end() && it->second.device_id == c.device->id)
      context.edit_locks.erase(it);
  }
  send_json(response, ordered_json{{"ok", true}});
}

}  // namespace

void install_file_routes(httplib::Server& server, ContextPtr context) {
  using Plain = void (*)(LanShareContext&, const Request&, Response&);
  using WithBody = void (*)(LanShareContext&, const Request&, Response&, const ContentReader&);
  // Each handler keeps its own copy of `context`, because the parameter ends with this call while
  // the handlers live on in the server.
  auto plain = [context](Plain route) {
    return [context, route](const Request& request, Response& response) {
      route(*context, request, response);
    };
  };
  // Registered with a content reader, these routes receive the request before its body is read,
  // which is what allows their checks to run first.
  auto with_body = [context](WithBody route) {
    return [context, route](const Request& request, Response& response,
                            const ContentReader& reader) {
      route(*context, request, response, reader);
    };
  };
  server.Get("/api/session", plain(session));
  server.Get("/api/tree", plain(tree));
  server.Get("/api/text", plain(read_text));
  server.Put("/api/text", with_body(write_text));
  server.Get("/api/blob", plain(read_blob));
  server.Post("/api/locks", with_body(acquire_lock));
  server.Post("/api/locks/renew", with_body(renew_lock));
  server.Post("/api/locks/release", with_body(release_lock));
}

}  // namespace velk::lan_share
