/*
 * Turns the file of paired devices into a map of records and back. Loading runs from
 * read_device_store through parse_device_store to parse_json_strict, and a single bad record
 * empties the whole result, so a caller cannot tell a damaged store from an absent one. Saving
 * goes through serialize_device_store, whose field names must stay equal to the ones the parser
 * asks for. Nothing here keeps state or takes a lock, so callers that load, change and save must
 * order those steps themselves.
 */
#include "lan_share/device_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <vector>

#include "files/atomic_write.h"
#include "files/file_io.h"

namespace velk::lan_share {

using nlohmann::ordered_json;

namespace {

// Thrown out of the parser callback to abandon a parse at once. It is not one of the JSON
// library's exceptions, so parse_json_strict catches it separately.
struct RepeatedKey {};

}  // namespace

std::optional<ordered_json> parse_json_strict(std::string_view text) {
  // One set of seen keys for each object still open, innermost last. {"a":{"a":1}} passes because
  // the two keys land in different sets, while {"a":1,"a":2} throws at the second "a".
  std::vector<std::set<std::string>> keys;
  auto callback = [&keys](int /*depth*/, ordered_json::parse_event_t event, ordered_json& parsed) {
    using E = ordered_json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      if (!keys.back().insert(parsed.get<std::string>()).second) throw RepeatedKey{};
    }
    return true;
  };
  try {
    return ordered_json::parse(text.begin(), text.end(), callback);
  } catch (const RepeatedKey&) {
    return std::nullopt;
  } catch (const ordered_json::exception&) {
    return std::nullopt;
  }
}

std::map<std::string, DeviceRecord> parse_device_store(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_object()) return {};
  std::map<std::string, DeviceRecord> devices;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_object()) return {};
    auto string_field = [&value](const char* name) -> std::optional<std::string> {
      auto it = value.find(name);
      if (it == value.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    auto time_field = [&value](const char* name) -> std::optional<uint64_t> {
      auto it = value.find(name);
      // Only whole numbers from 0 up count as a time: 1700 is taken, while -5, 1.5 and "1700" give
      // nothing and so void the whole store.
      if (it == value.end() || !it->is_number_unsigned()) return std::nullopt;
      return it->get<uint64_t>();
    };
    auto id = string_field("id"), hash = string_field("tokenHash"), name = string_field("name"),
         ip = string_field("ip"), permission = string_field("permission");
    auto created = time_field("createdAt"), seen = time_field("lastSeen");
    if (!id || !hash || !name || !ip || !permission || !created || !seen) return {};
    devices[key] = DeviceRecord{*id, *hash, *name, *ip, *permission, *created, *seen};
  }
  return devices;
}

std::string serialize_device_store(const std::map<std::string, DeviceRecord>& devices) {
  if (devices.empty()) return "{}";
  ordered_json store = ordered_json::object();
  for (const auto& [key, d] : devices) {
    // The map iterates in key order and ordered_json keeps insertion order, so equal devices give
    // identical text.
    store[key] = ordered_json{{"id", d.id},
                              {"tokenHash", d.token_hash},
                              {"name", d.name},
                              {"ip", d.ip},
                              {"permission", d.permission},
                              {"createdAt", d.created_at},
                              {"lastSeen", d.last_seen}};
  }
  return store.dump(2);
}

std::map<std::string, DeviceRecord> read_device_store(const std::string& path) {
  auto text = files::read_whole_file(path, uint64_t{16} << 20);
  if (!text) return {};
  return parse_device_store(*text);
}

void write_device_store(const std::string& path,
                        const std::map<std::string, DeviceRecord>& devices) {
  std::filesystem::path file(path);
  if (file.has_parent_path()) {
    if (!files::create_dir_all(file.parent_path().string())) return;
  }
  // A new store is made private before anything is written to it; the atomic replace keeps
  // the mode of the file it replaces.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
  std::string text = serialize_device_store(devices);
  (void)files::write_file_atomically(path, text);
}

}  // namespace velk::lan_share
