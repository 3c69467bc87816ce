#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "files/file_rules.h"
#include "files/text_decoding.h"
#include "workspace_scan/workspace_scan.h"

namespace velk::workspace_scan {

using velk::files::is_ignored_name;
using velk::files::is_supported_workspace_ext;
using velk::files::system_time_to_ms;

namespace {

constexpr size_t kMaxScanThreads = 8;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Entries left out because their names are not UTF-8, counted across the scan's threads.
using Uncounted = std::atomic<size_t>;

// What the listing says about one kept entry; the name is valid UTF-8.
struct Entry {
  std::string_view name;
  bool is_dir = false;
  uint64_t mtime = 0;
  uint64_t size = 0;
};

// The scan's output as records. A folder's prefix is its path relative to the root.
class RecordSink {
 public:
  using Prefix = std::string;
  static Prefix child(const Prefix& parent, std::string_view name) {
    return parent.empty() ? std::string(name) : parent + "/" + std::string(name);
  }
  void add(const Prefix& prefix, const Entry& e) {
    records_.push_back({child(prefix, e.name), std::string(e.name), e.is_dir, e.mtime, e.size});
  }
  // The room one entry's record takes in size() units.
  static size_t bound(std::string_view) { return 1; }
  size_t size() const { return records_.size(); }
  void reserve(size_t records) { records_.reserve(records); }
  void append(RecordSink&& other) {
    std::move(other.records_.begin(), other.records_.end(), std::back_inserter(records_));
  }
  std::vector<ScanRecord> take() { return std::move(records_); }

 private:
  std::vector<ScanRecord> records_;
};

// The command's answer written as JSON text while walking, byte for byte what the JSON
// library writes for the same objects (keys in its sorted order, compact, UTF-8 kept as it
// is, control characters escaped). A folder's prefix is its path already escaped; every row
// is written with a leading comma, the first one becomes the array's bracket.
class JsonSink {
 public:
  using Prefix = std::string;
  static Prefix child(const Prefix& parent, std::string_view name) {
    Prefix path = parent;
    if (!path.empty()) path += '/';
    append_escaped(path, name);
    return path;
  }
  void add(const Prefix& prefix, const Entry& e) {
    text_ += e.is_dir ? R"(,{"is_dir":true,"limit_hit":false,"mtime":)"
                      : R"(,{"is_dir":false,"limit_hit":false,"mtime":)";
    append_number(e.mtime);
    text_ += R"(,"name":")";
    append_escaped(text_, e.name);
    text_ += R"(","path":")";
    if (!prefix.empty()) {
      text_ += prefix;
      text_ += '/';
    }
    append_escaped(text_, e.name);
    text_ += R"(","size":)";
    append_number(e.size);
    text_ += '}';
  }
  // The most bytes one entry's row can take (every byte of its name escaped, twice), and the
  // closing bracket.
  static size_t bound(std::string_view name) { return 128 + 12 * name.size(); }
  size_t size() const { return text_.size(); }
  void reserve(size_t bytes) { text_.reserve(bytes); }
  void append(JsonSink&& other) { text_ += other.text_; }
  std::string take() {
    if (text_.empty()) return "[]";
    text_.front() = '[';
    text_ += ']';
    return std::move(text_);
  }

 private:
  // JSON text holds every byte as it is except quotes, backslashes and control characters.
  static void append_escaped(std::string& out, std::string_view text) {
    static constexpr auto kPlain = [] {
      std::array<bool, 256> plain{};
      for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
      return plain;
    }();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (kPlain[c]) continue;
      out.append(text, start, i - start);
      start = i + 1;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += "0123456789abcdef"[c >> 4];
          out += "0123456789abcdef"[c & 15];
      }
    }
    out.append(text, start);
  }
  void append_number(uint64_t value) {
    char digits[20];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
  }

  std::string text_;
};

// What the listing says about one entry, or nothing when it is skipped.
std::optional<Entry> entry_of(int parent, const dirent& entry, Uncounted& not_utf8) {
  std::string_view name = entry.d_name;
  if (name == "." || name == "..") return std::nullopt;
  // A name that is not UTF-8 could only be reported mangled, and the page could not open,
  // rename or remove the entry by the mangled name: it is left out (a folder with its
  // contents).
  if (!velk::files::is_valid_utf8({reinterpret_cast<const uint8_t*>(name.data()), name.size()})) {
    ++not_utf8;
    return std::nullopt;
  }
  // The entry type from the listing spares a metadata read for what is skipped anyway.
  bool known_not_dir = entry.d_type != DT_UNKNOWN && entry.d_type != DT_DIR;
  if (known_not_dir && !is_supported_workspace_ext(name)) return std::nullopt;
  if (entry.d_type == DT_DIR && is_ignored_name(name)) return std::nullopt;

  struct stat st {};
  if (fstatat(parent, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  bool is_dir = S_ISDIR(st.st_mode);
  if (!is_dir && !is_supported_workspace_ext(name)) return std::nullopt;
  if (is_dir && is_ignored_name(name)) return std::nullopt;
  return Entry{name, is_dir, system_time_to_ms(st.st_mtim),
               is_dir ? 0 : static_cast<uint64_t>(st.st_size)};
}

int open_child(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Depth-first, pre-order walk of one folder into `out`. Takes ownership of `fd`.
template <class Sink>
void walk(int fd, const typename Sink::Prefix& prefix, uint32_t depth, uint32_t max_depth,
          Sink& out, Uncounted& not_utf8) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir.get())) {
    auto kept = entry_of(dirfd(dir.get()), *entry, not_utf8);
    if (!kept) continue;
    out.add(prefix, *kept);
    if (!kept->is_dir || depth >= max_depth) continue;
    int child = open_child(dirfd(dir.get()), entry->d_name);
    if (child < 0) continue;  // an unreadable folder below the root adds nothing
    walk(child, Sink::child(prefix, kept->name), depth + 1, max_depth, out, not_utf8);
  }
}

// The root's own entries in listing order; each folder to enter is walked by one of a few
// threads into its own output, and the outputs are joined back in order, so the answer is
// the same pre-order list a single walk gives.
template <class Sink>
void walk_root(int fd, uint32_t max_depth, Sink& out, Uncounted& not_utf8) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  struct TopEntry {
    std::string name;  // as the system spells it
    Entry entry;       // its name viewing `name`, set once the list stops growing
    std::optional<Sink> subtree;
  };
  std::vector<TopEntry> top;
  while (dirent* entry = readdir(dir.get())) {
    auto kept = entry_of(dirfd(dir.get()), *entry, not_utf8);
    if (!kept) continue;
    top.push_back({entry->d_name, *kept, std::nullopt});
    if (kept->is_dir && max_depth > 0) top.back().subtree.emplace();
  }
  std::vector<TopEntry*> subtrees;
  for (auto& t : top) {
    t.entry.name = t.name;
    if (t.subtree) subtrees.push_back(&t);
  }

  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < subtrees.size(); i = next++) {
      int child = open_child(dirfd(dir.get()), subtrees[i]->name.c_str());
      if (child >= 0)
        walk(child, Sink::child({}, subtrees[i]->name), 1, max_depth, *subtrees[i]->subtree,
             not_utf8);
    }
  };
  size_t threads = std::min<size_t>(
      {subtrees.size(), kMaxScanThreads, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(worker);
  worker();
  for (auto& helper : helpers) helper.join();

  size_t total = 0;
  for (const auto& t : top) total += Sink::bound(t.name) + (t.subtree ? t.subtree->size() : 0);
  out.reserve(total);
  for (auto& t : top) {
    out.add({}, t.entry);
    if (t.subtree) out.append(std::move(*t.subtree));
  }
}

template <class Sink>
Result<Sink> scan(const std::string& root, uint32_t max_depth) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("not a directory: " + root);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(velk::files::path_error(root, errno));
  Sink out;
  Uncounted not_utf8{0};
  walk_root(fd, max_depth, out, not_utf8);
  if (not_utf8 > 0)
    std::fprintf(stderr, "[velk] scan_tree %s: left out %zu entries whose names are not UTF-8\n",
                 root.c_str(), not_utf8.load());
  return out;
}

}  // namespace

Result<std::vector<ScanRecord>> scan_tree_records(const std::string& root, uint32_t max_depth) {
  auto records = scan<RecordSink>(root, max_depth);
  if (!records) return std::unexpected(records.error());
  return records->take();
}

CommandOutcome scan_tree(const CommandArgs& args) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  auto depth = args.optional_integer("maxDepth", 0, UINT32_MAX);
  if (!depth) return std::unexpected(depth.error());
  auto answer = scan<JsonSink>(
      *root, depth->has_value() ? static_cast<uint32_t>(**depth) : kDefaultScanDepth);
  if (!answer) return std::unexpected(answer.error());
  return velk::common::JsonText{answer->take()};
}

}  // namespace velk::workspace_scan
