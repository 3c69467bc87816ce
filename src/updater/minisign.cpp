#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velk::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool init_sodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!init_sodium()) return std::unexpected("crypto library unavailable");
  text = trim(text);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected("invalid base64");
  out.resize(length);
  return out;
}

std::expected<MinisignKey, std::string> parse_public_key(std::string_view text) {
  std::string_view encoded;
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    encoded = line;
    break;
  }
  if (encoded.empty()) return std::unexpected("no update verification key is configured");
  auto blob = decode_base64(encoded);
  if (!blob || blob->size() != 42 || blob->compare(0, 2, "Ed") != 0)
    return std::unexpected("the update verification key is malformed");
  MinisignKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.public_key.data(), blob->data() + 10, 32);
  if (std::ranges::all_of(key.public_key, [](uint8_t b) { return b == 0; }))
    return std::unexpected("the update verification key is a placeholder");
  return key;
}

std::expected<MinisignKey, std::string> parse_configured_key(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::unexpected("no update verification key is configured");
  if (text.find(kUntrusted) != std::string_view::npos) return parse_public_key(text);
  auto direct = parse_public_key(text);
  if (direct) return direct;
  auto decoded = decode_base64(text);
  if (decoded && decoded->find(kUntrusted) != std::string::npos) return parse_public_key(*decoded);
  return direct;
}

std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignKey& key) {
  if (!init_sodium()) return std::unexpected("crypto library unavailable");
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || !trim(lines[0]).starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("the update signature is malformed");
  auto blob = decode_base64(lines[1]);
  if (!blob || blob->size() != 74) return std::unexpected("the update signature is malformed");
  std::string_view algorithm(blob->data(), 2);
  bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return std::unexpected("the update signature uses an unknown algorithm");
  if (std::memcmp(blob->data() + 2, key.key_id.data(), 8) != 0)
    return std::unexpected("the update was signed with another key");
  const auto* signature = reinterpret_cast<const unsigned char*>(blob->data() + 10);

  bool good;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(signature, digest, sizeof digest, key.public_key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature, data.data(), data.size(), key.public_key.data()) == 0;
  }
  if (!good) return std::unexpected("the update signature does not match the package");

  std::string_view comment = lines[2].substr(kTrusted.size());
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected("the update signature is malformed");
  std::string signed_comment(blob->data() + 10, 64);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected("the update signature's trusted comment was changed");
  return std::string(comment);
}

}  // namespace velk::updater
