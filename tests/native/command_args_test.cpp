/*
 * Checks how command arguments are read from a JSON body and the exact error texts a caller gets.
 * Accessors return either a value or an error; the optional ones wrap a second optional inside, so
 * a failed read and an absent key stay distinct. The cases cover wrong types, ranges, arrays, a
 * call without a JSON body, and paths holding a NUL.
 */
#include "common/command_args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using velk::common::CommandArgs;

TEST(CommandArgs, DecodingErrorTexts) {
  struct Case {
    const char* body;
    std::string expected;
  };
  // Each JSON type has its own wording, and numbers and booleans also show their value. A body
  // that is an array has no keys, so it reports the same missing key as an empty object.
  const Case cases[] = {
      {R"({})", "invalid args `path` for command `read_text_file`: command read_text_file "
                "missing required key path"},
      {R"({"path": 5})", "invalid args `path` for command `read_text_file`: invalid type: "
                         "integer `5`, expected a string"},
      {R"({"path": true})", "invalid args `path` for command `read_text_file`: invalid type: "
                            "boolean `true`, expected a string"},
      {R"({"path": 1.5})", "invalid args `path` for command `read_text_file`: invalid type: "
                           "floating point `1.5`, expected a string"},
      {R"({"path": null})", "invalid args `path` for command `read_text_file`: invalid type: "
                            "null, expected a string"},
      {R"({"path": []})", "invalid args `path` for command `read_text_file`: invalid type: "
                          "sequence, expected a string"},
      {R"({"path": {}})", "invalid args `path` for command `read_text_file`: invalid type: "
                          "map, expected a string"},
      {R"([1, 2])", "invalid args `path` for command `read_text_file`: command read_text_file "
                    "missing required key path"},
  };
  for (const auto& c : cases) {
    json body = json::parse(c.body);
    CommandArgs args("read_text_file", &body);
    auto path = args.string("path");
    ASSERT_FALSE(path.has_value()) << c.body;
    EXPECT_EQ(path.error(), c.expected) << c.body;
  }
}

TEST(CommandArgs, ExtraKeysAreIgnoredAndNullMeansAbsent) {
  json body = json::parse(R"({"path": "/a", "other": 1, "recursive": null})");
  CommandArgs args("watch_workspace", &body);
  EXPECT_EQ(args.string("path").value(), "/a");
  auto recursive = args.optional_boolean("recursive");
  // The outer check says the read did not fail, the inner one that there is no value. A null and a
  // missing key both end up this way, and the range given for maxDepth does not turn absence into
  // an error.
  ASSERT_TRUE(recursive.has_value());
  EXPECT_FALSE(recursive->has_value());
  EXPECT_FALSE(args.optional_integer("maxDepth", 0, 1000).value().has_value());
}

TEST(CommandArgs, RangesAndArrays) {
  json body = json::parse(R"({"bytes": [0, 255, 256], "ok": [1, 2], "n": -1, "tags": ["a", 3]})");
  CommandArgs args("write_file_bytes", &body);
  // 0 and 255 are the ends of a byte and pass, so the error names 256, the first element out of
  // range.
  EXPECT_EQ(args.byte_array("bytes").error(),
            "invalid args `bytes` for command `write_file_bytes`: invalid value: integer `256`, "
            "expected u8");
  EXPECT_EQ(args.byte_array("ok").value(), (std::vector<uint8_t>{1, 2}));
  EXPECT_NE(args.integer("n", 0, 100).error().find("invalid value: integer `-1`"),
            std::string::npos);
  // The error names the offending element, not the array that holds it.
  EXPECT_NE(args.string_array("tags").error().find("invalid type: integer `3`, expected a string"),
            std::string::npos);
}

TEST(CommandArgs, RawBytePayload) {
  // A null body pointer stands for a call that carried raw bytes, which gets a different text from
  // a JSON body lacking the key.
  CommandArgs args("read_text_file", nullptr);
  EXPECT_EQ(args.string("path").error(),
            "invalid args `path` for command `read_text_file`: command read_text_file expected a "
            "value for key path but the IPC call used a bytes payload");
}

// A NUL character would cut a path short where it reaches the system, so every path accessor
// refuses one, wherever it stands.
TEST(CommandArgs, PathsWithNulAreRefused) {
  // The lengths are passed explicitly because a string built from the bare literal would end at
  // its first NUL. Cut there, `dots` would name /tmp/w/parent and `root` the file system root. The
  // braces of `list` hold two plain strings, so it becomes a JSON array rather than an object.
  json body = {{"tail", std::string("/tmp/w/victim\0junk", 18)},
               {"dots", std::string("/tmp/w/parent/child/..\0x", 24)},
               {"root", std::string("/\0x", 3)},
               {"lead", std::string("\0", 1)},
               {"list", {"/tmp/ok", std::string("note.md\0.txt", 12)}},
               {"fine", "/tmp/w/victim"},
               {"text", std::string("a\0b", 3)}};
  CommandArgs args("remove_path", &body);
  for (const char* key : {"tail", "dots", "root", "lead"}) {
    auto path = args.path(key);
    ASSERT_FALSE(path.has_value()) << key;
    // Only the start and end are compared, since the quoted value between them differs per key.
    EXPECT_TRUE(path.error().starts_with(std::string("invalid args `") + key +
                                         "` for command `remove_path`: invalid value: string "))
        << path.error();
    EXPECT_TRUE(path.error().ends_with("expected a path without NUL characters")) << path.error();
    EXPECT_FALSE(args.optional_path(key).has_value()) << key;
  }
  EXPECT_EQ(args.path("tail").error(),
            "invalid args `tail` for command `remove_path`: invalid value: string "
            "\"/tmp/w/victim\\u0000junk\", expected a path without NUL characters");
  // One bad element refuses the whole list, although /tmp/ok before it is fine.
  EXPECT_FALSE(args.path_array("list").has_value());
  EXPECT_EQ(args.path("fine").value(), "/tmp/w/victim");
  EXPECT_FALSE(args.optional_path("missing").value().has_value());
  // Note text may hold any character.
  EXPECT_EQ(args.string("text").value().size(), 3u);
  // Type errors keep their own text.
  EXPECT_NE(args.path("list").error().find("invalid type: sequence, expected a string"),
            std::string::npos);
}
