// Fuzzes the share's path rules over a tree with links, and the cookie parser. Any path the
// rules accept must lie inside the shared folder once every link is followed.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lan_share/request_rules.h"
#include "lan_share/share_paths.h"

namespace fs = std::filesystem;
using namespace velk::lan_share;

namespace {

// Built once per process, on the first call, and reused by every later input; the process id in
// the name keeps parallel fuzz processes out of each other's folders.
const fs::path& tree() {
  static const fs::path root = [] {
    fs::path base = fs::temp_directory_path() / ("velk-lan-fuzz-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root/notes/deep");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root/notes/a.md") << "a";
    std::ofstream(base / "outside/secret.md") << "s";
    fs::create_directory_symlink(base / "outside", base / "root/out");
    // A relative target counts from the link's own folder: root/notes/deep/../.. is root, so this
    // link makes a cycle that stays inside.
    fs::create_directory_symlink("../..", base / "root/notes/deep/up");
    fs::create_symlink(base / "outside/secret.md", base / "root/leak.md");
    fs::create_symlink("notes/a.md", base / "root/inner.md");
    // The target does not exist, so a write through this link would create a file outside the
    // root.
    fs::create_symlink(base / "outside/new.md", base / "root/dangling-out.md");
    fs::create_symlink("dangling-out.md", base / "root/chain.md");
    fs::create_symlink("notes/new.md", base / "root/dangling-in.md");
    fs::create_symlink("loop-b", base / "root/loop-a");
    fs::create_symlink("loop-a", base / "root/loop-b");
    // Canonical, so it compares with other resolved paths even when the temporary folder is itself
    // reached through a link.
    return fs::canonical(base / "root");
  }();
  return root;
}

// Where a write to `path` would land after following every link.
fs::path landing(fs::path path) {
  // The cap ends the walk on loop-a and loop-b, which point at each other.
  for (int i = 0; i < 64 && fs::is_symlink(path); ++i) {
    fs::path next = fs::read_symlink(path);
    // For example, root/chain.md leads to root/dangling-out.md, then to outside/new.md.
    path = next.is_relative() ? path.parent_path() / next : next;
  }
  // Accepts a last part that does not exist yet, and resolves links among the parent folders.
  return fs::weakly_canonical(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto cookie = device_cookie(text);
      if (cookie && cookie->find(';') != std::string::npos) abort();
      break;
    }
    case 1: {
      auto clean = sanitize_relative_path(text);
      if (clean && (clean->find("..") == 0 || clean->find('\0') != std::string::npos ||
                    clean->starts_with('/')))
        abort();
      auto found = resolve_existing_path(tree(), text);
      if (found && !is_inside(tree(), fs::canonical(*found))) abort();
      break;
    }
    default: {
      auto target = resolve_write_path(tree(), text);
      if (target && !is_inside(tree(), landing(*target))) abort();
      break;
    }
  }
  return 0;
}
