#include "tool_runtime/group_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace velk::tool_runtime {

namespace {

// Reads "+ <group>" and "- <group>" lines until the stream ends, then kills what is left.
// Only shell built-ins: nothing to find on PATH, nothing that could fail to start later.
// Signals meant for the program's terminal or session are ignored: the guard ends with the
// program's socket, never before it.
constexpr const char* kGuardScript = R"sh(trap '' INT TERM HUP QUIT PIPE USR1 USR2
groups=
while read -r op id; do
  case "$op" in
    +) groups="$groups $id" ;;
    -) kept=; for g in $groups; do [ "$g" = "$id" ] || kept="$kept $g"; done; groups=$kept ;;
  esac
done
for g in $groups; do kill -KILL "-$g" 2>/dev/null; done
)sh";

struct Guard {
  std::mutex mutex;
  int fd = -1;  // our end of the guard's socket; -1 when it could not start
  bool started = false;
};

Guard& guard() {
  static Guard* instance = new Guard;  // never destroyed: the socket must close with the process only
  return *instance;
}

// Starts the guard; answers our end of its socket, or -1.
int start_guard() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    std::fprintf(stderr, "[tools] cannot start the process guard: %s\n", std::strerror(errno));
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  // A group of its own: a kill of the program's whole group leaves the guard to do its work.
  init_own_group_attributes(attributes);
  char name[] = "velk-tool-guard", dash_c[] = "-c";
  std::string script = kGuardScript;
  char* argv[] = {name, dash_c, script.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int status = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pair[1]);
  if (status != 0) {
    std::fprintf(stderr, "[tools] cannot start the process guard: %s\n", std::strerror(status));
    ::close(pair[0]);
    return -1;
  }
  return pair[0];
}

void tell(char op, pid_t group) {
  if (group <= 0) return;
  Guard& g = guard();
  std::lock_guard lock(g.mutex);
  if (!g.started) {
    g.started = true;
    g.fd = start_guard();
  }
  if (g.fd < 0) return;
  std::string line = std::string(1, op) + " " + std::to_string(group) + "\n";
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::send(g.fd, at, left, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "[tools] the process guard is gone: %s\n", std::strerror(errno));
      ::close(g.fd);
      g.fd = -1;
      return;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void guard_process_group(pid_t group) { tell('+', group); }

void release_process_group(pid_t group) { tell('-', group); }

void init_own_group_attributes(posix_spawnattr_t& attributes) {
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace velk::tool_runtime
