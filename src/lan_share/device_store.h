// The file of paired devices: one JSON object, device id -> record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lan_share/share_state.h"

namespace velk::lan_share {

inline constexpr std::string_view kDevicesFileName = "lan-share-devices.json";

// JSON text parsed into ordered_json; nothing when it is not JSON or an object repeats a key.
std::optional<nlohmann::ordered_json> parse_json_strict(std::string_view text);

// The devices of a store file; any fault (not an object, a record missing a field or with
// one of the wrong type) gives no devices at all.
std::map<std::string, DeviceRecord> parse_device_store(std::string_view text);

// Pretty-printed with two spaces; "{}" when empty.
std::string serialize_device_store(const std::map<std::string, DeviceRecord>& devices);

// Reads the store at `path` (missing or unreadable: no devices).
std::map<std::string, DeviceRecord> read_device_store(const std::string& path);

// Creates the folder and replaces the file atomically, mode 0600; failures are ignored.
void write_device_store(const std::string& path,
                        const std::map<std::string, DeviceRecord>& devices);

}  // namespace velk::lan_share
