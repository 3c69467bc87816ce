/*
 * Checks the reading and writing of JSON request bodies. Reading repairs lone surrogate escapes,
 * refuses invalid text with a fixed error prefix, and limits nesting; writing applies the same
 * depth limit and replaces invalid UTF-8. The two helpers build equally deep nesting as text and
 * as a value, so both directions can be tested right at the limit.
 */
#include "common/request_body.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using velk::common::kMaxJsonDepth;
using velk::common::parse_request_body;
using velk::common::to_json_text;

namespace {

// Depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// The innermost empty array is already level one, so it is wrapped depth - 1 times and its text
// equals nested_arrays(depth).
json nested_value(int depth) {
  json value = json::array();
  for (int i = 1; i < depth; ++i) value = json::array({std::move(value)});
  return value;
}

}  // namespace

TEST(RequestBody, DecodesObjectsAndRepairsLoneSurrogates) {
  struct Case {
    std::string body;
    std::string text;  // the decoded "text" member, as UTF-8
  };
  // The raw strings keep the backslashes, so the parser sees the escapes themselves. EF BF BD is
  // U+FFFD. One expected text is split before "A" because A is a hex digit and would otherwise be
  // read as part of the escape.
  const Case cases[] = {
      {R"({"text": "a\ud83d"})", "a\xEF\xBF\xBD"},                       // high half at the end
      {R"({"text": "\ud83d b"})", "\xEF\xBF\xBD b"},                      // high half, then text
      {R"({"text": "\ude00x"})", "\xEF\xBF\xBDx"},                        // low half alone
      {R"({"text": "\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // half, then a pair
      {R"({"text": "\ud83d\u0041"})", "\xEF\xBF\xBD" "A"},                // high half, then a letter
      {R"({"text": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},                // a whole pair stays
      {R"({"text": "\\ud83d"})", "\\ud83d"},                              // an escaped backslash
      {R"({"text": "[[[{\""})", "[[[{\""},                               // brackets inside text
  };
  for (const auto& c : cases) {
    auto body = parse_request_body(c.body);
    ASSERT_TRUE(body.has_value()) << c.body << ": " << body.error();
    EXPECT_EQ((*body)["text"].get<std::string>(), c.text) << c.body;
  }
  // An empty body counts as an object without members, not as an error.
  EXPECT_EQ(parse_request_body("").value(), json::object());
  EXPECT_EQ(parse_request_body(R"({"a": "\ud83d", "b": 1})").value()["b"], 1);
}

TEST(RequestBody, RefusesWhatIsNotJson) {
  // The fifth text has a lone surrogate and no closing quote: repairing the one must not hide the
  // other.
  const char* bodies[] = {"{", "{\"path\": }", "not json", "{\"a\": 1} trailing", "\"\\ud83d",
                          "{\"a\": \"\\x\"}"};
  for (const char* text : bodies) {
    auto body = parse_request_body(text);
    ASSERT_FALSE(body.has_value()) << text;
    EXPECT_TRUE(body.error().starts_with("request body is not valid JSON: ")) << body.error();
    // The JSON library begins its messages with its own tag, which must not reach the caller.
    EXPECT_EQ(body.error().find("[json.exception"), std::string::npos) << body.error();
  }
}

TEST(RequestBody, LimitsNesting) {
  // The limit itself is still allowed; one level more is not.
  EXPECT_TRUE(parse_request_body(nested_arrays(kMaxJsonDepth)).has_value());
  for (int depth : {kMaxJsonDepth + 1, 60000}) {
    std::string text = "{\"event\": \"x\", \"payload\": " + nested_arrays(depth) + "}";
    auto body = parse_request_body(text);
    ASSERT_FALSE(body.has_value()) << depth;
    EXPECT_EQ(body.error(), "request body is not valid JSON: nesting deeper than " +
                                std::to_string(kMaxJsonDepth) + " levels");
  }
  // Unclosed brackets count too, before the parser sees the text.
  EXPECT_FALSE(parse_request_body(std::string(100000, '[')).has_value());
}

TEST(RequestBody, WritingLimitsNestingAndReplacesBadUtf8) {
  // The writer adds no spaces, so the text can be compared directly.
  EXPECT_EQ(to_json_text(nested_value(kMaxJsonDepth)).value(), nested_arrays(kMaxJsonDepth));
  EXPECT_FALSE(to_json_text(nested_value(kMaxJsonDepth + 1)).has_value());
  EXPECT_EQ(to_json_text(json(std::string("a\xFF"))).value(), "\"a\xEF\xBF\xBD\"");
}
