// Secrets of the LAN share: random tokens, their stored hashes, and comparing them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/command_args.h"

namespace velk::lan_share {

// Fills the span from a secure random source, or fails with the source's error text.
using RandomSource = std::function<common::Result<void>(std::span<uint8_t>)>;

// The operating system's secure source (getrandom).
common::Result<void> system_random(std::span<uint8_t> out);

// 32 random bytes in URL-safe Base64 without padding: 43 characters.
common::Result<std::string> random_token(const RandomSource& random);

// SHA-256 of the token's bytes, encoded like a token (43 characters).
std::string token_hash(std::string_view token);

// Compares two hashes without leaking where they differ.
bool hashes_equal(std::string_view a, std::string_view b);

std::string base64url(std::span<const uint8_t> bytes);

}  // namespace velk::lan_share
