/*
 * Turns an argument list, or a JSON payload of links, into a LaunchPlan whose actions each carry a
 * link or a path. The startup and second-launch planners both try a lone velk: link first, then a
 * goto target, and look for a plain path only when no goto link came out. They ask about the disk
 * only through the probe they are given, and resolve relative paths against the working directory
 * they are given. Loops over the arguments start at index 1, because element 0 is the program
 * path.
 */
#include <cctype>
#include "shell/launch_args.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velk::shell {
namespace {

// Entries carry no dot, since final_extension returns only the text after it; case is ignored, so
// "Note.MD" matches "md".
constexpr std::string_view kNoteExtensions[] = {"md", "mkd", "txt", "mdown", "markdown"};

// A lone "-" counts as an option, while an empty argument does not and stays positional.
bool is_option(const std::string& arg) { return !arg.empty() && arg.front() == '-'; }

bool is_goto_switch(const std::string& arg) { return arg == "--goto" || arg == "-g"; }

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact and the locale plays no
// part.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_ascii_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The arguments after the program path that name something (options skipped).
std::vector<std::string> positional_args(std::span<const std::string> args) {
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    // A switch takes no value of its own: in "app --goto a.md:3" the switch is dropped and
    // "a.md:3" remains as a positional.
    if (!is_option(args[i])) positional.push_back(args[i]);
  }
  return positional;
}

bool goto_mode(std::span<const std::string> args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (is_goto_switch(args[i])) return true;
  }
  return false;
}

// An optional "+" then one or more decimal digits, value within 32 unsigned bits.
std::optional<uint32_t> parse_goto_number(std::string_view part) {
  // Only one sign is removed: "+7" gives 7, "++7" fails at the second plus, and a bare "+" ends up
  // empty and is refused.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : part) {
    if (!is_ascii_digit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // wrap 64 bits; 4294967295 passes and 4294967296 does not.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::string join_under_vault(std::string_view vault, std::string_view path) {
  std::string joined(vault);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

// The extension of the final path component, as the note-file test sees it.
std::optional<std::string_view> final_extension(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  // A name such as ".md" has no extension, "a.b.md" gives "md", and "a." gives an empty extension
  // that matches no known one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool has_note_extension(std::string_view path) {
  const auto extension = final_extension(path);
  if (!extension) return false;
  for (const std::string_view known : kNoteExtensions) {
    if (equals_ignoring_ascii_case(*extension, known)) return true;
  }
  return false;
}

bool needs_link_escape(unsigned char c) {
  // Covers control bytes, space, DEL and each byte of a non-ASCII UTF-8 sequence. The percent sign
  // is not listed, so an existing "%20" is not encoded a second time.
  return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>';
}

void append_percent_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// "scheme:..." (a link, never a path to report as missing).
bool looks_like_link(std::string_view arg) {
  const size_t colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
  if (!std::isalpha(static_cast<unsigned char>(arg[0]))) return false;
  for (char c : arg.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start flags

bool has_flag_arg(std::span<const std::string> args, std::string_view flag) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == flag) return true;
  }
  return false;
}

StartFlags start_flags_from_args(std::span<const std::string> args) {
  // The values are matched by position, so their order has to follow that of StartFlags.
  return {has_flag_arg(args, "--background"), has_flag_arg(args, "--minimized"),
          has_flag_arg(args, "--safe-mode")};
}

bool safe_mode_enabled(std::span<const std::string> args,
                       std::optional<std::string_view> env_value) {
  // The argument wins over the environment, which can turn safe mode on but never off.
  if (has_flag_arg(args, "--safe-mode")) return true;
  if (!env_value) return false;
  return *env_value == "1" || equals_ignoring_ascii_case(*env_value, "true");
}

// ---------------------------------------------------------------------------------------------
// File-system questions

PathKind probe_path_on_disk(const std::string& path) {
  if (path.empty()) return PathKind::missing;
  std::error_code error;
  // This call follows symbolic links, so a link to a folder counts as a folder. The error_code
  // overload reports failure without throwing, and a failed lookup is treated as missing.
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return PathKind::missing;
  switch (status.type()) {
    case std::filesystem::file_type::regular:
      return PathKind::regular_file;
    case std::filesystem::file_type::directory:
      return PathKind::folder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
      return PathKind::missing;
    default:
      return PathKind::other;
  }
}

std::string resolve_against(std::string_view path, std::string_view working_dir) {
  // Past this line working_dir is not empty, which the call to back() below relies on.
  if (working_dir.empty() || path.empty() || path.front() == '/') return std::string(path);
  // Each round drops "./" and any slashes after it, so ".//./a.md" becomes "a.md". Parts with ".."
  // are kept as written.
  while (path.starts_with("./")) {
    path.remove_prefix(2);
    while (path.starts_with("/")) path.remove_prefix(1);
  }
  if (path == ".") path = {};
  std::string resolved(working_dir);
  if (path.empty()) return resolved;
  if (resolved.back() != '/') resolved += '/';
  resolved += path;
  return resolved;
}

// ---------------------------------------------------------------------------------------------
// Links and goto targets

std::string percent_encode_uri_part(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Since "&", "=" and "%" are not kept, a path cannot end its query value early: "a&b.md"
    // becomes "a%26b.md".
    const bool kept = is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' ||
                      c == '/' || c == ':' || c == '\\' || c == '_' || c == '~';
    if (kept) {
      out += ch;
    } else {
      append_percent_byte(out, c);
    }
  }
  return out;
}

// Trims, checks and lowercases the scheme, then escapes the rest, whose case is kept: " VELK:Open
// note " gives "velk:Open%20note". Text without a valid scheme gives nullopt.
std::optional<std::string> parse_link(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    // Done before the colon is looked for, so a line break inside the scheme does not hide it.
    // Inner spaces stay, and one in the scheme makes the check below fail.
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }

  const size_t colon = cleaned.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!is_ascii_alpha(static_cast<unsigned char>(cleaned[0]))) return std::nullopt;
  std::string link;
  link.reserve(cleaned.size());
  for (size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(cleaned[i]);
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    link += ascii_lower(cleaned[i]);
  }
  link += ':';
  for (size_t i = colon + 1; i < cleaned.size(); ++i) {
    const auto c = static_cast<unsigned char>(cleaned[i]);
    if (needs_link_escape(c)) {
      append_percent_byte(link, c);
    } else {
      link += cleaned[i];
    }
  }
  return link;
}

std::optional<std::string> parse_velk_link(std::string_view text) {
  std::optional<std::string> link = parse_link(text);
  // The lowercase prefix is enough because parse_link has already lowered the scheme.
  if (!link || !link->starts_with("velk:")) return std::nullopt;
  return link;
}

GotoTarget split_goto_target(std::string_view target) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t colon = target.find(':', start);
    if (colon == std::string_view::npos) {
      parts.push_back(target.substr(start));
      break;
    }
    parts.push_back(target.substr(start, colon - start));
    start = colon + 1;
  }

  GotoTarget result;
  size_t path_parts = parts.size();
  const std::optional<uint32_t> last =
      parts.size() >= 2 ? parse_goto_number(parts.back()) : std::nullopt;
  if (last) {
    const std::optional<uint32_t> before_last =
        parts.size() >= 3 ? parse_goto_number(parts[parts.size() - 2]) : std::nullopt;
    if (before_last) {
      result.line = before_last;
      result.column = last;
      path_parts -= 2;
    } else {
      result.line = last;
      path_parts -= 1;
    }
  }
  if (path_parts == parts.size()) {
    result.path = std::string(target);
    return result;
  }
  for (size_t i = 0; i < path_parts; ++i) {
    if (i > 0) result.path += ':';
    result.path += parts[i];
  }
  return result;
}

std::optional<std::string> goto_uri_from_args(std::span<const std::string> args,
                                              const PathProbe& probe,
                                              std::string_view working_dir) {
  if (!goto_mode(args)) return std::nullopt;
  const std::vector<std::string> positional = positional_args(args);
  if (positional.empty()) return std::nullopt;

  std::optional<std::string> vault;
  // The first positional is a vault only if another follows it and it probes as a folder. The last
  // one is always the target, and those between are ignored.
  if (positional.size() >= 2) {
    std::string candidate = resolve_against(positional.front(), working_dir);
    if (probe(candidate) == PathKind::folder) vault = std::move(candidate);
  }

  GotoTarget target = split_goto_target(positional.back());
  if (vault && (target.path.empty() || target.path.front() != '/')) {
    target.path = join_under_vault(*vault, target.path);
  } else {
    target.path = resolve_against(target.path, working_dir);
  }
  target.vault = vault;

  // A lone folder without a line is no goto target; returning nullopt lets the planners fall
  // through to open_path_from_args, which returns that folder.
  const bool bare_folder = positional.size() == 1 && !target.line && !target.column &&
                           probe(target.path) == PathKind::folder;
  if (bare_folder) return std::nullopt;

  std::string link = "velk://open?path=" + percent_encode_uri_part(target.path);
  if (target.vault) link += "&vault=" + percent_encode_uri_part(*target.vault);
  if (target.line) link += "&line=" + std::to_string(*target.line);
  if (target.column) link += "&ch=" + std::to_string(*target.column);
  return link;
}

// The first folder or note file wins, even after a missing path; a regular file with another
// extension is passed over.
std::optional<std::string> open_path_from_args(std::span<const std::string> args,
                                               const PathProbe& probe,
                                               std::string_view working_dir) {
  std::optional<std::string> first_missing;
  for (size_t i = 1; i < args.size(); ++i) {
    if (is_option(args[i])) continue;
    std::string path = resolve_against(args[i], working_dir);
    const PathKind kind = probe(path);
    if (kind == PathKind::folder) return path;
    if (kind == PathKind::regular_file && has_note_extension(path)) return path;
    // The raw argument is tested, because a resolved path starts with the working directory and
    // its scheme would no longer be in front.
    if (kind == PathKind::missing && !path.empty() && !first_missing && !looks_like_link(args[i]))
      first_missing = std::move(path);
  }
  // Nothing to open: a path that does not exist goes on, so that the page can say so.
  return first_missing;
}

std::optional<std::string> launch_link_from_args(std::span<const std::string> args) {
  // The link must be the sole argument, so one accompanied by an option or a second path is not
  // taken here.
  if (args.size() != 2) return std::nullopt;
  return parse_velk_link(args[1]);
}

// ---------------------------------------------------------------------------------------------
// Hand-over plans

std::string_view event_name(HandOverKind kind) {
  return kind == HandOverKind::open_uri ? "velk:open-uri" : "velk:open-path";
}

LaunchPlan plan_startup_launch(std::span<const std::string> args, const PathProbe& probe,
                               std::string_view working_dir) {
  LaunchPlan plan;
  if (auto link = launch_link_from_args(args)) {
    plan.actions.push_back({HandOverKind::open_uri, std::move(*link), true, false});
  }
  if (auto goto_link = goto_uri_from_args(args, probe, working_dir)) {
    // Also tried after a link was found: an argument that is a velk: link and names an existing
    // folder or note adds a second action.
    plan.actions.push_back({HandOverKind::open_uri, std::move(*goto_link), true, false});
  } else if (auto path = open_path_from_args(args, probe, working_dir)) {
    plan.actions.push_back({HandOverKind::open_path, std::move(*path), true, false});
  }
  return plan;
}

LaunchPlan plan_second_launch(std::span<const std::string> args, std::string_view working_dir,
                              const PathProbe& probe) {
  LaunchPlan plan;
  // Set before the arguments are looked at, so a second launch with nothing to open still asks for
  // the main window.
  plan.activate_main_window = true;
  if (auto link = launch_link_from_args(args)) {
    plan.actions.push_back({HandOverKind::open_uri, std::move(*link), true, true});
  }
  if (auto goto_link = goto_uri_from_args(args, probe, working_dir)) {
    plan.actions.push_back({HandOverKind::open_uri, std::move(*goto_link), false, true});
  } else if (auto path = open_path_from_args(args, probe, working_dir)) {
    plan.actions.push_back({HandOverKind::open_path, std::move(*path), true, true});
  }
  return plan;
}

// Only the first element is used, and parse_link accepts any scheme here, not just velk:. Each
// failure returns the plan untouched, without asking for the main window.
LaunchPlan plan_delivered_links(std::string_view json_payload) {
  LaunchPlan plan;
  const nlohmann::json payload =
      nlohmann::json::parse(json_payload, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed JSON arrives as a discarded value. The empty check must precede
  // front(), which is undefined on an empty array.
  if (payload.is_discarded() || !payload.is_array() || payload.empty()) return plan;
  if (!payload.front().is_string()) return plan;
  std::optional<std::string> link = parse_link(payload.front().get<std::string>());
  if (!link) return plan;
  plan.actions.push_back({HandOverKind::open_uri, std::move(*link), true, true});
  plan.activate_main_window = true;
  return plan;
}

}  // namespace velk::shell
