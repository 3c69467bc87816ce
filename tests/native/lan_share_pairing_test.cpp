// Pairing a browser: the token of the QR code, the request, the host's decision, the cookie.
#include "lan_share_support.h"

namespace velk::lan_share::testing {
namespace {

// Plays the phone's side of pairing over HTTP, while the tests call state directly for the host's
// side.
class PairingTest : public ShareTest {
 protected:
  Reply post_pair(const std::string& token, std::vector<std::pair<std::string, std::string>> extra = {},
                  const std::string& name = "") {
    json body{{"token", token}};
    // An empty name leaves the field out altogether, which is a different request from one with a
    // blank name.
    if (!name.empty()) body["name"] = name;
    return call("POST", "/api/pair", "", body.dump(), std::move(extra));
  }
  json poll(const std::string& id) { return call("GET", "/api/pair/status?id=" + id).data(); }
};

TEST_F(PairingTest, ApprovalSetsTheCookieAndRecordsTheDevice) {
  start_on(20);
  EXPECT_EQ(call("GET", "/pair").header("content-type"), "text/html; charset=utf-8");
  const std::string url = state->status()["url"];
  Reply posted = post_pair(pairing_token(), {{"User-Agent", "Mozilla/5.0 (iPhone) Safari/604.1"}});
  ASSERT_EQ(posted.status, 200) << posted.body;
  const std::string id = posted.data()["requestId"];
  EXPECT_EQ(id.size(), 43u);
  EXPECT_EQ(payloads("velk:lan-share-pairing"), std::vector<std::string>{"null"});
  EXPECT_EQ(payloads("velk:lan-share-pair"),
            std::vector<std::string>{R"({"requestId":")" + id + R"(","name":"iPhone · Safari","ip":"127.0.0.1"})"});
  // The QR code is spent: the next status shows a new one, and the old token is refused.
  EXPECT_NE(state->status()["url"], url);
  EXPECT_EQ(poll(id), json::parse(R"({"status":"pending"})"));

  ASSERT_TRUE(state->pair_decision(id, true, "write").has_value());
  Reply approved = call("GET", "/api/pair/status?id=" + id);
  EXPECT_EQ(approved.body, R"({"permission":"write","redirect":"/","status":"approved"})");
  const std::string cookie = approved.header("set-cookie");
  EXPECT_TRUE(cookie.ends_with("; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000")) << cookie;
  // "velk_lan=" is nine characters long, so the value starts at 9 and runs up to the first
  // semicolon.
  const std::string token = cookie.substr(9, cookie.find(';') - 9);
  // Later polls within 300 s hand out the same cookie; then the request is gone.
  advance(std::chrono::seconds(299));
  EXPECT_EQ(call("GET", "/api/pair/status?id=" + id).header("set-cookie"), cookie);
  // The limit itself is already too late: 299 s still gets the cookie, 299 + 1 = 300 s does not.
  advance(std::chrono::seconds(1));
  EXPECT_EQ(poll(id)["status"], "expired");

  json status = json::parse(state->status().dump());
  ASSERT_EQ(status["devices"].size(), 1u);
  EXPECT_EQ(status["devices"][0]["name"], "iPhone · Safari");
  EXPECT_EQ(status["devices"][0]["permission"], "write");
  EXPECT_FALSE(status["readOnly"]);
  EXPECT_EQ(payloads("velk:lan-share-devices").size(), 1u);
  // Only the token's hash is kept, in memory and in the store.
  const std::string store = read_file(data / "lan-share-devices.json");
  EXPECT_EQ(store.find(token), std::string::npos);
  EXPECT_NE(store.find(token_hash(token)), std::string::npos);
  Reply session = call("GET", "/api/session", token);
  EXPECT_EQ(session.status, 200);
  EXPECT_EQ(session.data()["permission"], "write");
}

TEST_F(PairingTest, TokenRefusalsAndNames) {
  start_on(21);
  EXPECT_EQ(post_pair("wrong").data()["error"], "配对码无效");
  EXPECT_EQ(post_pair("wrong").status, 403);
  // Names: trimmed, cut to 60 characters; blank falls back to the browser's label.
  std::string id = post_pair(pairing_token(), {}, "  " + std::string(80, 'n') + "  ").data()["requestId"];
  // The quotes on both sides make the search exact: a name of 61 letters would not match.
  EXPECT_NE(payloads("velk:lan-share-pair").back().find("\"" + std::string(60, 'n') + "\""),
            std::string::npos);
  // post_pair does send this name, because it is not empty; trimming then leaves nothing. With no
  // User-Agent given, both halves of the label are the general word.
  id = post_pair(pairing_token(), {}, "   ").data()["requestId"];
  EXPECT_NE(payloads("velk:lan-share-pair").back().find("浏览器 · 浏览器"), std::string::npos);
  // An expired QR code.
  pairing_token();
  advance(std::chrono::seconds(600));
  Reply expired = raw(request_text("POST", "/api/pair",
                                   {{"Host", host()}, {"Content-Type", "application/json"}},
                                   json{{"token", "x"}}.dump()));
  // The token "x" is wrong as well, yet the answer is 410 and not 403, so expiry is decided before
  // the token is compared.
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(expired.data()["error"], "二维码已过期，请在主机上重新生成");
  // Bodies the server itself rejects: plain text, not the error form.
  Reply no_token = call("POST", "/api/pair", "", R"({"name":"x"})");
  EXPECT_EQ(no_token.status / 100, 4);
  EXPECT_FALSE(no_token.header("content-type").starts_with("application/json"));
  EXPECT_EQ(call("POST", "/api/pair", "", "{not json").status, 400);
  // A repeated field is refused, not settled by taking the first or the last value.
  EXPECT_EQ(call("POST", "/api/pair", "", R"({"token":"a","token":"b"})").status, 400);
}

TEST_F(PairingTest, RateLimitPerAddress) {
  start_on(22);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post_pair("wrong").status, 403) << i;
  // The token is good this time, so the refusal rests on the number of attempts alone.
  Reply sixth = post_pair(pairing_token());
  EXPECT_EQ(sixth.status, 429);
  EXPECT_EQ(sixth.data()["error"], "尝试过于频繁，请稍后再试");
  advance(std::chrono::seconds(59));
  EXPECT_EQ(post_pair("wrong").status, 429);
  // 59 + 1 = 60 s after the five attempts the address may try again; the refusals in between did
  // not start the wait anew.
  advance(std::chrono::seconds(1));
  EXPECT_EQ(post_pair(pairing_token()).status, 200);
}

TEST_F(PairingTest, OneTokenPostedTwiceAtOnce) {
  start_on(23);
  const std::string token = pairing_token();
  // Both threads post the same token, and whichever is served first spends it. The counters are
  // atomic because either thread may write them.
  std::atomic<int> ok{0}, gone{0};
  std::vector<std::thread> posts;
  for (int i = 0; i < 2; ++i) {
    posts.emplace_back([&] {
      int status = post_pair(token).status;
      if (status == 200) ++ok;
      if (status == 410) ++gone;
    });
  }
  for (auto& t : posts) t.join();
  EXPECT_EQ(ok.load(), 1);
  // The loser gets 410 and not 403: a spent code counts as gone, not as wrong.
  EXPECT_EQ(gone.load(), 1);
}

TEST_F(PairingTest, DecisionsPruningAndTheDeviceLimit) {
  start_on(24);
  std::string denied = post_pair(pairing_token()).data()["requestId"];
  EXPECT_TRUE(state->pair_decision(denied, false, "").has_value());
  EXPECT_EQ(poll(denied)["status"], "expired");
  // A denial drops the request, so a later approval finds nothing. Denying an id that was never
  // made still succeeds, as the next line shows.
  EXPECT_EQ(state->pair_decision(denied, true, "write").error(), "配对请求已过期");
  EXPECT_TRUE(state->pair_decision("never-made", false, "").has_value());

  // Undecided: can be approved after 120 s until a poll prunes it.
  std::string late = post_pair(pairing_token()).data()["requestId"];
  advance(std::chrono::seconds(121));
  std::string pruned = post_pair(pairing_token()).data()["requestId"];
  // 121 s have passed and another request has been posted, but no poll has run, so this one can
  // still be approved. "Write" is not exactly "write", and the device falls back to "read".
  EXPECT_TRUE(state->pair_decision(late, true, "Write").has_value());
  EXPECT_EQ(state->status()["devices"][0]["permission"], "read");
  advance(std::chrono::seconds(120));
  // The poll drops the request once 120 s are reached, which is why the approval after it fails.
  EXPECT_EQ(poll(pruned)["status"], "expired");
  EXPECT_EQ(state->pair_decision(pruned, true, "read").error(), "配对请求已过期");

  for (int i = 1; i < 8; ++i) {
    advance(std::chrono::seconds(60));  // stays under the rate limit
    // Gives the phones different times, so that newest first has one possible order.
    unix_ms += 1000;
    pair_device("read", "phone " + std::to_string(i));
  }
  advance(std::chrono::seconds(60));
  std::string ninth = post_pair(pairing_token()).data()["requestId"];
  EXPECT_EQ(state->pair_decision(ninth, true, "read").error(), "最多同时保留 8 台设备");
  // A refusal for lack of room keeps the request, so the same id can be approved below once a
  // device has been revoked.
  EXPECT_EQ(poll(ninth)["status"], "pending");
  json devices = json::parse(state->status().dump())["devices"];
  ASSERT_EQ(devices.size(), 8u);
  EXPECT_EQ(devices[0]["name"], "phone 7");  // newest lastSeen first
  state->revoke_device(devices[3]["id"]);
  EXPECT_TRUE(state->pair_decision(ninth, true, "read").has_value());
  EXPECT_EQ(json::parse(state->status().dump())["devices"].size(), 8u);
}

TEST_F(PairingTest, HostCommandsOnDevices) {
  start_on(25);
  std::string cookie = pair_device("read");
  std::string id = state->status()["devices"][0]["id"];
  EXPECT_EQ(state->set_device_permission("nobody", "write").error(), "设备不存在");
  const size_t events = payloads("velk:lan-share-devices").size();
  ASSERT_TRUE(state->set_device_permission(id, "write").has_value());
  EXPECT_EQ(payloads("velk:lan-share-devices").size(), events + 1);
  EXPECT_FALSE(state->status()["readOnly"]);
  // "WRITE" is accepted without an error but sets reading, just as "Write" did in an approval.
  ASSERT_TRUE(state->set_device_permission(id, "WRITE").has_value());
  EXPECT_TRUE(state->status()["readOnly"]);
  state->revoke_device("nobody");  // still saves and tells the windows
  // Three events since the count was taken: two permission changes and this revocation of an
  // unknown device.
  EXPECT_EQ(payloads("velk:lan-share-devices").size(), events + 3);

  // The store carries devices into the next start; a broken store gives none.
  state->stop();
  ASSERT_TRUE(state->start(root.string()).has_value());
  EXPECT_EQ(state->status()["devices"].size(), 1u);
  // A restart may bring another port, and the requests below use this field.
  port = state->status()["port"];
  EXPECT_EQ(call("GET", "/api/session", cookie).status, 200);
  state->stop();
  std::string store = read_file(data / "lan-share-devices.json");
  // Both names take ten characters with their quotes. The record now lacks a field it must have,
  // which empties the store. The text was read before this statement truncates the file, and the
  // temporary stream is closed before the next start.
  std::ofstream(data / "lan-share-devices.json") << store.replace(store.find("\"lastSeen\""), 10, "\"seenLast\"");
  ASSERT_TRUE(state->start(root.string()).has_value());
  EXPECT_EQ(state->status()["devices"].size(), 0u);
  port = state->status()["port"];
  Reply refused = call("GET", "/api/session", cookie);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.data()["error"], "设备已失效，请重新扫码");
  EXPECT_EQ(call("GET", "/api/session").data()["error"], "请重新扫码连接");
}

TEST_F(PairingTest, HostLock) {
  start_on(26);
  std::string cookie = pair_device("write");
  state->set_host_locked(true);
  // The lock stops new pairings even with a good token, while the paired device keeps its session
  // and is told of the lock.
  Reply pair = post_pair(pairing_token());
  EXPECT_EQ(pair.status, 423);
  EXPECT_EQ(pair.data()["error"], "主机已锁定");
  Reply session = call("GET", "/api/session", cookie);
  EXPECT_EQ(session.status, 200);
  EXPECT_TRUE(session.data()["hostLocked"]);
  EXPECT_NE(call("GET", "/lan-client.js", cookie).body.find(R"("hostLocked":true)"), std::string::npos);
  EXPECT_EQ(call("GET", "/pair").status, 200);
}

}  // namespace
}  // namespace velk::lan_share::testing
