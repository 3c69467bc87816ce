/*
 * Reads minisign public keys and signature files and verifies them with libsodium.
 * verify_minisign() parses the signature file and hands it to check_minisign(), which compares key
 * ids, then checks the signature over the data and last the global signature over the trusted
 * comment. The comment is returned only after all of these pass. MinisignTerms supplies nothing
 * but wording for the error messages.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace velk::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end is part of the prefix: what follows it is the signed comment, byte for
// byte.
constexpr std::string_view kTrusted = "trusted comment: ";

// Newlines are not removed, so text of several lines keeps its line structure.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The views point into `text` and are valid only as long as it is. Empty lines are kept, so
// positions stay fixed, but a final newline adds none: "a\nb\n" gives two lines.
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
  // sodium_init() returns 1 when the library was already set up, so only a negative result is a
  // failure. The static runs it once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  if (!init_sodium()) return std::unexpected("crypto library unavailable");
  text = trim(text);
  // An upper bound for the decoded size: the 56 characters of a public key get 45 bytes, of which
  // 42 are used and kept by the resize below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected("invalid base64");
  out.resize(length);
  return out;
}

// Takes the first line that is neither blank nor an untrusted comment as the key and ignores what
// follows it, so both a bare Base64 line and a whole key file work.
std::expected<MinisignKey, std::string> parse_public_key(std::string_view text, const MinisignTerms& terms) {
  const std::string subject(terms.subject);
  std::string_view encoded;
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    encoded = line;
    break;
  }
  if (encoded.empty()) return std::unexpected("no " + subject + " verification key is configured");
  auto blob = decode_base64(encoded);
  // The layout is 2 bytes of algorithm, 8 of key id and 32 of key, 42 together; the copies below
  // rely on this length.
  if (!blob || blob->size() != 42 || blob->compare(0, 2, "Ed") != 0)
    return std::unexpected("the " + subject + " verification key is malformed");
  MinisignKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.public_key.data(), blob->data() + 10, 32);
  if (std::ranges::all_of(key.public_key, [](uint8_t b) { return b == 0; }))
    return std::unexpected("the " + subject + " verification key is a placeholder");
  return key;
}

// Accepts key file text, a bare key line, or a whole key file encoded once more as Base64. The
// last is tried only after the direct reading fails, and if it does not fit either, the direct
// reading's error is returned.
std::expected<MinisignKey, std::string> parse_configured_key(std::string_view text, const MinisignTerms& terms) {
  text = trim(text);
  if (text.empty()) return std::unexpected("no " + std::string(terms.subject) + " verification key is configured");
  if (text.find(kUntrusted) != std::string_view::npos) return parse_public_key(text, terms);
  auto direct = parse_public_key(text, terms);
  if (direct) return direct;
  auto decoded = decode_base64(text);
  if (decoded && decoded->find(kUntrusted) != std::string::npos) return parse_public_key(*decoded, terms);
  return direct;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file,
                                                                       const MinisignTerms& terms) {
  if (!init_sodium()) return std::unexpected("crypto library unavailable");
  const std::string malformed = "the " + std::string(terms.subject) + " signature is malformed";
  auto lines = lines_of(signature_file);
  // Expects four lines in order: untrusted comment, signature, trusted comment, global signature.
  // Further lines are ignored. The size test comes first because the indexing depends on it.
  if (lines.size() < 4 || !trim(lines[0]).starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected(malformed);
  auto blob = decode_base64(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!blob || blob->size() != 74) return std::unexpected(malformed);
  std::string_view algorithm(blob->data(), 2);
  MinisignSignature parsed;
  // "ED" means the signature covers a hash of the data, "Ed" the data itself.
  parsed.prehashed = algorithm == "ED";
  if (!parsed.prehashed && algorithm != "Ed")
    return std::unexpected("the " + std::string(terms.subject) + " signature uses an unknown algorithm");
  std::memcpy(parsed.key_id.data(), blob->data() + 2, 8);
  std::memcpy(parsed.signature.data(), blob->data() + 10, 64);
  // Kept untrimmed because the global signature covers these exact bytes; a lost trailing space
  // would make the check fail.
  parsed.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return std::unexpected(malformed);
  std::memcpy(parsed.global_signature.data(), global->data(), 64);
  return parsed;
}

std::expected<void, std::string> check_minisign(std::span<const uint8_t> data, const MinisignSignature& signature,
                                                const MinisignKey& key, const MinisignTerms& terms) {
  if (!init_sodium()) return std::unexpected("crypto library unavailable");
  const std::string subject(terms.subject);
  // Tells a wrong key apart from changed data. The id proves nothing by itself; the signature
  // checks below do that.
  if (signature.key_id != key.key_id) return std::unexpected("the " + subject + " was signed with another key");
  bool good;
  if (signature.prehashed) {
    // The signer hashed with BLAKE2b at its full 64 bytes, so another digest length would never
    // verify.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.public_key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.public_key.data()) == 0;
  }
  if (!good) return std::unexpected("the " + subject + " signature does not match the " + std::string(terms.data));

  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this signature. The length is given explicitly because the binary part may contain
  // zero bytes.
  std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), 64);
  signed_comment.append(signature.trusted_comment);
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected("the " + subject + " signature's trusted comment was changed");
  return {};
}

std::expected<std::string, std::string> verify_minisign(std::span<const uint8_t> data, std::string_view signature_file,
                                                        const MinisignKey& key, const MinisignTerms& terms) {
  auto signature = parse_minisign_signature(signature_file, terms);
  if (!signature) return std::unexpected(signature.error());
  auto checked = check_minisign(data, *signature, key, terms);
  if (!checked) return std::unexpected(checked.error());
  // Moved out only now, so a caller never gets a comment that failed verification.
  return std::move(signature->trusted_comment);
}

}  // namespace velk::updater
