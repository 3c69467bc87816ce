#include "shell/dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>

#include "common/request_body.h"
#include "common/task_pool.h"
#include "files/file_commands.h"
#include "framework/call_answer.h"
#include "shell/command_rows.h"

namespace velk::shell {

using nlohmann::json;

std::span<const CommandRow> command_table() { return shell_command_rows(); }

const CommandRow* find_command(std::string_view name) {
  for (const auto& row : command_table())
    if (row.name == name) return &row;
#ifdef VELK_TEST_HOOKS
  for (const auto& row : test_hook_rows())
    if (row.name == name) return &row;
#endif
  return nullptr;
}

common::CommandOutcome run_command(const CommandRow& row, framework::CommandCall& call,
                                   CommandContext& context) {
  if (!call.json) {
    common::CommandArgs args(std::string(row.name), nullptr);
    return row.body(args, context);
  }
  // A JSON body that is not an object counts as an object without keys.
  auto body = common::parse_request_body(*call.json);
  if (!body) return std::unexpected(std::move(body.error()));
  if (!call.raw_key.empty()) {
    common::CommandArgs args(std::string(row.name), &*body, call.raw_key, &call.bytes);
    return row.body(args, context);
  }
  common::CommandArgs args(std::string(row.name), &*body);
  return row.body(args, context);
}

namespace {

// Calls of the file commands waiting on the intake lane. Decoding a body of hundreds of
// megabytes takes seconds, so a large one is decoded there, off the main thread. While any
// call waits on the lane, later file calls queue behind it even when small: each call hands
// its file work on in the order it arrived, and two saves of one note never swap.
std::atomic<size_t> g_intake_waiting{0};
// The lane runs its calls one at a time, in order, on the file pool (a key no path has).
constexpr std::string_view kIntakeLane = "\x01velk-intake-lane";

size_t body_size(const framework::CommandCall& call) {
  return (call.json ? call.json->size() : 0) + call.bytes.size();
}

void answer_call(const CommandRow& row, framework::CommandCall& call) {
  CommandContext context{call.window_label, call.responder};
  auto outcome = run_command(row, call, context);
  if (!context.answered_later) framework::answer(*call.responder, std::move(outcome));
}

}  // namespace

#ifdef VELK_TEST_HOOKS
namespace {
std::mutex g_received_mutex;
std::map<std::string, uint64_t, std::less<>> g_received;
}  // namespace

uint64_t calls_received(std::string_view name) {
  std::lock_guard lock(g_received_mutex);
  auto it = g_received.find(name);
  return it == g_received.end() ? 0 : it->second;
}
#endif

bool dispatch_command(framework::CommandCall& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
#ifdef VELK_TEST_HOOKS
  {
    std::lock_guard lock(g_received_mutex);
    ++g_received[call.name];
  }
#endif
  if (row->file_intake && (g_intake_waiting.load() > 0 || body_size(call) > kLargeCallBody)) {
    g_intake_waiting.fetch_add(1);
    auto moved = std::make_shared<framework::CommandCall>(std::move(call));
    files::post_file_work(std::string(kIntakeLane), [row, moved] {
      answer_call(*row, *moved);
      g_intake_waiting.fetch_sub(1);
    });
    return true;
  }
  if (row->mode != Mode::Async) {
    CommandContext context{call.window_label, call.responder};
    auto outcome = run_command(*row, call, context);
    if (!context.answered_later) framework::answer(*call.responder, std::move(outcome));
    return true;
  }
  auto moved = std::make_shared<framework::CommandCall>(std::move(call));
  common::TaskPool::shared().post([row, moved] {
    CommandContext context{moved->window_label, moved->responder};
    auto outcome = run_command(*row, *moved, context);
    if (!context.answered_later) framework::answer(*moved->responder, std::move(outcome));
  });
  return true;
}

}  // namespace velk::shell
