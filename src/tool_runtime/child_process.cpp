/*
 * Starts a program in its own process group, collects its output and waits for it within a time
 * limit. spawn_child hands the caller the pid and, if asked, three pipe ends; read_all drains and
 * closes one of them, and wait_with_limit reaps the pid or kills the group. A spawned pid stays
 * under the group guard until wait_with_limit has reaped it.
 */
#include "tool_runtime/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "tool_runtime/group_guard.h"

namespace velk::tool_runtime {

namespace {

// Closes the ends it still holds; take_read and take_write pass ownership on. Early returns in
// spawn_child thus leak no descriptor.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  int take_read() { return std::exchange(read, -1); }
  int take_write() { return std::exchange(write, -1); }
};

std::unexpected<std::string> os_failure(int code) { return std::unexpected(std::string(std::strerror(code))); }

}  // namespace

std::expected<SpawnedChild, std::string> spawn_child(const SpawnSpec& spec) {
  Pipe in, out, err;
  if (spec.pipes && (!in.open() || !out.open() || !err.open())) return os_failure(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.pipes) {
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Whatever another part of the program opened without close-on-exec stays ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Applied before the program is executed, so a relative program path is resolved against the new
  // folder.
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd->c_str());

  posix_spawnattr_t attributes;
  init_own_group_attributes(attributes);

  std::vector<std::string> argv_text{spec.program.string()};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets exactly these variables; nothing is inherited from this process.
  std::vector<std::string> env_text = spec.env;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int status = ::posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (status != 0) return os_failure(status);
  // The group dies with the program even when the program is killed outright.
  guard_process_group(pid);

  SpawnedChild child;
  child.pid = pid;
  if (spec.pipes) {
    // The child's ends stay in the Pipe objects and close on return. If this process kept a write
    // end, read_all would never see the end of the output.
    child.stdin_fd = in.take_write();
    child.stdout_fd = out.take_read();
    child.stderr_fd = err.take_read();
  }
  return child;
}

ChildExit exit_of(int wait_status) {
  ChildExit exit;
  if (WIFEXITED(wait_status)) exit.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) exit.signal = WTERMSIG(wait_status);
  return exit;
}

// Polls every 20 ms. Nothing means the limit passed or waitpid failed. The child is checked before
// the clock, so one that has already exited is reported even with a zero limit.
std::optional<ChildExit> wait_with_limit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      release_process_group(pid);
      return exit_of(status);
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  // Reaps the killed child so that no zombie remains; a signal only restarts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  release_process_group(pid);
  return std::nullopt;
}

// Takes over fd and closes it. The limit covers the whole call, not each read: after 3 of 5
// seconds, poll waits at most 2 more.
std::string read_all(int fd, size_t max_bytes, std::chrono::milliseconds limit) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[8192];
  while (out.size() < max_bytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With max_bytes 10000 and full reads, 8192 bytes are kept, then 1808; the rest is dropped.
    out.append(buffer, static_cast<size_t>(std::min<size_t>(n, max_bytes - out.size())));
  }
  ::close(fd);
  return out;
}

}  // namespace velk::tool_runtime
