// The `fetch_remote_image` command: the image's bytes as a raw answer, or one error text.
#pragma once

#include <functional>

#include "common/command_args.h"
#include "common/command_reply.h"

namespace velk::net {

common::Result<std::function<common::CommandOutcome()>> fetch_remote_image_work(const common::CommandArgs& args);

}  // namespace velk::net
