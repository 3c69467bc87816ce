// The account sign-in commands of the page. The three that talk to the service are prepared
// on the dispatching thread and run on the account's network lane; sign-out runs at once.
#pragma once

#include <functional>

#include "common/command_args.h"
#include "common/command_reply.h"

namespace velk::dilmo_auth {

using NetworkWork = std::function<common::CommandOutcome()>;

common::Result<NetworkWork> dilmo_oauth_exchange_work(const common::CommandArgs& args);
common::Result<NetworkWork> dilmo_auth_status_work(const common::CommandArgs& args);
common::Result<NetworkWork> dilmo_auth_refresh_work(const common::CommandArgs& args);
common::CommandOutcome dilmo_logout(const common::CommandArgs& args);

}  // namespace velk::dilmo_auth
