// Starting an external program: an argument array (never a shell), its own process group,
// a chosen environment and working folder, and either three pipes or nothing at all on its
// standard streams. No other descriptor of ours reaches it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velk::tool_runtime {

struct SpawnSpec {
  std::filesystem::path program;  // an absolute path
  std::vector<std::string> args;  // after argv[0]
  std::vector<std::string> env;   // "NAME=value"; the whole environment
  std::optional<std::filesystem::path> cwd;
  bool pipes = true;  // false: standard input, output and error go to /dev/null
};

struct SpawnedChild {
  pid_t pid = -1;  // also its process group
  int stdin_fd = -1, stdout_fd = -1, stderr_fd = -1;  // ours; close-on-exec
};

// The child's group is listed with the process guard (group_guard.h): whoever reaps the
// child calls release_process_group (wait_with_limit does).
std::expected<SpawnedChild, std::string> spawn_child(const SpawnSpec& spec);

// How a child ended: an exit code, or the signal that ended it.
struct ChildExit {
  std::optional<int> code;
  std::optional<int> signal;
};
ChildExit exit_of(int wait_status);

// Waits for the child, checking every 20 ms; after `limit` its group is killed and
// nothing is answered.
std::optional<ChildExit> wait_with_limit(pid_t pid, std::chrono::milliseconds limit);

// Reads a descriptor to its end (at most `max_bytes`) within `limit`; closes it.
std::string read_all(int fd, size_t max_bytes, std::chrono::milliseconds limit);

}  // namespace velk::tool_runtime
