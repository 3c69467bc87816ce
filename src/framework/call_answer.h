// The one way a finished command call is answered, for named commands and framework
// operations alike.
#pragma once

#include "common/command_reply.h"
#include "framework/framework.h"

namespace velk::framework {

// A JSON value is written as text (one nested too deep is refused instead), raw bytes are
// handed over as they are, and a failure rejects the call with its text.
void answer(CallResponder& responder, common::CommandOutcome outcome);
// A JSON answer given later, from a callback.
void answer(CallResponder& responder, nlohmann::json value);

}  // namespace velk::framework
