/*
 * Decodes the arguments of a native command out of one JSON object and answers typed values or an
 * error text. The accessors fetch a value through lookup, or through require where a missing key
 * is an error, and check its JSON type before reading it, so a wrong type becomes an error text
 * instead of a json exception. string and byte_array first ask raw_for whether the key's value
 * travels as the raw body. The path accessors are layered on the string ones and add checks of the
 * content.
 */
#include "common/command_args.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace velk::common {

using nlohmann::json;

namespace {

// For a value of the wrong JSON kind: 5 where a string is wanted gives "invalid type: integer `5`,
// expected a string".
std::string invalid_type(const json& found, std::string_view wanted) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

// For a value of the right kind whose content is refused: 256 in a byte array gives "invalid
// value: integer `256`, expected u8".
std::string invalid_value(const json& found, std::string_view wanted) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

// The stream keeps its default six significant digits, so 0.1234567 reads as 0.123457. A whole
// number prints without a point, so 5.0 comes out as "5" and gets ".0" to stay distinct from an
// integer, while 1e+20 already has its "e".
std::string quoted_number(double d) {
  std::ostringstream out;
  out << d;
  std::string text = out.str();
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

}  // namespace

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_float:
      return quoted_number(value.get<double>());
    case json::value_t::string:
      return "string " + json(value.get<std::string>()).dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// Only the pointer is kept, so the JSON body has to outlive this object.
CommandArgs::CommandArgs(std::string command, const json* body)
    : command_(std::move(command)), body_(body) {}

CommandArgs::CommandArgs(std::string command, const json* body, std::string raw_key,
                         std::vector<uint8_t>* raw)
    : command_(std::move(command)), body_(body), raw_key_(std::move(raw_key)), raw_(raw) {}

// The bytes are handed out mutable even from a const accessor, because reading the raw key empties
// the caller's vector.
std::vector<uint8_t>* CommandArgs::raw_for(std::string_view key) const {
  if (raw_ == nullptr || key != raw_key_) return nullptr;
  return raw_;
}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " +
         std::string(reason);
}

// A missing key is a null pointer inside a successful result, which lets the optional accessors
// tell "absent" from "failed". The pointer leads into the body itself and is good only while that
// body lives unchanged.
Result<const json*> CommandArgs::lookup(std::string_view key) const {
  if (body_ == nullptr) {
    return std::unexpected(error(key, "command " + command_ + " expected a value for key " +
                                          std::string(key) +
                                          " but the IPC call used a bytes payload"));
  }
  // A body that is not an object counts as one without the key: an optional argument is then
  // absent and a required one is reported missing.
  if (!body_->is_object()) return nullptr;
  auto it = body_->find(key);
  if (it == body_->end()) return nullptr;
  return &*it;
}

// Only absence is refused here. A present null passes, and the accessor's own type check then
// reports it, for example as "invalid type: null, expected a string".
Result<const json*> CommandArgs::require(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  if (*found != nullptr) return found;
  return std::unexpected(
      error(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::string> CommandArgs::string(std::string_view key) const {
  if (auto* raw = raw_for(key)) {
    std::string text(raw->begin(), raw->end());
    // Swapping with an empty vector frees the raw buffer at once, where clear() would keep its
    // capacity. A second read of this key yields an empty string, not an error.
    std::vector<uint8_t>().swap(*raw);
    return text;
  }
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(error(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

// A missing key and an explicit null both answer nullopt, as in the other optional accessors; a
// value of another type is still an error.
Result<std::optional<std::string>> CommandArgs::optional_string(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  if (!(*v)->is_string()) return std::unexpected(error(key, invalid_type(**v, "a string")));
  return (*v)->get<std::string>();
}

namespace {

constexpr std::string_view kNulFree = "a path without NUL characters";
constexpr std::string_view kAbsolute = "an absolute path";

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A relative path would be resolved against the process's working folder, which the page
// knows nothing of: a note saved as "notes/a.md" would land wherever the program started.
bool is_absolute(const std::string& text) { return text.starts_with('/'); }

}  // namespace

Result<std::string> CommandArgs::path(std::string_view key) const {
  auto text = string(key);
  if (text && holds_nul(*text))
    return std::unexpected(error(key, invalid_value(json(*text), kNulFree)));
  // An empty string has no leading slash and is refused here too. When string() itself failed,
  // both checks are skipped and its error is returned unchanged.
  if (text && !is_absolute(*text))
    return std::unexpected(error(key, invalid_value(json(*text), kAbsolute)));
  return text;
}

Result<std::optional<std::string>> CommandArgs::optional_path(std::string_view key) const {
  auto text = optional_string(key);
  if (text && *text && holds_nul(**text))
    return std::unexpected(error(key, invalid_value(json(**text), kNulFree)));
  return text;
}

// Each layer adds one check: string_array the types, relative_path_array the NUL characters, this
// one the leading slash. The first bad item fails the whole list; an empty list passes.
Result<std::vector<std::string>> CommandArgs::path_array(std::string_view key) const {
  auto items = relative_path_array(key);
  if (!items) return items;
  for (const auto& item : *items)
    if (!is_absolute(item)) return std::unexpected(error(key, invalid_value(json(item), kAbsolute)));
  return items;
}

Result<std::vector<std::string>> CommandArgs::relative_path_array(std::string_view key) const {
  auto items = string_array(key);
  if (!items) return items;
  for (const auto& item : *items)
    if (holds_nul(item)) return std::unexpected(error(key, invalid_value(json(item), kNulFree)));
  return items;
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_boolean()) return std::unexpected(error(key, invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  if (!(*v)->is_boolean()) return std::unexpected(error(key, invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

// Integers are accepted as well, so 5 reads as 5.0; beyond 2^53 an integer may be rounded to the
// nearest double.
Result<double> CommandArgs::number(std::string_view key) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_number()) return std::unexpected(error(key, invalid_type(**v, "f64")));
  return (*v)->get<double>();
}

Result<std::optional<double>> CommandArgs::optional_number(std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  if (!(*v)->is_number()) return std::unexpected(error(key, invalid_type(**v, "f64")));
  return (*v)->get<double>();
}

namespace {

// Shared by the required and the optional accessor. A fractional type is refused even when its
// value is whole: 5.0 fails with "invalid type: floating point `5.0`, expected an integer".
Result<int64_t> to_integer(const CommandArgs& args, std::string_view key, const json& v,
                           int64_t min, int64_t max) {
  std::string wanted = min >= 0 ? "a non-negative integer" : "an integer";
  // Tested first because is_number_integer() is also true for unsigned values, and reading one
  // above the int64_t range as signed would turn it negative. The comparison with max is therefore
  // made in uint64_t, before the cast.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(max))
      return std::unexpected(args.error(key, invalid_value(v, wanted)));
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < min || i > max) return std::unexpected(args.error(key, invalid_value(v, wanted)));
    return i;
  }
  return std::unexpected(args.error(key, invalid_type(v, wanted)));
}

}  // namespace

Result<int64_t> CommandArgs::integer(std::string_view key, int64_t min, int64_t max) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  return to_integer(*this, key, **v, min, max);
}

Result<std::optional<int64_t>> CommandArgs::optional_integer(std::string_view key, int64_t min,
                                                             int64_t max) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  auto i = to_integer(*this, key, **v, min, max);
  if (!i) return std::unexpected(i.error());
  return *i;
}

Result<std::vector<std::string>> CommandArgs::string_array(std::string_view key) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(error(key, invalid_type(**v, "a sequence")));
  std::vector<std::string> out;
  out.reserve((*v)->size());
  for (const auto& item : **v) {
    if (!item.is_string()) return std::unexpected(error(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<uint8_t>> CommandArgs::byte_array(std::string_view key) const {
  // The raw bytes are moved out, not copied, which leaves the caller's vector empty for any later
  // read of this key.
  if (auto* raw = raw_for(key)) return std::move(*raw);
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(error(key, invalid_type(**v, "a sequence")));
  std::vector<uint8_t> out;
  out.reserve((*v)->size());
  for (const auto& item : **v) {
    if (!item.is_number_integer())
      return std::unexpected(error(key, invalid_type(item, "u8")));
    // The conditional splits by signedness: an unsigned item needs only the upper bound, and is
    // read as uint64_t so that a huge value cannot wrap into range; a signed one is checked at
    // both ends. So 255 passes, while 256 and -1 fail.
    if (item.is_number_unsigned() ? item.get<uint64_t>() > 255 : item.get<int64_t>() < 0 ||
                                                                     item.get<int64_t>() > 255)
      return std::unexpected(error(key, invalid_value(item, "u8")));
    out.push_back(static_cast<uint8_t>(item.get<int64_t>()));
  }
  return out;
}

Result<std::map<std::string, std::string>> CommandArgs::string_map(std::string_view key) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_object()) return std::unexpected(error(key, invalid_type(**v, "a map")));
  std::map<std::string, std::string> out;
  // Keys are unique within a JSON object, so emplace does not meet a duplicate; one value that is
  // not a string fails the whole map.
  for (const auto& [k, item] : (*v)->items()) {
    if (!item.is_string()) return std::unexpected(error(key, invalid_type(item, "a string")));
    out.emplace(k, item.get<std::string>());
  }
  return out;
}

Result<std::optional<std::map<std::string, std::string>>> CommandArgs::optional_string_map(
    std::string_view key) const {
  auto v = lookup(key);
  if (!v) return std::unexpected(v.error());
  // Null has to be caught before string_map runs, since that would refuse it as a wrong type.
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  auto m = string_map(key);
  if (!m) return std::unexpected(m.error());
  return *m;
}

// Returns a copy that no longer depends on the body; a present null is a valid answer here.
Result<json> CommandArgs::value(std::string_view key) const {
  auto v = require(key);
  if (!v) return std::unexpected(v.error());
  return **v;
}

}  // namespace velk::common
