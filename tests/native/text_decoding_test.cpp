/*
 * Feeds byte arrays to decode_text_bytes and checks the UTF-8 text, the encoding name, the byte
 * order mark flag and the binary verdict that come back. The first test fixes how an encoding is
 * chosen, the second what becomes of a byte that fits neither UTF-8 nor GBK, and the third which
 * inputs count as binary. They share one note in two encodings and a seeded byte generator, so
 * each run sees the same data.
 */
#include "files/text_decoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using velk::files::decode_text_bytes;

namespace {
std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// With without_nul set, each 0 becomes 1, so a binary verdict on the result cannot come from a NUL
// byte.
std::vector<uint8_t> random_bytes(size_t n, bool without_nul) {
  std::mt19937 gen(20261217);
  std::vector<uint8_t> out(n);
  for (auto& b : out) {
    b = static_cast<uint8_t>(gen());
    if (without_nul && b == 0) b = 1;
  }
  return out;
}

// A short meeting note, as UTF-8 and as the same text in GBK.
const std::string kNote =
    "# 会议记录\n今天讨论了项目的进度，下一步是整理文档并发给大家。\n- 负责人：张三\n";
const std::string kNoteGbk =
    "\x23\x20\xBB\xE1\xD2\xE9\xBC\xC7\xC2\xBC\x0A\xBD\xF1\xCC\xEC\xCC\xD6\xC2\xDB\xC1\xCB\xCF\xEE"
    "\xC4\xBF\xB5\xC4\xBD\xF8\xB6\xC8\xA3\xAC\xCF\xC2\xD2\xBB\xB2\xBD\xCA\xC7\xD5\xFB\xC0\xED\xCE"
    "\xC4\xB5\xB5\xB2\xA2\xB7\xA2\xB8\xF8\xB4\xF3\xBC\xD2\xA1\xA3\x0A\x2D\x20\xB8\xBA\xD4\xF0\xC8"
    "\xCB\xA3\xBA\xD5\xC5\xC8\xFD\x0A";
}  // namespace

TEST(TextDecoding, ChoosesTheEncoding) {
  struct Case {
    std::vector<uint8_t> input;
    std::string text;
    std::string encoding;
    bool bom;
  };
  // The UTF-16 rows hold one character in both byte orders: 60 4F little-endian and 4F 60
  // big-endian are U+4F60, which is E4 BD A0 in UTF-8. The mark is reported in the flag and left
  // out of the text.
  const Case cases[] = {
      {bytes_of("plain"), "plain", "utf-8", false},
      {bytes_of("\xEF\xBB\xBFhi \xE4\xBD\xA0"), "hi \xE4\xBD\xA0", "utf-8", true},
      {{0xFF, 0xFE, 'a', 0, 0x60, 0x4F}, "a\xE4\xBD\xA0", "utf-16le", true},
      {{0xFE, 0xFF, 0, 'a', 0x4F, 0x60}, "a\xE4\xBD\xA0", "utf-16be", true},
      // "中文" in GBK is D6 D0 CE C4.
      {{0xD6, 0xD0, 0xCE, 0xC4}, "\xE4\xB8\xAD\xE6\x96\x87", "gbk", false},
      {bytes_of(kNoteGbk), kNote, "gbk", false},
      {{}, "", "utf-8", false},
  };
  for (const auto& c : cases) {
    auto decoded = decode_text_bytes(c.input);
    EXPECT_EQ(decoded.text, c.text) << c.encoding;
    EXPECT_EQ(decoded.encoding, c.encoding);
    EXPECT_EQ(decoded.had_bom, c.bom);
    EXPECT_FALSE(decoded.binary) << c.encoding;
  }
}

TEST(TextDecoding, InvalidUtf8FallsBackToGbkWithReplacement) {
  // A lone 0x80 is neither UTF-8 nor a GBK lead byte: it becomes U+FFFD, the rest survives.
  auto decoded = decode_text_bytes(bytes_of("a\x80" "b"));
  EXPECT_EQ(decoded.encoding, "gbk");
  EXPECT_EQ(decoded.text.front(), 'a');
  EXPECT_EQ(decoded.text.back(), 'b');
  EXPECT_NE(decoded.text.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_FALSE(decoded.binary);
  // Overlong and surrogate encodings are not valid UTF-8.
  EXPECT_FALSE(velk::files::is_valid_utf8(bytes_of("\xC0\xAF")));
  EXPECT_FALSE(velk::files::is_valid_utf8(bytes_of("\xED\xA0\x80")));
  EXPECT_TRUE(velk::files::is_valid_utf8(bytes_of("\xF0\x9F\x98\x80")));
}

TEST(TextDecoding, TellsFilesThatAreNotText) {
  std::string utf8_stray = kNote;
  // Offset 15 is the start of the second line: 2 bytes for the hash and space, 12 for four
  // characters, 1 for the line end. The stray byte therefore splits no character.
  utf8_stray.insert(15, 1, '\xFF');
  std::string ascii_stray = "# Plan\nFirst \xC4 step, then the second one.\n";
  // The NUL is a whole 16-bit unit here. Zero bytes alone cannot decide, since the plain UTF-16
  // rows below contain them and still count as text.
  std::vector<uint8_t> utf16_nul = {0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0};
  std::vector<uint8_t> bom_then_noise = {0xEF, 0xBB, 0xBF};
  for (uint8_t b : random_bytes(4096, true)) bom_then_noise.push_back(b);
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    bool binary;
  };
  // The explicit length 14 keeps the NUL row whole: 8 bytes of title line, the NUL, then 5 more.
  // Without it the string would end at the NUL.
  const Case cases[] = {
      {"UTF-8", bytes_of(kNote), false},
      {"UTF-8 with a mark", bytes_of("\xEF\xBB\xBF" + kNote), false},
      {"UTF-16LE with a mark", {0xFF, 0xFE, 'a', 0, '\n', 0, 0x60, 0x4F}, false},
      {"UTF-16BE with a mark", {0xFE, 0xFF, 0, 'a', 0, '\n', 0x4F, 0x60}, false},
      {"GBK", bytes_of(kNoteGbk), false},
      {"UTF-8 with one stray byte", bytes_of(utf8_stray), false},
      {"ASCII with one stray byte", bytes_of(ascii_stray), false},
      {"tabs, page breaks and colour codes", bytes_of("a\tb\f\x1B[31mred\x1B[0m\r\n"), false},
      {"random bytes", random_bytes(200000, false), true},
      {"random bytes without a NUL", random_bytes(200000, true), true},
      {"a mark, then random bytes", bom_then_noise, true},
      {"a NUL byte in UTF-8 text", bytes_of(std::string("# Title\n\0more\n", 14)), true},
      {"a NUL character in UTF-16", utf16_nul, true},
      {"control characters in UTF-8 text", bytes_of("ab\x01\x02\x03\x04\x05\x06\x07\x08"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text_bytes(c.input).binary, c.binary) << c.name;
}
