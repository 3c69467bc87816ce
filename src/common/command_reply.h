// What a native command answers: a JSON value or raw bytes, or an error text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::common {

struct RawBytes {
  std::vector<uint8_t> bytes;
};

// A JSON answer already written as text, for answers whose key order is part of their form.
struct JsonText {
  std::string text;
};

using CommandValue = std::variant<nlohmann::json, RawBytes, JsonText>;
using CommandOutcome = std::expected<CommandValue, std::string>;

}  // namespace velk::common
