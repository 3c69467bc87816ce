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

// A parsed signature file: "Ed" signs the data itself, "ED" its BLAKE2b-512 digest.
struct MinisignSignature {
  bool prehashed = false;
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};  // over `signature` followed by the comment
};

// What the error texts call the signed thing and its data ("update", "package").
struct MinisignTerms {
  std::string_view subject = "update";
  std::string_view data = "package";
};

// The key from the text of a public-key file ("untrusted comment: …" then the Base64 line),
// or from the Base64 line alone. A missing, malformed or all-zero (placeholder) key is an error.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view text, const MinisignTerms& terms = {});

// Accepts the key file's text itself or the Base64 of that text.
std::expected<MinisignKey, std::string> parse_configured_key(std::string_view text, const MinisignTerms& terms = {});

// The text of a minisign signature file: an untrusted comment line, the signature line, the
// trusted comment line and the global signature line.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file,
                                                                       const MinisignTerms& terms = {});

// Checks a parsed signature: the same key id, the signature over the data (or its digest)
// and the global signature over the trusted comment.
std::expected<void, std::string> check_minisign(std::span<const uint8_t> data, const MinisignSignature& signature,
                                                const MinisignKey& key, const MinisignTerms& terms = {});

// Verifies `data` against the text of a minisign signature file. Answers the trusted
// comment on success.
std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignKey& key, const MinisignTerms& terms = {});

// Standard Base64 (with padding); an error for anything else.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace velk::updater
