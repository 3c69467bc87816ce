/*
 * Searches folders for an installed copy of a tool by running what it finds. Each regular file
 * with one of the tool's names is first started for its version text, then started again for a
 * health run, and the first copy to pass both is returned. A copy that fails a step is skipped, so
 * failures end in an empty answer rather than an error. The two runs get the time limit
 * separately.
 */
#include "tool_runtime/system_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "tool_runtime/child_process.h"

namespace velk::tool_runtime {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxVersionOutput = 64 * 1024;

// A copy is needed because SpawnSpec.env is the child's whole environment; left empty, the child
// would see no variables.
std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool is_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> reported_version(const fs::path& candidate, std::chrono::milliseconds limit) {
  SpawnSpec spec{candidate, {"--version"}, current_environment(), std::nullopt, true};
  auto child = spawn_child(spec);
  if (!child) return std::nullopt;
  ::close(child->stdin_fd);
  // Standard error stays open until the answer is read: a copy that writes a warning there
  // first must not die of a closed pipe.
  std::string output = read_all(child->stdout_fd, kMaxVersionOutput, limit);
  ::close(child->stderr_fd);
  // The exit code is not looked at: a copy that prints a version but exits non-zero still goes on
  // to the health run.
  if (!wait_with_limit(child->pid, std::chrono::milliseconds(1000))) return std::nullopt;
  return output;
}

bool passes_health_run(const fs::path& candidate, std::chrono::milliseconds limit) {
  SpawnSpec spec{candidate, {"--embed", "--headless", "-u", "NONE", "--cmd", "qa!"}, current_environment(),
                 std::nullopt, false};
  auto child = spawn_child(spec);
  if (!child) return false;
  auto exit = wait_with_limit(child->pid, limit);
  // A timeout leaves exit empty and a death by signal leaves code empty, so both fail here before
  // the comparison with 0.
  return exit && exit->code && *exit->code == 0;
}

}  // namespace

std::string version_text(std::string_view text) {
  auto first = std::find_if(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  auto last = std::find_if(first, text.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)) && c != '.'; });
  return std::string(first, last);
}

std::array<long, 3> version_triple(std::string_view text) {
  std::array<long, 3> triple{0, 0, 0};
  const std::string run = version_text(text);
  std::string_view rest = run;
  for (size_t i = 0; i < 3 && !rest.empty(); ++i) {
    auto dot = rest.find('.');
    auto part = rest.substr(0, dot);
    long value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // A part that is empty or overflows long counts as 0, and later parts are still read: "1..3"
    // gives {1, 0, 3}, and "0.10" gives {0, 10, 0}.
    triple[i] = error == std::errc() && end == part.data() + part.size() ? value : 0;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return triple;
}

std::vector<fs::path> path_folders(std::string_view path_env) {
  std::vector<fs::path> folders;
  while (true) {
    auto colon = path_env.find(':');
    auto entry = path_env.substr(0, colon);
    // For "/usr/bin::bin:/opt" this keeps /usr/bin and /opt.
    if (!entry.empty() && entry.front() == '/') folders.emplace_back(entry);
    if (colon == std::string_view::npos) break;
    path_env.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<SystemTool> probe_system_tool(const ToolEntry& tool, const ProbeOptions& options) {
  const auto minimum = version_triple(tool.min_version.value_or("0.0.0"));
  auto folders = path_folders(options.path_env);
  folders.insert(folders.end(), options.system_folders.begin(), options.system_folders.end());
  // Names are the outer loop, so the first name found in the last folder beats the second name in
  // the first folder.
  for (const auto& name : tool.system_names) {
    if (name.empty() || name.find('/') != std::string::npos) continue;
    for (const auto& folder : folders) {
      const fs::path candidate = folder / name;
      if (!is_file(candidate)) continue;
      auto output = reported_version(candidate, options.health_limit);
      if (!output) continue;
      // Arrays compare number by number from the left, so {0, 10, 0} passes a minimum of {0, 9,
      // 5}, which a text comparison would reject.
      if (version_triple(*output) < minimum) continue;
      if (!passes_health_run(candidate, options.health_limit)) continue;
      return SystemTool{candidate, version_text(*output)};
    }
  }
  return std::nullopt;
}

ProbeOptions default_probe_options() {
  ProbeOptions options;
  if (const char* path = std::getenv("PATH")) options.path_env = path;
  return options;
}

}  // namespace velk::tool_runtime
