#include "files/text_decoding.h"

#include <memory>
#include <string_view>

#include <unicode/ucnv.h>

namespace velk::files {

namespace {

// Converts with ICU; malformed input becomes U+FFFD (ICU's default substitution callback).
std::string convert_to_utf8(const char* from, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> source(ucnv_open(from, &status),
                                                            &ucnv_close);
  if (U_FAILURE(status)) return {};
  std::unique_ptr<UConverter, decltype(&ucnv_close)> target(ucnv_open("UTF-8", &status),
                                                            &ucnv_close);
  if (U_FAILURE(status)) return {};
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                      &status);
  // Substitute with U+FFFD rather than the converter's own substitution byte.
  static const UChar kReplacement[] = {0xFFFD};
  ucnv_setSubstString(target.get(), kReplacement, 1, &status);
  status = U_ZERO_ERROR;

  std::string out(bytes.size() * 3 + 16, '\0');
  const char* in = reinterpret_cast<const char*>(bytes.data());
  int32_t written = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), in,
                                 static_cast<int32_t>(bytes.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(written) + 1, '\0');
    status = U_ZERO_ERROR;
    written = ucnv_convert("UTF-8", from, out.data(), static_cast<int32_t>(out.size()), in,
                           static_cast<int32_t>(bytes.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace

bool is_valid_utf8(std::span<const uint8_t> s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

namespace {

// How much of a decoded text does not belong in a note.
struct Tally {
  size_t chars = 0;
  size_t bad = 0;  // U+FFFD (when counted) and control characters
  bool nul = false;
};

// Control characters a text file does not hold; tab, line and page breaks and escape (colour
// codes in saved terminal output) are ordinary.
bool is_stray_control(uint8_t c) {
  return c < 0x20 ? c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B
                  : c == 0x7F;
}

// `text` is well-formed UTF-8.
Tally tally(std::string_view text, bool count_replacements) {
  Tally t;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if ((c & 0xC0) == 0x80) continue;
    ++t.chars;
    if (c == 0) {
      t.nul = true;
    } else if (is_stray_control(c)) {
      ++t.bad;
    } else if (count_replacements && c == 0xEF && text.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      ++t.bad;
    }
  }
  return t;
}

// One stray character is always forgiven (a note with a single broken byte stays a note);
// beyond that, at most one character in fifty.
bool is_clean(const Tally& t) {
  return !t.nul && (t.bad <= 1 || t.bad * 50 <= t.chars);
}

std::string as_string(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

DecodedText finish(std::string text, std::string encoding, bool had_bom, bool count_replacements) {
  bool binary = !is_clean(tally(text, count_replacements));
  return {std::move(text), std::move(encoding), had_bom, binary};
}

}  // namespace

DecodedText decode_text_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    auto rest = bytes.subspan(3);
    if (is_valid_utf8(rest)) return finish(as_string(rest), "utf-8", true, false);
    return finish(convert_to_utf8("UTF-8", rest), "utf-8", true, true);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    return finish(convert_to_utf8("UTF-16LE", bytes.subspan(2)), "utf-16le", true, true);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
    return finish(convert_to_utf8("UTF-16BE", bytes.subspan(2)), "utf-16be", true, true);
  // A U+FEFF or U+FFFD written by an earlier program is ordinary text in a valid UTF-8 file.
  if (is_valid_utf8(bytes)) return finish(as_string(bytes), "utf-8", false, false);
  // Not UTF-8: GBK (the WHATWG "gbk" decoder is GB18030's; ICU's gb18030 table decodes every
  // GBK pair). Not text only when UTF-8 with a few broken sequences does not read cleanly
  // either: a UTF-8 note with one stray byte stays a note.
  std::string gbk = convert_to_utf8("GB18030", bytes);
  bool binary = !is_clean(tally(gbk, true)) &&
                !is_clean(tally(convert_to_utf8("UTF-8", bytes), true));
  return {std::move(gbk), "gbk", false, binary};
}

}  // namespace velk::files
