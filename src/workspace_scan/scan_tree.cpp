#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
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
  size_t size() const { return records_.size(); }
  void reserve(size_t records) { records_.reserve(records); }
  void append_part(RecordSink& other, size_t from, size_t to) {
    std::move(other.records_.begin() + from, other.records_.begin() + to,
              std::back_inserter(records_));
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
  size_t size() const { return text_.size(); }
  void reserve(size_t bytes) { text_.reserve(bytes); }
  void append_part(const JsonSink& other, size_t from, size_t to) {
    text_.append(other.text_, from, to - from);
  }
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

// One folder's share of the output, walked by one thread: its rows in listing order with,
// at their places between them, the shares of folders below it that other threads walked.
template <class Sink>
struct Share {
  Sink rows;
  std::vector<std::pair<size_t, std::unique_ptr<Share>>> inserted;  // at a size() of `rows`

  size_t size() const {
    size_t total = rows.size();
    for (const auto& [at, share] : inserted) total += share->size();
    return total;
  }
  void move_into(Sink& out) {
    size_t from = 0;
    for (auto& [at, share] : inserted) {
      out.append_part(rows, from, at);
      share->move_into(out);
      from = at;
    }
    out.append_part(rows, from, rows.size());
  }
};

// Depth-first, pre-order walk on up to kMaxScanThreads threads. A thread walks its folder
// and everything below it itself, except that while a thread is idle, the next folder met is
// handed to it; its share is joined back at its place, so the answer is the same pre-order
// list a single walk gives, however deep the tree's folders are.
template <class Sink>
class Walk {
 public:
  Walk(uint32_t max_depth, Uncounted& not_utf8)
      : max_depth_(max_depth),
        not_utf8_(not_utf8),
        max_threads_(std::min<size_t>(kMaxScanThreads,
                                      std::max(1u, std::thread::hardware_concurrency()))) {}

  // Takes ownership of `fd`.
  Sink run(int fd) {
    Share<Sink> root;
    jobs_.push_back({fd, {}, 0, &root});
    unfinished_ = 1;
    work();
    for (auto& thread : threads_) thread.join();
    Sink out;
    out.reserve(root.size() + 1);
    root.move_into(out);
    return out;
  }

 private:
  using Prefix = typename Sink::Prefix;
  struct Job {
    int fd;
    Prefix prefix;
    uint32_t depth;
    Share<Sink>* share;
  };

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++waiting_;
      wake_.wait(lock, [&] { return !jobs_.empty() || unfinished_ == 0; });
      --waiting_;
      if (jobs_.empty()) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      walk(job.fd, job.prefix, job.depth, *job.share);
      lock.lock();
      --busy_;
      if (--unfinished_ == 0) wake_.notify_all();
    }
  }

  // Hands the folder to an idle thread (started when there is none yet) and keeps its place
  // in `share`; false when every thread is busy.
  bool hand_over(int fd, Prefix& prefix, uint32_t depth, Share<Sink>& share) {
    std::lock_guard lock(mutex_);
    if (busy_ + jobs_.size() >= max_threads_) return false;
    auto& [at, child] = share.inserted.emplace_back(share.rows.size(), std::make_unique<Share<Sink>>());
    jobs_.push_back({fd, std::move(prefix), depth, child.get()});
    ++unfinished_;
    if (waiting_ < jobs_.size() && threads_.size() + 1 < max_threads_)
      threads_.emplace_back([this] { work(); });
    wake_.notify_one();
    return true;
  }

  // Takes ownership of `fd`.
  void walk(int fd, const Prefix& prefix, uint32_t depth, Share<Sink>& share) {
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
      close(fd);
      return;
    }
    while (dirent* entry = readdir(dir.get())) {
      auto kept = entry_of(dirfd(dir.get()), *entry, not_utf8_);
      if (!kept) continue;
      share.rows.add(prefix, *kept);
      if (!kept->is_dir || depth >= max_depth_) continue;
      int child = open_child(dirfd(dir.get()), entry->d_name);
      if (child < 0) continue;  // an unreadable folder below the root adds nothing
      Prefix child_prefix = Sink::child(prefix, kept->name);
      if (!hand_over(child, child_prefix, depth + 1, share))
        walk(child, child_prefix, depth + 1, share);
    }
  }

  const uint32_t max_depth_;
  Uncounted& not_utf8_;
  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  size_t busy_ = 0;        // threads walking a job
  size_t waiting_ = 0;     // threads waiting for one
  size_t unfinished_ = 0;  // jobs queued or being walked
  std::vector<std::thread> threads_;
};

template <class Sink>
Result<Sink> scan(const std::string& root, uint32_t max_depth) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("not a directory: " + root);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(velk::files::path_error(root, errno));
  Uncounted not_utf8{0};
  Sink out = Walk<Sink>(max_depth, not_utf8).run(fd);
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
