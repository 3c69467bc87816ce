// The rows of the command table, gathered from the areas that own the commands.
#pragma once

#include <span>

#include "shell/dispatcher.h"

namespace velk::shell {

std::span<const CommandRow> shell_command_rows();
#ifdef VELK_TEST_HOOKS
// Commands that only the in-app tests call; compiled in with the test hooks.
std::span<const CommandRow> test_hook_rows();
#endif

}  // namespace velk::shell
