/*
 * Turns the page's named arguments into typed calls on ToolRuntime and its results into JSON
 * answers. Each handler decodes its arguments one at a time and returns the first decoding error
 * before the runtime is called, so a malformed call changes nothing there. Runtime results mostly
 * pass through as_outcome, which keeps errors and turns an empty success into null. Spawning and
 * writing also carry a callback: one forwards events to a channel, the other delivers the answer
 * once the write reports back.
 */
#include "tool_runtime/tool_commands.h"

#include <limits>

namespace velk::tool_runtime {

namespace {

using common::CommandArgs;
using common::CommandOutcome;
using nlohmann::json;

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The branch has to be chosen at compile time: a Result<void> holds no value, so dereferencing it
// for the JSON conversion would not compile for that case.
template <typename T>
CommandOutcome as_outcome(Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(std::move(*result));
  }
}

common::Result<uint64_t> handle_of(const CommandArgs& args) {
  // The range starts at 0 and ends at the int64_t maximum, so the cast to uint64_t below cannot
  // change the number; a negative handle is refused instead of wrapping to a huge one.
  auto handle = args.integer("handleId", 0, std::numeric_limits<int64_t>::max());
  if (!handle) return std::unexpected(handle.error());
  return static_cast<uint64_t>(*handle);
}

// The runtime method is a template argument, so declare and grant share one decoder and differ
// only in the member called. Both take the list by value, which is why it is moved in.
template <void (ToolRuntime::*Set)(const std::string&, std::vector<std::string>)>
CommandOutcome set_list(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto tools = args.string_array("tools");
  if (!tools) return std::unexpected(tools.error());
  (runtime.*Set)(*plugin, std::move(*tools));
  return json(nullptr);
}

// Serves runtime calls that take a plugin and a tool and answer with JSON; a new one of that shape
// needs only a one-line wrapper like tool_probe.
template <Result<json> (ToolRuntime::*Ask)(const std::string&, const std::string&)>
CommandOutcome ask_tool(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto tool = args.string("toolId");
  if (!tool) return std::unexpected(tool.error());
  return as_outcome((runtime.*Ask)(*plugin, *tool));
}

}  // namespace

CommandOutcome tool_declare(const CommandArgs& args, ToolRuntime& runtime) {
  return set_list<&ToolRuntime::declare>(args, runtime);
}

CommandOutcome tool_grant(const CommandArgs& args, ToolRuntime& runtime) {
  return set_list<&ToolRuntime::grant>(args, runtime);
}

// Takes no tool list: the runtime's revoke receives the plugin alone.
CommandOutcome tool_revoke(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  runtime.revoke(*plugin);
  return json(nullptr);
}

CommandOutcome tool_policy(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  return runtime.policy(*plugin);
}

CommandOutcome tool_set_source(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto tool = args.string("toolId");
  if (!tool) return std::unexpected(tool.error());
  auto source = args.string("source");
  if (!source) return std::unexpected(source.error());
  return as_outcome(runtime.set_source(*plugin, *tool, *source));
}

CommandOutcome tool_list(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  return as_outcome(runtime.list(*plugin));
}

CommandOutcome tool_probe(const CommandArgs& args, ToolRuntime& runtime) {
  return ask_tool<&ToolRuntime::probe>(args, runtime);
}

CommandOutcome tool_get(const CommandArgs& args, ToolRuntime& runtime) {
  return ask_tool<&ToolRuntime::get>(args, runtime);
}

// Every argument, the channel included, is decoded before runtime.spawn, so a bad one cannot leave
// a started process with nowhere to send its events.
CommandOutcome tool_spawn(const CommandArgs& args, ToolRuntime& runtime, ChannelSend send) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto tool = args.string("toolId");
  if (!tool) return std::unexpected(tool.error());
  auto list = args.string_array("args");
  if (!list) return std::unexpected(list.error());
  // Two layers: the outer result says whether decoding worked, the inner optional whether a folder
  // was given. Only the outer one is checked here, and the optional is handed on as it is.
  auto cwd = args.optional_path("cwd");
  if (!cwd) return std::unexpected(cwd.error());
  auto env = args.optional_string_map("env");
  if (!env) return std::unexpected(env.error());
  auto channel_text = args.string("onEvent");
  if (!channel_text) return std::unexpected(channel_text.error());
  int64_t channel = 0;
  // The throws below and those of std::stoll, for text without a number or one too large, end in
  // the same catch, so the caller gets one error for every malformed channel.
  try {
    if (!channel_text->starts_with(kChannelPrefix)) throw std::invalid_argument("prefix");
    size_t used = 0;
    const std::string digits = channel_text->substr(kChannelPrefix.size());
    channel = std::stoll(digits, &used);
    // std::stoll stops at the first character it cannot use, so "__CHANNEL__:12x" would pass as
    // channel 12 without this check; here used is 2 and the size is 3.
    if (used != digits.size()) throw std::invalid_argument("digits");
  } catch (const std::exception&) {
    return std::unexpected(args.error("onEvent", "invalid value: expected a channel"));
  }
  // The sink owns its copy of the sender and the channel number, so it refers to nothing in this
  // call's frame and can outlive it.
  auto sink = [send = std::move(send), channel](std::string event) { send(channel, std::move(event)); };
  return as_outcome(runtime.spawn(*plugin, *tool, *list, *cwd, env->value_or(std::map<std::string, std::string>{}), sink));
}

// Each error path returns right after calling later, and otherwise later is moved into the write
// callback, so one call is not answered both ways.
void tool_write(const CommandArgs& args, ToolRuntime& runtime, LaterAnswer later) {
  auto plugin = args.string("pluginId");
  if (!plugin) return later(std::unexpected(plugin.error()));
  auto handle = handle_of(args);
  if (!handle) return later(std::unexpected(handle.error()));
  auto data = args.string("data");
  if (!data) return later(std::unexpected(data.error()));
  runtime.write(*plugin, *handle, *data, [later = std::move(later)](Result<void> written) {
    later(as_outcome(std::move(written)));
  });
}

CommandOutcome tool_end(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto handle = handle_of(args);
  if (!handle) return std::unexpected(handle.error());
  return as_outcome(runtime.end(*plugin, *handle));
}

CommandOutcome tool_kill(const CommandArgs& args, ToolRuntime& runtime) {
  auto plugin = args.string("pluginId");
  if (!plugin) return std::unexpected(plugin.error());
  auto handle = handle_of(args);
  if (!handle) return std::unexpected(handle.error());
  // A missing reason is not an error: the inner optional goes to the runtime empty, while a failed
  // decoding is returned.
  auto reason = args.optional_string("reason");
  if (!reason) return std::unexpected(reason.error());
  return as_outcome(runtime.kill(*plugin, *handle, *reason));
}

}  // namespace velk::tool_runtime
