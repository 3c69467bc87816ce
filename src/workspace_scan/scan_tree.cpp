#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "files/file_rules.h"
#include "files/text_decoding.h"
#include "workspace_scan/workspace_scan.h"

namespace velk::workspace_scan {

using nlohmann::json;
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

// What the listing says about one entry: its record, or nothing when it is skipped.
std::optional<ScanRecord> record_of(int parent, const dirent& entry, const std::string& prefix,
                                    Uncounted& not_utf8) {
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

  std::string text(name);
  std::string path = prefix.empty() ? text : prefix + "/" + text;
  return ScanRecord{std::move(path), std::move(text), is_dir, system_time_to_ms(st.st_mtim),
                    is_dir ? 0 : static_cast<uint64_t>(st.st_size)};
}

int open_child(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Depth-first, pre-order walk of one folder into `out`. Takes ownership of `fd`.
void walk(int fd, const std::string& prefix, uint32_t depth, uint32_t max_depth,
          std::vector<ScanRecord>& out, Uncounted& not_utf8) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir.get())) {
    auto record = record_of(dirfd(dir.get()), *entry, prefix, not_utf8);
    if (!record) continue;
    bool enter = record->is_dir && depth < max_depth;
    std::string path = enter ? record->path : std::string();
    out.push_back(std::move(*record));
    if (!enter) continue;
    int child = open_child(dirfd(dir.get()), entry->d_name);
    if (child < 0) continue;  // an unreadable folder below the root adds nothing
    walk(child, path, depth + 1, max_depth, out, not_utf8);
  }
}

// The root's own entries in listing order; each folder to enter is walked by one of a few
// threads into its own list, and the lists are joined back in order, so the answer is the
// same pre-order list a single walk gives.
void walk_root(int fd, uint32_t max_depth, std::vector<ScanRecord>& out, Uncounted& not_utf8) {
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return;
  }
  struct Subtree {
    size_t after;      // index in `top` of the folder's own record
    std::string name;  // as the system spells it
    std::vector<ScanRecord> records;
  };
  std::vector<ScanRecord> top;
  std::vector<Subtree> subtrees;
  while (dirent* entry = readdir(dir.get())) {
    auto record = record_of(dirfd(dir.get()), *entry, "", not_utf8);
    if (!record) continue;
    if (record->is_dir && max_depth > 0) subtrees.push_back({top.size(), entry->d_name, {}});
    top.push_back(std::move(*record));
  }

  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i = next++; i < subtrees.size(); i = next++) {
      int child = open_child(dirfd(dir.get()), subtrees[i].name.c_str());
      if (child >= 0) walk(child, top[subtrees[i].after].path, 1, max_depth, subtrees[i].records,
                           not_utf8);
    }
  };
  size_t threads = std::min<size_t>(
      {subtrees.size(), kMaxScanThreads, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(worker);
  worker();
  for (auto& helper : helpers) helper.join();

  size_t total = top.size();
  for (const auto& subtree : subtrees) total += subtree.records.size();
  out.reserve(total);
  size_t s = 0;
  for (size_t i = 0; i < top.size(); ++i) {
    out.push_back(std::move(top[i]));
    if (s < subtrees.size() && subtrees[s].after == i) {
      for (auto& record : subtrees[s].records) out.push_back(std::move(record));
      ++s;
    }
  }
}

}  // namespace

Result<std::vector<ScanRecord>> scan_tree_records(const std::string& root, uint32_t max_depth) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("not a directory: " + root);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(velk::files::path_error(root, errno));
  std::vector<ScanRecord> out;
  Uncounted not_utf8{0};
  walk_root(fd, max_depth, out, not_utf8);
  if (not_utf8 > 0)
    std::fprintf(stderr, "[velk] scan_tree %s: left out %zu entries whose names are not UTF-8\n",
                 root.c_str(), not_utf8.load());
  return out;
}

CommandOutcome scan_tree(const CommandArgs& args) {
  auto root = args.path("root");
  if (!root) return std::unexpected(root.error());
  auto depth = args.optional_integer("maxDepth", 0, UINT32_MAX);
  if (!depth) return std::unexpected(depth.error());
  auto records = scan_tree_records(
      *root, depth->has_value() ? static_cast<uint32_t>(**depth) : kDefaultScanDepth);
  if (!records) return std::unexpected(records.error());
  json out = json::array();
  out.get_ref<json::array_t&>().reserve(records->size());
  for (auto& r : *records) {
    out.push_back(json{{"path", std::move(r.path)},
                       {"name", std::move(r.name)},
                       {"is_dir", r.is_dir},
                       {"mtime", r.mtime},
                       {"size", r.size},
                       {"limit_hit", false}});
  }
  return out;
}

}  // namespace velk::workspace_scan
