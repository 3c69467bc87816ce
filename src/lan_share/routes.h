// What the route handlers of the share have in common: the error form, the checks every
// route may apply, and reading JSON bodies. Internal to the LAN share.
#pragma once

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lan_share/request_rules.h"
#include "lan_share/share_paths.h"
#include "lan_share/share_state.h"

namespace velk::lan_share {

using Request = httplib::Request;
using Response = httplib::Response;
using ContentReader = httplib::ContentReader;
using ContextPtr = std::shared_ptr<LanShareContext>;

// A refusal of the program: {"error": message}. A request whose body was not read yet gets
// its connection closed, so the unread body is never taken for a next request.
void send_refusal(const Request& request, Response& response, const Refusal& refusal);
inline void send_refusal(const Request& request, Response& response, int status,
                         std::string_view message) {
  send_refusal(request, response, Refusal{status, std::string(message)});
}
// A rejection of the server itself (malformed body or query): plain text.
void send_rejection(const Request& request, Response& response, int status,
                    std::string_view reason);
void send_json(Response& response, const ordered_json& body, int status = 200);

// The host lock rule: 423 while the host is locked.
std::optional<Refusal> host_lock_refusal(const LanShareContext& context);
// The device of the request's cookie (its lastSeen updated), or 401.
Checked<DeviceRecord> authenticate_device(LanShareContext& context, const Request& request);
// The cross-site check: x-velk-request "1" and, when given, our own Origin; else 403.
std::optional<Refusal> check_csrf(const LanShareContext& context, const Request& request);

// Reads the whole body of a content-reader route (bounded by the route's body_limit) and parses
// it as a JSON object; answers the rejection itself and returns nothing on failure.
std::optional<ordered_json> read_json_body(const Request& request, Response& response,
                                           const ContentReader& reader);
// A string member of a body; a missing or mistyped one is rejected.
std::optional<std::string> body_string(const Request& request, Response& response,
                                       const ordered_json& body, const char* key);

void install_pair_routes(httplib::Server& server, ContextPtr context);
void install_file_routes(httplib::Server& server, ContextPtr context);

inline constexpr std::string_view kPairPath = "/pair";

}  // namespace velk::lan_share
