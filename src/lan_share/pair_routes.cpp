// Pairing: the page, the request that spends the QR code's token, and the status poll.
#include <algorithm>
#include <cctype>

#include "files/file_rules.h"
#include "lan_share/routes.h"

namespace velk::lan_share {

extern const std::string_view kPairPage;

namespace {

constexpr auto kRateWindowSeconds = 59;
constexpr size_t kAttemptsPerWindow = 5;
constexpr size_t kNameChars = 60;
// Both lifetimes are counted from the moment the request was created, not from the decision.
constexpr auto kUndecidedLife = std::chrono::seconds(120);
constexpr auto kDecidedLife = std::chrono::seconds(300);

std::string_view trim_space(std::string_view text) {
  // isspace is undefined for negative values, so the parameter is an unsigned char.
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The first `count` characters of UTF-8 text.
std::string take_chars(std::string_view text, size_t count) {
  size_t end = 0, chars = 0;
  while (end < text.size() && chars < count) {
    // Takes one byte and then its continuation bytes, so the cut never splits a character. With a
    // count of 1, a text of two three-byte characters ends at byte 3.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return std::string(text.substr(0, end));
}

// Admits the attempt (and records it) unless the peer made five within the last minute.
bool admit_attempt(LanShareContext& context, const std::string& peer) {
  const auto now = context.env.monotonic_now();
  // Pruning, counting and recording happen under one lock, so parallel requests from a peer cannot
  // slip past the limit together.
  std::lock_guard lock(context.attempts_mutex);
  auto& attempts = context.pair_attempts[peer];
  // Whole seconds are compared: an attempt 59.9 s old counts as 59 and stays, one 60 s old is
  // dropped.
  std::erase_if(attempts, [now](Clock::time_point at) {
    return now >= at && std::chrono::duration_cast<std::chrono::seconds>(now - at).count() >
                            kRateWindowSeconds;
  });
  // A refused attempt is not recorded, so retrying does not prolong the wait.
  if (attempts.size() >= kAttemptsPerWindow) return false;
  attempts.push_back(now);
  return true;
}

void post_pair(LanShareContext& context, const Request& request, Response& response,
               const ContentReader& reader) {
  // Comes before the attempt is counted, so requests made while the host is locked do not use up
  // the peer's limit.
  if (auto locked = host_lock_refusal(context)) return send_refusal(request, response, *locked);
  // Counted before the body is read: a peer over its limit costs no more than its head.
  if (!admit_attempt(context, request.remote_addr))
    return send_refusal(request, response, 429, "尝试过于频繁，请稍后再试");
  auto body = read_json_body(request, response, reader);
  if (!body) return;
  auto token = body_string(request, response, *body, "token");
  if (!token) return;
  {
    // The check and the reset share one lock, so of two requests with the same token only one gets
    // through.
    std::lock_guard lock(context.pairing_mutex);
    if (!context.pairing || context.env.monotonic_now() >= context.pairing->expires)
      return send_refusal(request, response, 410, "二维码已过期，请在主机上重新生成");
    // A wrong token leaves the pairing in place, and the right one can still be used until it
    // expires.
    if (!hashes_equal(token_hash(*token), context.pairing->hash))
      return send_refusal(request, response, 403, "配对码无效");
    context.pairing.reset();
  }
  // Emitted after the block above, so pairing_mutex is not held during the call.
  context.emit("velk:lan-share-pairing", nullptr);

  std::string name;
  if (auto given = body->find("name"); given != body->end() && given->is_string())
    name = take_chars(trim_space(given->get_ref<const std::string&>()), kNameChars);
  // With no usable name in the body, the label comes from the User-Agent; a header that fails
  // is_header_text is treated as empty.
  if (name.empty()) {
    std::string agent = request.get_header_value("User-Agent");
    name = user_agent_label(is_header_text(agent) ? agent : std::string());
  }
  auto request_id = random_token(context.env.random);
  if (!request_id) return send_refusal(request, response, 500, request_id.error());
  {
    // Stored before the event goes out, so a decision made in answer to it finds the request. The
    // empty decision is what pair_status reports as pending.
    std::lock_guard lock(context.pending_mutex);
    context.pending_pairs[*request_id] =
        PendingPair{name, request.remote_addr, context.env.monotonic_now(), std::nullopt};
  }
  context.emit("velk:lan-share-pair",
               ordered_json{{"requestId", *request_id}, {"name", name}, {"ip", request.remote_addr}});
  send_json(response, ordered_json{{"requestId", *request_id}});
}

void pair_status(LanShareContext& context, const Request& request, Response& response) {
  if (!request.has_param("id"))
    return send_rejection(request, response, 400,
                          "Failed to deserialize query string: missing field `id`");
  const std::string id = request.get_param_value("id");
  const auto now = context.env.monotonic_now();
  std::lock_guard lock(context.pending_mutex);
  // Old entries go before the lookup, so a request past its life answers "expired", just like an
  // unknown id.
  std::erase_if(context.pending_pairs, [now](const auto& entry) {
    const PendingPair& pair = entry.second;
    // `now` was read before the lock was taken, so an entry may be newer than it; such an entry is
    // kept.
    if (now < pair.created) return false;
    // At 150 s an undecided request is gone, while a decided one can still be collected until 300
    // s.
    return now - pair.created >= (pair.decision ? kDecidedLife : kUndecidedLife);
  });
  auto it = context.pending_pairs.find(id);
  if (it == context.pending_pairs.end())
    return send_json(response, ordered_json{{"status", "expired"}});
  if (!it->second.decision) return send_json(response, ordered_json{{"status", "pending"}});
  const PairDecision& decision = *it->second.decision;
  // device_cookie looks for this same name. HttpOnly hides the cookie from page scripts, and
  // 2592000 seconds are 30 days. The entry is not erased, so a repeated poll gets the same answer
  // while it lives.
  response.set_header("Set-Cookie", "velk_lan=" + decision.device_token +
                                        "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
  send_json(response, ordered_json{{"permission", decision.permission},
                                   {"redirect", "/"},
                                   {"status", "approved"}});
}

}  // namespace

void install_pair_routes(httplib::Server& server, ContextPtr context) {
  server.Get(std::string(kPairPath), [](const Request&, Response& response) {
    response.set_content(std::string(kPairPage), "text/html; charset=utf-8");
  });
  // The content reader form hands over the request before its body is read, which is what lets
  // post_pair refuse early.
  server.Post("/api/pair",
              [context](const Request& request, Response& response, const ContentReader& reader) {
                post_pair(*context, request, response, reader);
              });
  server.Get("/api/pair/status", [context](const Request& request, Response& response) {
    pair_status(*context, request, response);
  });
}

}  // namespace velk::lan_share
