/*
 * Keeps the one running share of the program and carries out what the host asks of it: start,
 * stop, status, pairing decisions and device changes. Starting builds a context, hands it to the
 * server's routes and launches the server; the other calls fetch that context under the state's
 * lock and then work under the context's own finer locks. Changes to devices are made in memory
 * first, then saved, then announced by an event. The server thread reports its end through a
 * callback, which clears the state only if its share is still the current one.
 */
#include "lan_share/share_state.h"

#include <qrcodegen.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/paths.h"
#include "common/time.h"
#include "files/file_rules.h"
#include "lan_share/device_store.h"
#include "lan_share/lan_address.h"
#include "lan_share/share_server.h"

namespace velk::lan_share {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotRunning = "局域网共享未开启";
inline constexpr std::string_view kTooManyDevices = "最多同时保留 8 台设备";
inline constexpr std::string_view kPairExpired = "配对请求已过期";
inline constexpr std::string_view kNoSuchDevice = "设备不存在";
inline constexpr std::string_view kNotPrivate = "当前网络不是私有局域网，已拒绝开启共享";

// Clocks, randomness, address lookup, events and assets all go through replaceable functions. The
// defaults for events and assets do nothing, so without an asset function the static fallback
// answers 404.
LanShareEnv default_env() {
  LanShareEnv env;
  env.monotonic_now = [] { return Clock::now(); };
  env.unix_ms = [] { return common::now_unix_ms(); };
  env.system_now = [] { return std::chrono::system_clock::now(); };
  env.random = system_random;
  env.lan_address = []() -> common::Result<std::string> {
#ifdef VELK_TEST_HOOKS
    if (const char* address = std::getenv("VELK_TEST_LAN_ADDRESS"); address && *address)
      return std::string(address);
#endif
    return default_route_ipv4();
  };
  env.emit = [](std::string_view, std::string_view) {};
  env.asset = [](std::string_view) -> std::optional<Asset> { return std::nullopt; };
  env.data_dir = [] { return common::app_data_dir(); };
  return env;
}

// Only the exact kWrite grants writing; an empty, misspelt or unknown text becomes read.
std::string normalize_permission(std::string_view permission) {
  return std::string(permission == kWrite ? kWrite : kRead);
}

void LanShareContext::emit(std::string_view event, const ordered_json& payload) const {
  if (env.emit) env.emit(event, payload.dump());
}

void LanShareContext::save_devices() {
  // save_mutex is held from the copy to the end of the write, so an older copy cannot overwrite a
  // newer one. devices_mutex is held only for copying, which keeps requests from waiting on the
  // disk. Callers must have released devices_mutex, since it is locked again here.
  std::lock_guard saving(save_mutex);
  std::map<std::string, DeviceRecord> copy;
  {
    std::lock_guard lock(devices_mutex);
    copy = devices;
  }
  write_device_store(devices_file.string(), copy);
}

// The caller holds pairing_mutex. The pairing is assigned last, so when no token can be made the
// previous one stays as it was.
common::Result<void> LanShareContext::renew_pairing_locked() {
  auto token = random_token(env.random);
  if (!token) return std::unexpected(token.error());
  pairing = PairingToken{*token, token_hash(*token), env.monotonic_now() + kPairingTokenLife};
  return {};
}

ordered_json not_running_status() {
  return ordered_json{{"running", false}, {"url", nullptr},     {"qrSvg", nullptr},
                      {"port", nullptr},  {"hostLocked", false}, {"readOnly", true},
                      {"devices", ordered_json::array()}};
}

std::string qr_svg(std::string_view text) {
  using qrcodegen::QrCode;
  using qrcodegen::QrSegment;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // A mask of -1 lets the library choose one, and false keeps the error correction at MEDIUM even
  // where a higher level would fit.
  QrCode code = QrCode::encodeSegments({QrSegment::makeBytes(bytes)}, QrCode::Ecc::MEDIUM,
                                       QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false);
  const int modules = code.getSize();
  // Four empty modules on each side make the 8. The cell size is rounded up so that the side is at
  // least 180: 21 modules give (180 + 29 - 1) / 29 = 7, thus a side of 203.
  const int cell = std::max(1, (180 + modules + 8 - 1) / (modules + 8));
  const int side = (modules + 8) * cell;
  std::string path;
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      if (!code.getModule(x, y)) continue;
      // Each dark module is a closed square of its own. With a cell of 7 the one at 0,0 becomes
      // "M28,28h7v7h-7z".
      path += "M" + std::to_string((x + 4) * cell) + "," + std::to_string((y + 4) * cell) + "h" +
              std::to_string(cell) + "v" + std::to_string(cell) + "h-" + std::to_string(cell) + "z";
    }
  }
  const std::string s = std::to_string(side);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + s + "\" height=\"" + s +
         "\" viewBox=\"0 0 " + s + " " + s + "\"><rect width=\"" + s + "\" height=\"" + s +
         "\" fill=\"#fff\"/><path d=\"" + path + "\" fill=\"#000\" shape-rendering=\"crispEdges\"/></svg>";
}

// Asking for the status can change it: an expired pairing token is replaced here, so the URL and
// the QR code differ from those of the last call. Both locks are held only for copying, and never
// together; sorting and drawing happen outside them.
common::Result<ordered_json> build_status(LanShareContext& context) {
  std::string token;
  {
    std::lock_guard lock(context.pairing_mutex);
    if (!context.pairing || context.env.monotonic_now() >= context.pairing->expires) {
      if (auto made = context.renew_pairing_locked(); !made) return std::unexpected(made.error());
    }
    token = context.pairing->token;
  }
  // The token stands behind "#", and browsers do not send that part in a request, so it stays out
  // of the request line.
  const std::string url =
      "http://" + context.lan_ip + ":" + std::to_string(context.port) + "/pair#t=" + token;
  std::vector<DeviceRecord> devices;
  // Stays true with no devices at all; a single device with write permission turns it false.
  bool read_only = true;
  {
    std::lock_guard lock(context.devices_mutex);
    for (const auto& [id, device] : context.devices) {
      devices.push_back(device);
      if (device.permission == kWrite) read_only = false;
    }
  }
  // The device seen last comes first, and equal times keep the order of the map.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const auto& a, const auto& b) { return a.last_seen > b.last_seen; });
  ordered_json list = ordered_json::array();
  for (const auto& d : devices) {
    list.push_back(ordered_json{{"id", d.id},
                                {"name", d.name},
                                {"ip", d.ip},
                                {"permission", d.permission},
                                {"lastSeen", d.last_seen}});
  }
  return ordered_json{{"running", true},
                      {"url", url},
                      {"qrSvg", qr_svg(url)},
                      {"port", context.port},
                      {"hostLocked", context.host_locked.load()},
                      {"readOnly", read_only},
                      {"devices", std::move(list)}};
}

// What belongs to one start. The generation tells a share from a later one when the end of the
// first is reported late.
struct LanShareRunning {
  std::shared_ptr<ShareServer> server;
  uint64_t generation = 0;
  std::shared_ptr<LanShareContext> context;
};

// Held by shared_ptr so that the callback on the server thread can keep a weak_ptr to it; that
// thread may still be running after the LanShareState is gone.
struct LanShareState::Shared {
  LanShareEnv env;
  std::mutex mutex;
  std::optional<LanShareRunning> running;
  uint64_t generations = 0;
};

LanShareState::LanShareState(LanShareEnv env) : shared_(std::make_shared<Shared>()) {
  shared_->env = std::move(env);
}

// Without this the detached server thread would go on serving after its owner is destroyed.
LanShareState::~LanShareState() { stop(); }

std::shared_ptr<LanShareContext> LanShareState::context() {
  std::lock_guard lock(shared_->mutex);
  // Returns a counted reference, so a caller can finish its work on the context even if stop runs
  // meanwhile.
  return shared_->running ? shared_->running->context : nullptr;
}

common::Result<ordered_json> LanShareState::start(const std::string& root) {
  // One start at a time: the state's lock is held across binding, which waits on nothing.
  std::unique_lock lock(shared_->mutex);
  // A second start does not move the share to the new root: it returns the status of the one that
  // runs. The lock is released first, as building a status does not need it.
  if (shared_->running) {
    auto context = shared_->running->context;
    lock.unlock();
    return build_status(*context);
  }
  const LanShareEnv& env = shared_->env;
  std::error_code error;
  if (root.empty() || !fs::is_directory(root, error))
    return std::unexpected("工作区不存在：" + root);
  // is_inside compares canonical paths with this root name by name, so a root that kept a link or
  // ".." would match none of them.
  fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::unexpected(files::os_error_text(error));
  auto address = env.lan_address();
  if (!address) return std::unexpected("无法获取局域网地址：" + address.error());
  if (!is_private_lan_ip(*address)) return std::unexpected(std::string(kNotPrivate));
  auto server = bind_share_server(*address);
  if (!server) return std::unexpected(server.error());

  // The context is filled completely before launch, while no other thread can see it. Clients may
  // already connect, since the socket listens from binding on, but they wait in the backlog. An
  // early return from here drops the server, whose destructor closes the socket.
  auto context = std::make_shared<LanShareContext>();
  context->env = env;
  auto data_dir = env.data_dir();
  context->devices_file = data_dir ? *data_dir / kDevicesFileName : fs::path(kDevicesFileName);
  context->root = canonical_root;
  context->lan_ip = *address;
  context->port = bound_port(**server);
  context->devices = read_device_store(context->devices_file.string());
  {
    std::lock_guard pairing(context->pairing_mutex);
    if (auto made = context->renew_pairing_locked(); !made) return std::unexpected(made.error());
  }
  install_routes(**server, context);

  // If share 1 is stopped and share 2 started, a late report from 1 finds generation 2 in place
  // and leaves it alone.
  const uint64_t generation = ++shared_->generations;
  std::weak_ptr<Shared> weak_shared = shared_;
  auto emit = env.emit;
  // This start still holds the state's lock, so a server that fails at once waits in the callback
  // until `running` has been set below, and then clears it. Setting it after the unlock could
  // leave a dead share listed as running.
  launch(*server, [weak_shared, generation, emit](bool requested, const std::string& failure) {
    if (!requested) {
      std::fprintf(stderr, "[lan-share] server stopped: %s\n", failure.c_str());
      // A server that ended by itself is no longer running: the status says so and a new
      // start is possible.
      if (auto shared = weak_shared.lock()) {
        std::lock_guard lock(shared->mutex);
        if (shared->running && shared->running->generation == generation) shared->running.reset();
      }
    }
    // Sent for requested and unrequested ends alike, after the lock is released, so a listener may
    // call back into the state.
    if (emit) emit("velk:lan-share-stopped", "null");
  });
  shared_->running = LanShareRunning{*server, generation, context};
  lock.unlock();
  return build_status(*context);
}

void LanShareState::stop() {
  std::optional<LanShareRunning> running;
  {
    std::lock_guard lock(shared_->mutex);
    // Taking the share out under the lock lets only one of several callers stop it, and the state
    // reads as not running at once, while requests in progress may still be finishing.
    running.swap(shared_->running);
  }
  if (running) request_stop(*running->server);
}

ordered_json LanShareState::status() {
  auto running = context();
  if (!running) return not_running_status();
  auto status = build_status(*running);
  return status ? *status : not_running_status();
}

common::Result<ordered_json> LanShareState::regenerate_token() {
  auto running = context();
  if (!running) return std::unexpected(std::string(kNotRunning));
  {
    // Replaces the token even if it has not expired. Paired devices keep their records, which do
    // not depend on it.
    std::lock_guard lock(running->pairing_mutex);
    if (auto made = running->renew_pairing_locked(); !made) return std::unexpected(made.error());
  }
  return build_status(*running);
}

void LanShareState::set_host_locked(bool locked) {
  if (auto running = context()) running->host_locked = locked;
}

common::Result<void> LanShareState::pair_decision(const std::string& request_id, bool allow,
                                                  std::string_view permission) {
  auto running = context();
  if (!running) return std::unexpected(std::string(kNotRunning));
  if (!allow) {
    std::lock_guard lock(running->pending_mutex);
    // Erasing an id that is not there does nothing, so refusing an expired request still succeeds.
    running->pending_pairs.erase(request_id);
    return {};
  }
  const std::string granted = normalize_permission(permission);
  {
    // Held from the count to the insertion, so two approvals at the same time cannot both take the
    // last place. pending_mutex is taken inside it; code that needs both must keep this order or
    // risk a deadlock.
    std::lock_guard devices(running->devices_mutex);
    if (running->devices.size() >= kMaxDevices) return std::unexpected(std::string(kTooManyDevices));
    // Both random values are made before anything changes, so a failure leaves the request pending
    // and the devices untouched.
    auto device_token = random_token(running->env.random);
    if (!device_token) return std::unexpected(device_token.error());
    auto device_id = random_token(running->env.random);
    if (!device_id) return std::unexpected(device_id.error());
    const uint64_t now = running->env.unix_ms();
    std::lock_guard pending(running->pending_mutex);
    auto it = running->pending_pairs.find(request_id);
    if (it == running->pending_pairs.end()) return std::unexpected(std::string(kPairExpired));
    // The record keeps only the hash. The token itself goes into the pending entry, the one place
    // from which it can still be handed to the device.
    running->devices[*device_id] = DeviceRecord{*device_id, token_hash(*device_token),
                                                it->second.name, it->second.ip, granted, now, now};
    it->second.decision = PairDecision{*device_token, granted};
  }
  // Both locks are released by now, which save_devices needs because it locks devices_mutex
  // itself.
  running->save_devices();
  running->emit("velk:lan-share-devices", nullptr);
  return {};
}

void LanShareState::revoke_device(const std::string& device_id) {
  auto running = context();
  if (!running) return;
  {
    std::lock_guard lock(running->devices_mutex);
    // The device's next request finds no matching hash and gets 401. An unknown id changes
    // nothing, yet the list is still saved and announced.
    running->devices.erase(device_id);
  }
  running->save_devices();
  running->emit("velk:lan-share-devices", nullptr);
}

void LanShareState::revoke_all() {
  auto running = context();
  if (!running) return;
  {
    std::lock_guard lock(running->devices_mutex);
    running->devices.clear();
  }
  {
    // Edit locks go too, as no device is left to hold or release them. The two mutexes are taken
    // one after the other, so no order between them arises.
    std::lock_guard lock(running->locks_mutex);
    running->edit_locks.clear();
  }
  running->save_devices();
  running->emit("velk:lan-share-devices", nullptr);
}

common::Result<void> LanShareState::set_device_permission(const std::string& device_id,
                                                          std::string_view permission) {
  auto running = context();
  if (!running) return std::unexpected(std::string(kNotRunning));
  {
    std::lock_guard lock(running->devices_mutex);
    auto it = running->devices.find(device_id);
    if (it == running->devices.end()) return std::unexpected(std::string(kNoSuchDevice));
    // Takes effect with the device's next request, since authenticate_device copies the record
    // anew each time.
    it->second.permission = normalize_permission(permission);
  }
  running->save_devices();
  running->emit("velk:lan-share-devices", nullptr);
  return {};
}

}  // namespace velk::lan_share
