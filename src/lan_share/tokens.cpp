/*
 * Makes random tokens, hashes them and compares the hashes, with libsodium doing the encoding and
 * the digest. A token and its hash share one text form because both pass through base64url. A
 * failing random source ends in an error, not in a weaker token.
 */
#include "lan_share/tokens.h"

#include <sodium.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "files/file_rules.h"

namespace velk::lan_share {

common::Result<void> system_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(files::os_error_text(errno));
    }
    // getrandom may return fewer bytes than asked for, so the loop goes on from where it stopped.
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string base64url(std::span<const uint8_t> bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  // The encoded length counts a closing NUL: 32 bytes give 44, cut here to 43.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

common::Result<std::string> random_token(const RandomSource& random) {
  uint8_t bytes[32];
  if (auto ok = random(bytes); !ok) return std::unexpected(ok.error());
  std::string token = base64url(bytes);
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

std::string token_hash(std::string_view token) {
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const uint8_t*>(token.data()), token.size());
  return base64url(digest);
}

bool hashes_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velk::lan_share
