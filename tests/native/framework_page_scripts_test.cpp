/*
 * Covers the text handed to the page and the answers given to its calls. The script tests build
 * literals, events and the bridge itself, then parse them back or compare them word for word,
 * because the page listens for exactly this event type. The answer test passes JSON, bytes, an
 * error and a too deep value through answer() and looks at which method of a recording responder
 * was called.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/request_body.h"
#include "framework/call_answer.h"
#include "framework/page_scripts.h"

using nlohmann::json;

namespace {

// Texts that break a script built by hand: quotes, backslashes, line ends of both kinds,
// "</script>", and bytes that are not UTF-8.
TEST(PageScripts, StringLiteralsAreAsciiJsonOfTheSameText) {
  const std::string texts[] = {"it's \"x\" \\ y", "a\nb\rc", "line\xE2\x80\xA8sep\xE2\x80\xA9",
                               "</script><script>alert(1)</script>", "会议 😀", ""};
  for (const auto& text : texts) {
    std::string literal = velk::framework::js_string(text);
    // The byte is read as unsigned: where char is signed, bytes from 0x80 up would be negative and
    // pass this comparison.
    for (unsigned char c : literal) EXPECT_LT(c, 0x80) << literal;
    EXPECT_EQ(literal.find('\n'), std::string::npos) << literal;
    EXPECT_EQ(json::parse(literal).get<std::string>(), text) << literal;
  }
  // The byte FF cannot occur in UTF-8, so it comes back as U+FFFD, whose UTF-8 form is EF BF BD,
  // instead of making the call fail.
  EXPECT_EQ(json::parse(velk::framework::js_string("a\xFF")).get<std::string>(), "a\xEF\xBF\xBD");
}

// The release page has no global name for the bridge: events and channel messages travel as DOM
// events of the per-process type the bridge listens to, and the page takes the bridge once.
TEST(PageScripts, BridgeHasNoGlobalNameAndListensToItsOwnEventType) {
  const std::string type = "velk-native-0123abcd";
  EXPECT_EQ(velk::framework::event_script(type, "velk:menu", velk::framework::js_string("file.open")),
            "window.dispatchEvent(new CustomEvent(\"velk-native-0123abcd\", { detail: "
            "JSON.stringify({ event: \"velk:menu\", payload: \"file.open\" }) }))");
  EXPECT_EQ(velk::framework::channel_script(type, 7, "[1]"),
            "window.dispatchEvent(new CustomEvent(\"velk-native-0123abcd\", { detail: "
            "JSON.stringify({ channel: 7, payload: [1] }) }))");
  std::string bridge = velk::framework::bridge_script("tok", type);
  EXPECT_EQ(bridge.find("__VELK_IPC__"), std::string::npos);
  EXPECT_EQ(bridge.find("window.velk"), std::string::npos);
  EXPECT_NE(bridge.find("window.addEventListener('velk-native-0123abcd'"), std::string::npos);
  EXPECT_NE(bridge.find("removeEventListener('velk-bridge-request', handOver)"), std::string::npos);
}

// Keeps what it was answered with. A field still empty or zero shows that its method brought
// nothing, which the too deep case relies on.
struct Recorder final : velk::framework::CallResponder {
  std::string resolved, rejected;
  size_t bytes = 0;
  void resolve_json(std::string text) override { resolved = std::move(text); }
  void resolve_bytes(std::vector<uint8_t> b) override { bytes = b.size(); }
  void reject(std::string error) override { rejected = std::move(error); }
};

TEST(CallAnswer, JsonBytesErrorsAndAnswersNestedTooDeep) {
  Recorder ok, bytes, failed, deep;
  velk::framework::answer(ok, json{{"a", "\xFF"}});
  EXPECT_EQ(ok.resolved, "{\"a\":\"\xEF\xBF\xBD\"}");
  velk::framework::answer(bytes, velk::common::CommandValue(velk::common::RawBytes{{1, 2, 3}}));
  EXPECT_EQ(bytes.bytes, 3u);
  velk::framework::answer(failed, std::unexpected(std::string("x: No such file")));
  EXPECT_EQ(failed.rejected, "x: No such file");
  json value = json::array();
  // The value starts as one empty array and gains one level each round, so it ends one level past
  // kMaxJsonDepth, the smallest depth that must be rejected.
  for (int i = 0; i < velk::common::kMaxJsonDepth; ++i) value = json::array({std::move(value)});
  velk::framework::answer(deep, std::move(value));
  EXPECT_TRUE(deep.resolved.empty());
  EXPECT_EQ(deep.rejected, "the answer has nesting deeper than 512 levels");
}

}  // namespace
