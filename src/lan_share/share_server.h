// The HTTP server of a running share: binding, routes, serving and stopping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/command_args.h"
#include "lan_share/share_state.h"

namespace velk::lan_share {

inline constexpr uint16_t kFirstPort = 7777;
inline constexpr int kPortCount = 10;
inline constexpr int kListenBacklog = 128;
inline constexpr size_t kBodyLimit = size_t{32} << 20;
// Pairing and lock bodies: a token, a name or a path.
inline constexpr size_t kSmallBodyLimit = size_t{16} << 10;

// The largest body a route reads: writes of text take kBodyLimit, pairing and locks
// kSmallBodyLimit, every other route (the static fallback included) none.
size_t body_limit(std::string_view method, std::string_view path);

inline constexpr std::string_view kNoPort = "没有可用端口";

// A bound server on `lan_ip` at the first free port of 7777..7786; fails with kNoPort.
common::Result<std::shared_ptr<ShareServer>> bind_share_server(const std::string& lan_ip);
uint16_t bound_port(const ShareServer& server);

// Installs the routes, the guard and the fallback for `context`.
void install_routes(ShareServer& server, std::shared_ptr<LanShareContext> context);

// Serves on a thread of its own until stopped; then calls `ended` with whether the end was
// asked for, and the error text when it was not.
void launch(std::shared_ptr<ShareServer> server,
            std::function<void(bool requested, const std::string& error)> ended);

// Stops accepting at once and closes every connection waiting for a request; requests in
// progress finish, and their connections close after the answer.
void request_stop(ShareServer& server);

}  // namespace velk::lan_share
