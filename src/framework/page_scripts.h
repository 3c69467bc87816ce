// Scripts the framework puts into pages.
#pragma once

#include <string>
#include <string_view>

namespace velk::framework {

// The command bridge `window.__VELK_IPC__`, injected into our own top frame only. The token
// stays inside the closure; every call carries it, and the native side refuses calls
// without it.
std::string bridge_script(std::string_view token);

// The in-app test runner wrapped around a test file's source; answers, as a string, the
// number of failures on the first line and the lines to print after it.
std::string test_runner_script(std::string_view test_source);

}  // namespace velk::framework
