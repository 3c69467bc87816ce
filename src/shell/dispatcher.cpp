#include "shell/dispatcher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "common/request_body.h"
#include "common/task_pool.h"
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

common::CommandOutcome run_command(const CommandRow& row, const framework::CommandCall& call,
                                   CommandContext& context) {
  if (!call.json) {
    common::CommandArgs args(std::string(row.name), nullptr);
    return row.body(args, context);
  }
  // A JSON body that is not an object counts as an object without keys.
  auto body = common::parse_request_body(*call.json);
  if (!body) return std::unexpected(std::move(body.error()));
  common::CommandArgs args(std::string(row.name), &*body);
  return row.body(args, context);
}

bool dispatch_command(framework::CommandCall& call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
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
