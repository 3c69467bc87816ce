/*
 * Maps a path text from a client to a canonical path under a given root, in two stages. The text
 * is first cleaned without touching the disk, then joined to the root, resolved by the system and
 * compared with the root again, since a link can lead out of the folder even when the text names
 * nothing odd. Both resolvers rely on the root being canonical already. A failure comes back as a
 * Refusal value carrying an HTTP status.
 */
#include "lan_share/share_paths.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

namespace velk::lan_share {

namespace fs = std::filesystem;

namespace {

Refusal refuse(int status, std::string_view message) { return {status, std::string(message)}; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

Checked<std::string> sanitize_relative_path(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::string path(text);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Comes after the backslashes are turned, so a text that begins with a backslash is refused as
  // absolute too.
  if (path.find('\0') != std::string::npos || path.starts_with('/') ||
      path.find(':') != std::string::npos)
    return std::unexpected(refuse(400, kBadPath));
  std::string out;
  size_t start = 0;
  // The bound is <= so that the last part, with no slash after it, ends at size() and moves start
  // past the end. "a\b//./c" leaves "a/b/c"; an empty text makes one pass and leaves an empty
  // result.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part.starts_with('.')) return std::unexpected(refuse(400, kBadPath));
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool is_inside(const fs::path& root, const fs::path& path) {
  auto r = root.begin(), p = path.begin();
  // Whole names are compared, not characters: under the root "/srv/share" the path "/srv/share2/a"
  // fails at "share2", although its text begins alike.
  for (; r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing "/" of the root
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

Checked<fs::path> resolve_existing_path(const fs::path& root, std::string_view text) {
  auto relative = sanitize_relative_path(text);
  if (!relative) return std::unexpected(relative.error());
  std::error_code error;
  fs::path canonical = fs::canonical(root / *relative, error);
  if (error) return std::unexpected(refuse(404, kNoSuchFile));
  if (!is_inside(root, canonical)) return std::unexpected(refuse(403, kOutsideRoot));
  return canonical;
}

Checked<fs::path> resolve_write_path(const fs::path& root, std::string_view text) {
  auto relative = sanitize_relative_path(text);
  if (!relative) return std::unexpected(relative.error());
  // Nothing is ever written over the shared folder itself.
  if (relative->empty()) return std::unexpected(refuse(400, kBadPath));
  fs::path joined = root / *relative;
  std::error_code error;
  if (fs::exists(joined, error)) return resolve_existing_path(root, text);
  if (!joined.has_filename()) return std::unexpected(refuse(400, kBadPath));
  fs::path parent = fs::canonical(joined.parent_path(), error);
  if (error) return std::unexpected(refuse(404, kNoSuchFolder));
  if (!is_inside(root, parent)) return std::unexpected(refuse(403, kOutsideRoot));
  fs::path target = parent / joined.filename();
  // A link to nothing: a write would create the file it names, wherever that is. Follow
  // the chain by hand (the system's canonical form stops at the first missing entry).
  fs::path landing = target;
  // Up to 40 links are followed and a 41st is refused, so links that point at each other come to
  // an end.
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(landing.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    fs::path next = fs::read_symlink(landing, error);
    if (error || hops >= 40) return std::unexpected(refuse(403, kOutsideRoot));
    if (next.is_relative()) next = landing.parent_path() / next;
    // The link text may hold ".." or pass through further links, so its parent is made canonical
    // before is_inside compares names.
    fs::path next_parent = fs::canonical(next.parent_path(), error);
    if (error || !next.has_filename() || next.filename() == ".." || next.filename() == ".")
      return std::unexpected(refuse(403, kOutsideRoot));
    landing = next_parent / next.filename();
    if (!is_inside(root, landing)) return std::unexpected(refuse(403, kOutsideRoot));
  }
  return landing;
}

}  // namespace velk::lan_share
