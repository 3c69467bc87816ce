/*
 * Turns plugin commands into calls on the shared `PluginNet` store and into HTTP requests that run
 * later. The list commands act at once, while a request is split in two: its arguments are decoded
 * first, and the returned function does the sending. Those functions share one `InFlight` record,
 * which counts running requests and carries the flag that cancels them at shutdown.
 */
#include "plugin_http/plugin_http_commands.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "common/shutdown.h"
#include "plugin_http/plugin_request.h"

namespace velk::plugin_http {

namespace {

using nlohmann::json;

// How long quitting waits for cancelled requests to end before it goes on without them.
constexpr std::chrono::milliseconds kShutdownGrace{3000};

// The requests in flight. Quitting cancels them all and waits a little for them to end (a
// cancelled transfer notices within about a second; a name lookup cannot be cut short).
struct InFlight {
  // Handed to every request as its cancel flag, so a single store reaches them all.
  std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::condition_variable idle;
  // Guarded by `mutex`; `idle` is notified after each decrease.
  int count = 0;
};

// Never destroyed: a request that outlives the grace period still finds it.
InFlight& in_flight() {
  // The static initialiser runs once, so the shutdown hook is registered only once, when the first
  // request is decoded.
  static InFlight* state = [] {
    auto* created = new InFlight();
    common::on_shutdown("plugin http requests", [created] {
      // Set before the wait, since running requests need the signal to end early. The wait
      // releases the lock, letting them lower the count, and gives up after 3000 ms.
      created->quitting->store(true);
      std::unique_lock lock(created->mutex);
      created->idle.wait_for(lock, kShutdownGrace, [created] { return created->count == 0; });
    });
    return created;
  }();
  return *state;
}

// The setter is a template argument, so declare and grant share the same decoding. A bad argument
// returns before the store is touched and the old list stays.
template <void (PluginNet::*Set)(const std::string&, std::vector<std::string>)>
common::CommandOutcome set_patterns(const common::CommandArgs& args) {
  auto plugin_id = args.string("pluginId");
  if (!plugin_id) return std::unexpected(plugin_id.error());
  auto patterns = args.string_array("patterns");
  if (!patterns) return std::unexpected(patterns.error());
  (plugin_net().*Set)(*plugin_id, std::move(*patterns));
  return json(nullptr);
}

}  // namespace

common::CommandOutcome plugin_net_declare(const common::CommandArgs& args) {
  return set_patterns<&PluginNet::declare>(args);
}

common::CommandOutcome plugin_net_grant(const common::CommandArgs& args) {
  return set_patterns<&PluginNet::grant>(args);
}

common::CommandOutcome plugin_net_revoke(const common::CommandArgs& args) {
  auto plugin_id = args.string("pluginId");
  if (!plugin_id) return std::unexpected(plugin_id.error());
  plugin_net().revoke(*plugin_id);
  return json(nullptr);
}

common::Result<std::function<common::CommandOutcome()>> plugin_http_request_work(const common::CommandArgs& args) {
  PluginRequest request;
  auto plugin_id = args.string("pluginId");
  if (!plugin_id) return std::unexpected(plugin_id.error());
  auto url = args.string("url");
  if (!url) return std::unexpected(url.error());
  auto method = args.string("method");
  if (!method) return std::unexpected(method.error());
  auto headers = args.optional_string_map("headers");
  if (!headers) return std::unexpected(headers.error());
  auto body = args.optional_string("body");
  if (!body) return std::unexpected(body.error());
  auto binary = args.optional_boolean("binary");
  if (!binary) return std::unexpected(binary.error());
  request.plugin_id = std::move(*plugin_id);
  request.url = std::move(*url);
  request.method = std::move(*method);
  // The outer value is the decoding result, the inner one tells whether headers were given;
  // without them the request keeps its default.
  if (*headers) request.headers = std::move(**headers);
  request.body = std::move(*body);
  request.binary = binary->value_or(false);
  InFlight& requests = in_flight();
  // Capturing by reference works because the record is never destroyed, however late the work
  // runs.
  return [request = std::move(request), &requests]() -> common::CommandOutcome {
    // Work still queued when quitting began ends here without sending anything.
    if (requests.quitting->load()) return std::unexpected("请求失败: request cancelled");
    {
      std::lock_guard lock(requests.mutex);
      ++requests.count;
    }
    RequestEnvironment environment;
    environment.cancelled = requests.quitting;
    // Gets the store itself, not lists copied while decoding.
    auto response = send_plugin_request(plugin_net(), request, environment);
    {
      std::lock_guard lock(requests.mutex);
      --requests.count;
    }
    // The waiter checks the count again: with two requests running, the first to end leaves 1 and
    // the wait goes on, the second leaves 0 and ends it.
    requests.idle.notify_all();
    if (!response) return std::unexpected(std::move(response.error()));
    return json{{"status", response->status}, {"headers", response->headers}, {"body", std::move(response->body)}};
  };
}

}  // namespace velk::plugin_http
