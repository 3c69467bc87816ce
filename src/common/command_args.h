// Keyed argument decoding for native commands, with the error texts the page sees.
//
// A command receives one JSON object of arguments (or, in principle, a raw byte body).
// Each accessor looks its key up in that object and answers either the decoded value
// or the full error text: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velk::common {

template <typename T>
using Result = std::expected<T, std::string>;

class CommandArgs {
 public:
  // `body` is the decoded JSON argument body; nullptr means the call carried raw bytes.
  CommandArgs(std::string command, const nlohmann::json* body);
  // A call whose large value travels as the raw body beside its other arguments: `raw` stands
  // for the key `raw_key` (a text's UTF-8 bytes, or a byte array), taken by the one accessor
  // that reads that key, without a copy.
  CommandArgs(std::string command, const nlohmann::json* body, std::string raw_key,
              std::vector<uint8_t>* raw);

  const std::string& command() const { return command_; }

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  // Paths and names that reach the system as C strings: a NUL character would cut them
  // short there (".../victim\0junk" names ".../victim"), so one fails with "invalid value".
  // `path` and `path_array` also require absolute paths ("invalid value: …, expected an
  // absolute path"); `optional_path` and `relative_path_array` take relative ones too.
  Result<std::string> path(std::string_view key) const;
  Result<std::optional<std::string>> optional_path(std::string_view key) const;
  Result<std::vector<std::string>> path_array(std::string_view key) const;
  Result<std::vector<std::string>> relative_path_array(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::optional<double>> optional_number(std::string_view key) const;
  // Integers in [min, max]; a value outside fails with "invalid value".
  Result<int64_t> integer(std::string_view key, int64_t min, int64_t max) const;
  Result<std::optional<int64_t>> optional_integer(std::string_view key, int64_t min,
                                                  int64_t max) const;
  Result<std::vector<std::string>> string_array(std::string_view key) const;
  Result<std::vector<uint8_t>> byte_array(std::string_view key) const;
  Result<std::map<std::string, std::string>> string_map(std::string_view key) const;
  Result<std::optional<std::map<std::string, std::string>>> optional_string_map(
      std::string_view key) const;
  // Any JSON value (records and arrays whose fields the command reads itself).
  Result<nlohmann::json> value(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string error(std::string_view key, std::string_view reason) const;

 private:
  // The value under `key`, or nullptr when missing; fails for a raw-byte body.
  Result<const nlohmann::json*> lookup(std::string_view key) const;  // a present null is returned as is
  Result<const nlohmann::json*> require(std::string_view key) const;

  // The raw body when the call named it as the value of `key`, else nullptr.
  std::vector<uint8_t>* raw_for(std::string_view key) const;

  std::string command_;
  const nlohmann::json* body_;
  std::string raw_key_;
  std::vector<uint8_t>* raw_ = nullptr;
};

// How a received JSON value is described in a type error: "integer `5`", "sequence", ...
std::string describe_json_value(const nlohmann::json& value);

}  // namespace velk::common
