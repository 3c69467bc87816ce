// Verification of minisign signatures (Ed25519 over the data, or over its BLAKE2b-512
// digest for the "ED" form), with the trusted comment checked by the global signature.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velk::updater {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

// The key from the text of a public-key file ("untrusted comment: …" then the Base64 line),
// or from the Base64 line alone. A missing, malformed or all-zero (placeholder) key is an error.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view text);

// Accepts the key file's text itself or the Base64 of that text.
std::expected<MinisignKey, std::string> parse_configured_key(std::string_view text);

// Verifies `data` against the text of a minisign signature file. Answers the trusted
// comment on success.
std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignKey& key);

// Standard Base64 (with padding); an error for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace velk::updater
