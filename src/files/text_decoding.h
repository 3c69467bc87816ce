// Turning the bytes of a note into text the way the whole program reads notes:
// a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE; otherwise valid UTF-8;
// otherwise GBK, with undecodable sequences replaced. Bytes that are not text in any of these
// (NUL characters, or more than a small share of broken sequences and stray control
// characters) are still decoded, and flagged: such a file is shown but never written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velk::files {

struct DecodedText {
  std::string text;      // UTF-8, without the byte-order mark
  std::string encoding;  // "utf-8", "utf-16le", "utf-16be" or "gbk"
  bool had_bom = false;
  bool binary = false;   // not a text file: never to be saved over
};

DecodedText decode_text_bytes(std::span<const uint8_t> bytes);

bool is_valid_utf8(std::span<const uint8_t> bytes);

}  // namespace velk::files
