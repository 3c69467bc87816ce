// The keyring commands of the page: `service` and `account` name an entry, `value` its text.
// Secret values are never logged.
#pragma once

#include "common/command_args.h"
#include "common/command_reply.h"

namespace velk::secrets {

// The stored text, or null when there is no such entry.
common::CommandOutcome secret_get(const common::CommandArgs& args);
// Creates or replaces the entry; null.
common::CommandOutcome secret_set(const common::CommandArgs& args);
// Removes the entry (a missing one counts as removed); null.
common::CommandOutcome secret_delete(const common::CommandArgs& args);

}  // namespace velk::secrets
