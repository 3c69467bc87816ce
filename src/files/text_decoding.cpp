#include "files/text_decoding.h"

#include <memory>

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

DecodedText decode_text_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    auto rest = bytes.subspan(3);
    if (is_valid_utf8(rest))
      return {std::string(reinterpret_cast<const char*>(rest.data()), rest.size()), "utf-8",
              true};
    return {convert_to_utf8("UTF-8", rest), "utf-8", true};
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
    return {convert_to_utf8("UTF-16LE", bytes.subspan(2)), "utf-16le", true};
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
    return {convert_to_utf8("UTF-16BE", bytes.subspan(2)), "utf-16be", true};
  if (is_valid_utf8(bytes))
    return {std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "utf-8",
            false};
  // The WHATWG "gbk" decoder is GB18030's; ICU's gb18030 table decodes every GBK byte pair.
  return {convert_to_utf8("GB18030", bytes), "gbk", false};
}

}  // namespace velk::files
