// The plugin network commands: the policy lists and the guarded request.
#pragma once

#include <functional>

#include "common/command_args.h"
#include "common/command_reply.h"

namespace velk::plugin_http {

common::CommandOutcome plugin_net_declare(const common::CommandArgs& args);
common::CommandOutcome plugin_net_grant(const common::CommandArgs& args);
common::CommandOutcome plugin_net_revoke(const common::CommandArgs& args);

// Decodes the arguments at once; the returned work makes the request (on the plugins' network lane).
common::Result<std::function<common::CommandOutcome()>> plugin_http_request_work(const common::CommandArgs& args);

}  // namespace velk::plugin_http
