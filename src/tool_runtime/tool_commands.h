// The tool commands of the page: argument decoding around the tool runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/command_args.h"
#include "common/command_reply.h"
#include "tool_runtime/tool_runtime.h"

namespace velk::tool_runtime {

// Sends an event's JSON text to the caller's channel.
using ChannelSend = std::function<void(int64_t channel, std::string event_json)>;
// Answers a call later (tool_write).
using LaterAnswer = std::function<void(common::CommandOutcome)>;

common::CommandOutcome tool_declare(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_grant(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_revoke(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_policy(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_set_source(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_list(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_probe(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_get(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_spawn(const common::CommandArgs& args, ToolRuntime& runtime, ChannelSend send);
// Answers through `later` (an argument error at once, through it as well).
void tool_write(const common::CommandArgs& args, ToolRuntime& runtime, LaterAnswer later);
common::CommandOutcome tool_end(const common::CommandArgs& args, ToolRuntime& runtime);
common::CommandOutcome tool_kill(const common::CommandArgs& args, ToolRuntime& runtime);

}  // namespace velk::tool_runtime
