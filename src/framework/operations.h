// The framework's own operations that pages call as "plugin:<module>|<op>".
#pragma once

#include "framework/framework.h"

namespace velk::framework {

// Runs a framework operation; answers false for a name no module offers.
bool run_framework_operation(CommandCall& call);

}  // namespace velk::framework
