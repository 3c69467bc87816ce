// Tool process groups that must not outlive the program, however it ends. A small guard
// process (a shell, started once) reads the groups to kill from a socket whose other end
// only this program holds; when the program ends, a SIGKILL included, the socket closes and
// the guard kills every group still listed, then exits. Normal ends kill the groups
// themselves; the guard covers the ends that run no code of ours.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace velk::tool_runtime {

// Lists a started child's process group (its pid); the guard starts with the first one.
void guard_process_group(pid_t group);
// Takes a group off the list once its leader has been reaped (its id may be reused).
void release_process_group(pid_t group);

// Spawn attributes for a process that leads a group of its own, with no signal blocked and
// every signal at its default: a signal to the program's group (a terminal's Ctrl-C) does
// not reach it. Destroy with posix_spawnattr_destroy.
void init_own_group_attributes(posix_spawnattr_t& attributes);

}  // namespace velk::tool_runtime
