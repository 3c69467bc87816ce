// The one entry point for every named command of the page: the command table.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "framework/framework.h"

namespace velk::shell {

enum class Mode { Inline, Sync, Async };

// What a command may use besides its keyed arguments.
struct CommandContext {
  std::string window_label;  // the calling window
  // The call's answer slot, for the few commands that answer from a callback; such a
  // command sets `answered_later` and the dispatcher leaves the answer to it.
  std::shared_ptr<framework::CallResponder> responder;
  bool answered_later = false;
};

using CommandBody =
    std::function<common::CommandOutcome(const common::CommandArgs&, CommandContext&)>;

struct CommandRow {
  std::string_view name;
  Mode mode;
  CommandBody body;
  // A file command whose body may be large (a whole note): its arguments may be decoded on
  // the intake lane instead of the main thread (see dispatch_command).
  bool file_intake = false;
};

// The command table, searched by exact whole name.
std::span<const CommandRow> command_table();
const CommandRow* find_command(std::string_view name);

// Runs one call synchronously (the async path runs this on the task pool).
common::CommandOutcome run_command(const CommandRow& row, framework::CommandCall& call,
                                   CommandContext& context);

// Bodies above this size are never decoded on the main thread.
inline constexpr size_t kLargeCallBody = size_t{1} << 20;

// Takes a call from the framework: answers false for an unknown name.
bool dispatch_command(framework::CommandCall& call);

#ifdef VELK_TEST_HOOKS
// How many calls of the command reached the dispatcher so far.
uint64_t calls_received(std::string_view name);
#endif

}  // namespace velk::shell
