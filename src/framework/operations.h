// The framework's own operations that pages call as "plugin:<module>|<op>".
#pragma once

#include <functional>

#include "common/command_args.h"
#include "framework/framework.h"

namespace velk::framework {

// Checks the calling window's grants, then runs the operation. Answers every call (a
// refused or unknown one with its error text), so it always answers true.
bool run_framework_operation(CommandCall& call);

// The shell saves and restores window state; the window-state operations call these.
struct WindowStateHandlers {
  std::function<common::Result<void>()> save;
  std::function<void(std::string_view label)> restore;
};
void set_window_state_handlers(WindowStateHandlers handlers);

}  // namespace velk::framework
