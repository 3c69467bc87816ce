#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "files/file_rules.h"
#include "workspace_scan/workspace_scan.h"

namespace velk::workspace_scan {

using nlohmann::json;
using velk::files::is_ignored_name;
using velk::files::is_supported_workspace_ext;
using velk::files::system_time_to_ms;
using velk::files::to_utf8_lossy;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

class TreeWalk {
 public:
  TreeWalk(uint32_t max_depth, std::vector<ScanRecord>& out) : max_depth_(max_depth), out_(out) {}

  // Takes ownership of `fd`. `prefix` is the folder's relative path ("" at the root).
  void walk(int fd, const std::string& prefix, uint32_t depth) {
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
      close(fd);
      return;
    }
    while (dirent* entry = readdir(dir.get())) visit(dirfd(dir.get()), *entry, prefix, depth);
  }

 private:
  void visit(int parent, const dirent& entry, const std::string& prefix, uint32_t depth) {
    std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    // The entry type from the listing spares a metadata read for what is skipped anyway.
    bool known_not_dir = entry.d_type != DT_UNKNOWN && entry.d_type != DT_DIR;
    if (known_not_dir && !is_supported_workspace_ext(name)) return;
    if (entry.d_type == DT_DIR && is_ignored_name(name)) return;

    struct stat st {};
    if (fstatat(parent, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    bool is_dir = S_ISDIR(st.st_mode);
    if (!is_dir && !is_supported_workspace_ext(name)) return;
    if (is_dir && is_ignored_name(name)) return;

    std::string text = to_utf8_lossy(name);
    std::string path = prefix.empty() ? text : prefix + "/" + text;
    out_.push_back(ScanRecord{path, std::move(text), is_dir, system_time_to_ms(st.st_mtim),
                              is_dir ? 0 : static_cast<uint64_t>(st.st_size)});
    if (!is_dir || depth >= max_depth_) return;
    int child = openat(parent, entry.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return;  // an unreadable folder below the root adds nothing
    walk(child, path, depth + 1);
  }

  uint32_t max_depth_;
  std::vector<ScanRecord>& out_;
};

}  // namespace

Result<std::vector<ScanRecord>> scan_tree_records(const std::string& root, uint32_t max_depth) {
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("not a directory: " + root);
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(velk::files::path_error(root, errno));
  std::vector<ScanRecord> out;
  TreeWalk walk(max_depth, out);
  walk.walk(fd, "", 0);
  return out;
}

CommandOutcome scan_tree(const CommandArgs& args) {
  auto root = args.string("root");
  if (!root) return std::unexpected(root.error());
  auto depth = args.optional_integer("maxDepth", 0, UINT32_MAX);
  if (!depth) return std::unexpected(depth.error());
  auto records =
      scan_tree_records(*root, depth->has_value() ? static_cast<uint32_t>(**depth) : kDefaultScanDepth);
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
