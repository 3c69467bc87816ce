// The LAN share's state: what a running share holds, and the object the commands drive.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/command_args.h"
#include "lan_share/tokens.h"

namespace velk::lan_share {

using Clock = std::chrono::steady_clock;
using nlohmann::ordered_json;

// One file of the program's web interface, as the asset lookup found it.
struct Asset {
  std::string key;  // the table key that was served, e.g. "/index.html"
  std::vector<uint8_t> body;
  std::string content_type;
};

// Everything the share takes from its surroundings; tests replace any of it.
struct LanShareEnv {
  std::function<Clock::time_point()> monotonic_now;
  std::function<uint64_t()> unix_ms;
  std::function<std::chrono::system_clock::time_point()> system_now;
  RandomSource random;
  // The host's address on the local network (the default route's source).
  std::function<common::Result<std::string>()> lan_address;
  // Sends an event with a JSON payload to every window; failures are the sender's concern.
  std::function<void(std::string_view event, std::string_view payload_json)> emit;
  // The asset lookup with its fallbacks; nothing when it finds nothing.
  std::function<std::optional<Asset>(std::string_view path)> asset;
  // The application data folder, where the device store lives.
  std::function<common::Result<std::filesystem::path>()> data_dir;
};

// System clocks, getrandom, the routing table, no windows, no assets, the XDG data folder.
// Test builds: VELK_TEST_LAN_ADDRESS, when set, is the address the lookup answers.
LanShareEnv default_env();

inline constexpr std::string_view kWrite = "write";
inline constexpr std::string_view kRead = "read";
// "write" only for exactly that text.
std::string normalize_permission(std::string_view permission);

struct DeviceRecord {
  std::string id;
  std::string token_hash;
  std::string name;
  std::string ip;
  std::string permission;
  uint64_t created_at = 0;
  uint64_t last_seen = 0;
};

struct PairingToken {
  std::string token;
  std::string hash;
  Clock::time_point expires;
};

struct PairDecision {
  std::string device_token;
  std::string permission;
};

struct PendingPair {
  std::string name;
  std::string ip;
  Clock::time_point created;
  std::optional<PairDecision> decision;
};

struct EditLock {
  std::string device_id;
  Clock::time_point expires;
};

inline constexpr auto kPairingTokenLife = std::chrono::seconds(600);
inline constexpr size_t kMaxDevices = 8;

// The state one running share shares with its request handlers. Each map has its own
// lock; approval alone nests them (devices, then pending_pairs).
struct LanShareContext {
  LanShareEnv env;
  std::filesystem::path devices_file;
  std::filesystem::path root;
  std::string lan_ip;
  uint16_t port = 0;

  std::mutex devices_mutex;
  std::map<std::string, DeviceRecord> devices;
  std::mutex pending_mutex;
  std::unordered_map<std::string, PendingPair> pending_pairs;
  std::mutex locks_mutex;
  std::unordered_map<std::string, EditLock> edit_locks;
  std::mutex attempts_mutex;
  std::unordered_map<std::string, std::vector<Clock::time_point>> pair_attempts;
  std::mutex pairing_mutex;
  std::optional<PairingToken> pairing;
  std::atomic<bool> host_locked{false};
  // Saves run one at a time, so the file never ends with an older copy of the map.
  std::mutex save_mutex;

  void emit(std::string_view event, const ordered_json& payload) const;
  // Writes the device map to the store; failures are ignored.
  void save_devices();
  // A new pairing token (600 s) in `pairing`; the caller holds pairing_mutex.
  common::Result<void> renew_pairing_locked();
};

// The status object of a running share (makes a new pairing token when the last one
// expired or was used).
common::Result<ordered_json> build_status(LanShareContext& context);
ordered_json not_running_status();

// "http://{ip}:{port}/pair#t={token}" as a QR code in SVG.
std::string qr_svg(std::string_view text);

class ShareServer;

// The object behind the lan_share_* commands: no share or one running share.
class LanShareState {
 public:
  explicit LanShareState(LanShareEnv env = default_env());
  ~LanShareState();
  LanShareState(const LanShareState&) = delete;
  LanShareState& operator=(const LanShareState&) = delete;

  common::Result<ordered_json> start(const std::string& root);
  void stop();
  ordered_json status();
  common::Result<ordered_json> regenerate_token();
  void set_host_locked(bool locked);
  common::Result<void> pair_decision(const std::string& request_id, bool allow,
                                     std::string_view permission);
  void revoke_device(const std::string& device_id);
  void revoke_all();
  common::Result<void> set_device_permission(const std::string& device_id,
                                             std::string_view permission);

  // The running share's context, for tests and the server.
  std::shared_ptr<LanShareContext> context();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace velk::lan_share
