#include "files/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velk::files::decode_text_bytes;

namespace {
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

TEST(TextDecoding, ChoosesTheEncoding) {
  struct Case {
    std::vector<uint8_t> input;
    std::string text;
    std::string encoding;
    bool bom;
  };
  const Case cases[] = {
      {bytes_of("plain"), "plain", "utf-8", false},
      {bytes_of("\xEF\xBB\xBFhi \xE4\xBD\xA0"), "hi \xE4\xBD\xA0", "utf-8", true},
      {{0xFF, 0xFE, 'a', 0, 0x60, 0x4F}, "a\xE4\xBD\xA0", "utf-16le", true},
      {{0xFE, 0xFF, 0, 'a', 0x4F, 0x60}, "a\xE4\xBD\xA0", "utf-16be", true},
      // "中文" in GBK is D6 D0 CE C4.
      {{0xD6, 0xD0, 0xCE, 0xC4}, "\xE4\xB8\xAD\xE6\x96\x87", "gbk", false},
      {{}, "", "utf-8", false},
  };
  for (const auto& c : cases) {
    auto decoded = decode_text_bytes(c.input);
    EXPECT_EQ(decoded.text, c.text) << c.encoding;
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.had_bom, c.bom);
  }
}

TEST(TextDecoding, InvalidUtf8FallsBackToGbkWithReplacement) {
  // A lone 0x80 is neither UTF-8 nor a GBK lead byte: it becomes U+FFFD, the rest survives.
  auto decoded = decode_text_bytes(bytes_of("a\x80" "b"));
  EXPECT_EQ(decoded.encoding, "gbk");
  EXPECT_EQ(decoded.text.front(), 'a');
  EXPECT_EQ(decoded.text.back(), 'b');
  EXPECT_NE(decoded.text.find("\xEF\xBF\xBD"), std::string::npos);
  // Overlong and surrogate encodings are not valid UTF-8.
  EXPECT_FALSE(velk::files::is_valid_utf8(bytes_of("\xC0\xAF")));
  EXPECT_FALSE(velk::files::is_valid_utf8(bytes_of("\xED\xA0\x80")));
  EXPECT_TRUE(velk::files::is_valid_utf8(bytes_of("\xF0\x9F\x98\x80")));
}
