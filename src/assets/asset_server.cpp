/*
 * Resolves a request URL to a file of the asset table and answers with its bytes, content type and
 * policy flag. The URL is reduced to a table path, which is tried under several keys until one
 * decodes; the type then follows from the key that matched and the file's leading bytes. Bodies
 * are shared with the table's cache rather than copied. Separately, a page can be decoded ahead of
 * its first request together with the assets its HTML names, which goes through that same cache.
 */
#include "assets/asset_server.h"

#include <array>
#include <cstring>
#include <utility>

namespace velk::assets {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    // The lead byte gives the length; a stray continuation byte such as 0x80 fits no pattern and
    // gets 0, which counts as invalid.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0     ? 4
                                                   : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<uint8_t>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. The bytes C0 AF decode to
    // 0x2F, below 0x80, so this overlong form is refused; surrogates and values above 0x10FFFF are
    // refused too.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && len > 1)
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Skipping a single byte lets a valid character right after a broken lead byte still be
      // read.
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

struct Signature {
  size_t offset;
  // Patterns containing a zero byte need an explicit length, because construction from a plain
  // literal would stop at the first NUL.
  std::string_view magic;
  const char* type;
};

// File signatures of binary formats; text formats are typed by extension.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Signature{0, "\xFF\xD8\xFF", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{8, "WEBP", "image/webp"},
    Signature{0, "BM", "image/bmp"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0, "PK\x03\x04", "application/zip"},
    Signature{0, "\x1F\x8B", "application/gzip"},
    Signature{0, std::string_view("\x00" "asm", 4), "application/wasm"},
    Signature{4, "ftyp", "video/mp4"},
};

const char* sniff(std::span<const uint8_t> bytes) {
  for (const auto& sig : kSignatures) {
    // Files shorter than the pattern's end are passed over, which keeps memcmp within the bytes.
    if (bytes.size() < sig.offset + sig.magic.size()) continue;
    if (std::memcmp(bytes.data() + sig.offset, sig.magic.data(), sig.magic.size()) == 0)
      return sig.type;
  }
  return nullptr;
}

struct ExtensionType {
  std::string_view extension;
  const char* type;
};

constexpr std::array kExtensionTypes = {
    ExtensionType{"css", "text/css"},          ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},         ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},          ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"}, ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},         ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},   ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};

// Only the last path segment is searched for a dot: "/v1.2/readme" has no extension and becomes
// application/octet-stream, while an extension outside the table gives text/html. Matching is
// case-sensitive.
std::string type_by_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string_view ext = name.substr(dot + 1);
  for (const auto& row : kExtensionTypes)
    if (row.extension == ext) return row.type;
  return "text/html";
}

}  // namespace

// All escapes are turned into raw bytes before UTF-8 is checked, since one character may span
// several: "%E4%BD%A0" is three bytes but a single character.
std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%41" gives 4 * 16 + 1 = 65, "A", while a final "%4" is copied as
    // written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  return utf8_lossy(raw);
}

std::string request_path(std::string_view url) {
  // Cutting before decoding lets an escaped "%3F" remain part of a file name.
  auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string prefix = std::string(kAssetScheme) + "://" + std::string(kAssetHost);
  std::string_view path;
  if (url.substr(0, prefix.size()) == prefix &&
      (url.size() == prefix.size() || url[prefix.size()] == '/' || url[prefix.size()] == ':')) {
    path = url.substr(prefix.size());
    if (!path.empty() && path[0] == ':') {  // an explicit port belongs to the host
      auto slash = path.find('/');
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
  }
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  if (decoded[0] == '/') decoded.erase(0, 1);
  return decoded;
}

std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes) {
  // The .svg extension outranks the bytes; for other files a recognised signature outranks the
  // extension.
  if (ends_with(path, ".svg")) return "image/svg+xml";
  if (const char* sniffed = sniff(bytes)) return sniffed;
  return type_by_extension(path);
}

std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view url) {
  return serve_asset_path(table, request_path(url));
}

std::optional<AssetResponse> serve_asset_path(const AssetTable& table, std::string_view table_path) {
  while (table_path.starts_with('/')) table_path.remove_prefix(1);
  const std::string path = table_path.empty() ? std::string("index.html") : std::string(table_path);
  // For "capture" the second key is "/capture.html". Because "/index.html" closes the list,
  // nothing is returned only when that page itself is absent or does not decode.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& key : candidates) {
    auto bytes = table.decoded(key);
    if (!bytes) continue;
    AssetResponse response;
    // Typed by the file actually served: "/capture" is capture.html, an unknown in-app
    // address is index.html, and both must render as pages.
    response.content_type = content_type_for(key, *bytes);
    response.carries_policy = ends_with(key, ".html");
    response.key = key;
    // The move empties `bytes`, so the content type has to be computed first.
    response.body = std::move(bytes);
    return response;
  }
  return std::nullopt;
}

std::vector<std::string> warm_page_assets(const AssetTable& table, std::string_view page_key) {
  std::vector<std::string> warmed;
  auto page = table.decoded(page_key);
  if (!page) return warmed;
  warmed.emplace_back(page_key);
  std::string_view html(reinterpret_cast<const char*>(page->data()), page->size());
  // Keeps the trailing slash: "/index.html" gives "/", and a key without a slash gives an empty
  // folder because npos + 1 wraps to 0.
  std::string folder(page_key.substr(0, page_key.rfind('/') + 1));
  constexpr std::string_view kPrefix = "\"./assets/";
  for (size_t at = html.find(kPrefix); at != std::string_view::npos; at = html.find(kPrefix, at + 1)) {
    size_t start = at + 3;  // past the quote and "./"
    size_t end = html.find('"', start);
    // Without a closing quote here, no later reference can be complete either.
    if (end == std::string_view::npos) break;
    std::string key = folder + std::string(html.substr(start, end - start));
    // The call is made for its effect on the cache; names the table cannot decode are left out of
    // the answer.
    if (table.decoded(key)) warmed.push_back(std::move(key));
  }
  return warmed;
}

}  // namespace velk::assets
