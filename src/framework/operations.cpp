#include "framework/operations.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string_view>

#include "common/command_args.h"

namespace velk::framework {

namespace {

using nlohmann::json;
using Result = common::Result<json>;
using Operation = std::function<Result(const common::CommandArgs&, const CommandCall&)>;

struct OperationRow {
  std::string_view name;
  Operation run;
};

std::string target_label(const common::CommandArgs& args, const CommandCall& call) {
  auto label = args.optional_string("label");
  return label && *label ? **label : call.window_label;
}

const OperationRow kOperations[] = {
    {"plugin:event|emit",
     [](const common::CommandArgs& args, const CommandCall&) -> Result {
       auto event = args.string("event");
       if (!event) return std::unexpected(event.error());
       json body = nullptr;
       if (auto value = args.value("payload")) body = *value;
       Application::instance().emit(*event, body.dump());
       return json(nullptr);
     }},
    {"plugin:app|version",
     [](const common::CommandArgs&, const CommandCall&) -> Result {
       return json(Application::instance().context().manifest.version);
     }},
    {"plugin:app|name",
     [](const common::CommandArgs&, const CommandCall&) -> Result {
       return json(Application::instance().context().package.name);
     }},
    {"plugin:window|intercept_close",
     [](const common::CommandArgs& args, const CommandCall& call) -> Result {
       auto enabled = args.boolean("enabled");
       if (!enabled) return std::unexpected(enabled.error());
       Application::instance().set_page_handles_close(target_label(args, call), *enabled);
       return json(nullptr);
     }},
    {"plugin:window|close",
     [](const common::CommandArgs& args, const CommandCall& call) -> Result {
       std::string label = target_label(args, call);
       Application::run_on_main([label] { Application::instance().request_close(label); });
       return json(nullptr);
     }},
    {"plugin:window|destroy",
     [](const common::CommandArgs& args, const CommandCall& call) -> Result {
       std::string label = target_label(args, call);
       Application::run_on_main([label] { Application::instance().destroy_window(label); });
       return json(nullptr);
     }},
};

}  // namespace

bool run_framework_operation(CommandCall& call) {
  for (const auto& row : kOperations) {
    if (row.name != call.name) continue;
    json body = call.json ? json::parse(*call.json, nullptr, false) : json::object();
    if (body.is_discarded()) body = json::object();
    common::CommandArgs args(call.name, call.json ? &body : nullptr);
    Result result = row.run(args, call);
    if (result)
      call.responder->resolve_json(result->dump(-1, ' ', false, json::error_handler_t::replace));
    else
      call.responder->reject(result.error());
    return true;
  }
  return false;
}

}  // namespace velk::framework
