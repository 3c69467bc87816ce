// Scripts the framework puts into pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace velk::framework {

// A value as a JavaScript literal: JSON text with every non-ASCII character escaped, so line
// separators and invalid UTF-8 (replaced by U+FFFD) cannot break the script around it.
std::string js_literal(const nlohmann::json& value);
std::string js_string(std::string_view text);

// The world in which the native side runs the two scripts below, apart from the page's own.
inline constexpr const char* kDeliveryWorld = "velk-native";
// The script that hands an event to the page's listeners (a page whose bridge is not there
// yet ignores it); `payload_literal` is a JavaScript literal, such as JSON text. `event_type`
// is the per-process DOM event type the bridge listens to.
std::string event_script(std::string_view event_type, std::string_view event, std::string_view payload_literal);
// The script that hands a message to a channel the page registered.
std::string channel_script(std::string_view event_type, int64_t channel_id, std::string_view payload_literal);

// The command bridge, injected into our own top frame only. The token stays inside the
// closure; every call carries it, and the native side refuses calls without it. The page's
// platform module takes the bridge once through a "velk-bridge-request" event; no global
// name leads to it.
std::string bridge_script(std::string_view token, std::string_view event_type);

// The in-app test runner wrapped around a test file's source; answers, as a string, the
// number of failures on the first line and the lines to print after it.
std::string test_runner_script(std::string_view test_source);

}  // namespace velk::framework
