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

using CommandValue = std::variant<nlohmann::json, RawBytes>;
using CommandOutcome = std::expected<CommandValue, std::string>;

}  // namespace velk::common
