// Launch arguments: what a command line (of this process or of a second launch) asks the
// program to open, and the start flags, as pure functions returning plain records.
//
// A launch names what to open in one of three ways:
//   velk ARG                      ARG alone is a `velk:` link            → open link
//   velk --goto [VAULT] TARGET    (-g too) TARGET is path[:line[:col]]   → "velk://open?path=…" link
//   velk FILE-OR-FOLDER ...       first note file (md, mkd, txt, mdown, markdown) or folder → path
// Arguments starting with "-" are options (--background, --minimized, --safe-mode and unknown
// ones) and never name anything. The program path (first element) is always skipped.
//
// The GTK side turns a `LaunchPlan` into slot writes (`PendingUri` / `PendingPath`), events
// (`velk:open-uri` / `velk:open-path`) and the main window's activation.
//
// The only outside fact these rules need is whether a path is a folder or a regular file;
// it comes through a `PathProbe` so tests can describe a file system in a table.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::shell {

// ---------------------------------------------------------------------------------------------
// Start flags

struct StartFlags {
  bool background = false;  // --background: no splash, the main window stays hidden
  bool minimized = false;   // --minimized: no splash, the revealed window is minimized
  bool safe_mode = false;   // --safe-mode on the command line (see `safe_mode_enabled`)
};

// True when some argument after the program path equals `flag` byte for byte: "--background=1",
// "--BACKGROUND" and the program path itself do not count.
bool has_flag_arg(std::span<const std::string> args, std::string_view flag);

StartFlags start_flags_from_args(std::span<const std::string> args);

// Safe mode: the argument --safe-mode, or else the environment variable VELK_SAFE_MODE set to
// "1" or "true" in any letter case (whole value, no trimming). `env_value` is empty when the
// variable is not set.
bool safe_mode_enabled(std::span<const std::string> args,
                       std::optional<std::string_view> env_value);

// ---------------------------------------------------------------------------------------------
// File-system questions

enum class PathKind { missing, regular_file, folder, other };

// Answers what a path names, symbolic links followed.
using PathProbe = std::function<PathKind(const std::string& path)>;

// The real file system (std::filesystem::status; any error is `missing`).
PathKind probe_path_on_disk(const std::string& path);

// `path` resolved against `working_dir`: unchanged when `working_dir` is empty, or `path` is
// empty or absolute; otherwise the two joined with one "/" (leading "./" dropped, "." is the
// folder itself). Nothing else is normalised.
std::string resolve_against(std::string_view path, std::string_view working_dir);

// ---------------------------------------------------------------------------------------------
// Links and goto targets

// The encoding of the `path` and `vault` values of a goto link: UTF-8 bytes of A–Z a–z 0–9
// and - . / : \ _ ~ are kept, every other byte becomes %XX (upper-case hex).
std::string percent_encode_uri_part(std::string_view text);

// A link text as the URL parser re-serialises it, or nothing when the text is not a URL
// (no valid scheme followed by ":"). Blanks and controls around the text are dropped, tabs and
// line breaks inside it removed, the scheme lower-cased, and spaces, controls, `"`, `<`, `>`
// and non-ASCII bytes percent-encoded.
std::optional<std::string> parse_link(std::string_view text);

// `parse_link`, and only when the scheme is `velk`.
std::optional<std::string> parse_velk_link(std::string_view text);

// What a `--goto` / `-g` command line points at.
struct GotoTarget {
  std::string path;                  // vault-joined when there is a vault and path is relative
  std::optional<std::string> vault;  // the first positional argument, an existing folder
  std::optional<uint32_t> line;
  std::optional<uint32_t> column;
  friend bool operator==(const GotoTarget&, const GotoTarget&) = default;
};

// Splits "path[:line[:col]]": parts are split at every ":"; a number is an optional "+" and
// decimal digits whose value fits 0..4294967295. A trailing number is the line, two trailing
// numbers line and column; at least one part always stays in the path ("1:2" is path 1,
// line 2). Anything else keeps the whole text as the path ("a.md:", "a.md:-3").
GotoTarget split_goto_target(std::string_view target);

// The goto link of a command line, or nothing. Needs --goto or -g (anywhere, any number of
// times) and at least one positional argument. The last positional argument is the target;
// with two or more, the first is the vault when it names an existing folder (the ones between
// are ignored). A single positional argument without line or column that names an existing
// folder gives nothing (the folder is opened as a path instead). The target need not exist.
// Link: "velk://open?path=P[&vault=V][&line=L][&ch=C]", P and V percent-encoded.
//
// `working_dir`: the folder the command line was typed in, used for a second launch so its
// relative paths (vault and target) mean what they meant there; empty keeps them as typed.
std::optional<std::string> goto_uri_from_args(std::span<const std::string> args,
                                              const PathProbe& probe,
                                              std::string_view working_dir = {});

// The first argument (options skipped, an empty argument is not) that is a note file (an
// existing regular file whose extension, in any letter case, is md, mkd, txt, mdown or
// markdown) or an existing folder; else the first argument naming nothing on disk (the page
// reports it as not found); nothing otherwise. Passed on as typed, or resolved against
// `working_dir` when one is given (see `goto_uri_from_args`).
std::optional<std::string> open_path_from_args(std::span<const std::string> args,
                                               const PathProbe& probe,
                                               std::string_view working_dir = {});

// The link a command line carries for the link-scheme handler: exactly one argument after the
// program path, and it parses as a `velk:` link.
std::optional<std::string> launch_link_from_args(std::span<const std::string> args);

// ---------------------------------------------------------------------------------------------
// Hand-over plans

enum class HandOverKind {
  open_uri,   // slot `PendingUri`, event `velk:open-uri`
  open_path,  // slot `PendingPath`, event `velk:open-path`
};

// "velk:open-uri" or "velk:open-path".
std::string_view event_name(HandOverKind kind);

// One value handed to the page. Apply the actions of a plan in order: a later store replaces
// an earlier one in the same slot.
struct LaunchAction {
  HandOverKind kind = HandOverKind::open_uri;
  std::string text;
  bool store = false;  // put `text` into the kind's pending slot
  bool emit = false;   // send the kind's event with `text` as payload
  friend bool operator==(const LaunchAction&, const LaunchAction&) = default;
};

struct LaunchPlan {
  std::vector<LaunchAction> actions;
  bool activate_main_window = false;  // unminimize, show and focus `main`, close the splash
};

// This process's own command line at start-up (the page is not loaded yet, so nothing is
// emitted): a launch link is stored in `PendingUri`; a goto link replaces it there; otherwise a
// file or folder argument is stored in `PendingPath`. Relative paths are resolved against
// `working_dir` (the process's own folder), so that what the page remembers of them (its session,
// recent files) still names the same file when the program is started from another folder.
LaunchPlan plan_startup_launch(std::span<const std::string> args, const PathProbe& probe,
                               std::string_view working_dir = {});

// A second launch handed over to the running instance, with the folder it was started in:
// a launch link is stored and emitted; a goto link is only emitted (never stored); otherwise a
// file or folder argument is stored and emitted. The main window is activated in every case.
// Relative paths are resolved against `working_dir`, the second launch's own folder.
LaunchPlan plan_second_launch(std::span<const std::string> args, std::string_view working_dir,
                              const PathProbe& probe);

// Links the system delivered while running, as a JSON array of link texts: the first one is
// stored and emitted and the main window activated. A payload that is not a non-empty JSON
// array whose first element is a link text gives an empty plan.
LaunchPlan plan_delivered_links(std::string_view json_payload);

}  // namespace velk::shell
