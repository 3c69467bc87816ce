// The records of the account sign-in and their pure rules: the sign-in file's record and the
// user record (strict readers, writers with a fixed key order), the token endpoint's answer,
// the status answered to the page, the expiry rules and the form encoding of token requests.
// Only the account sign-in module and its tests include this header.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::dilmo_auth {

template <typename T>
using Result = std::expected<T, std::string>;

struct DilmoUser {
  std::string sub;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> ai_token;
  nlohmann::ordered_json ai_quota;  // as the service gave it; null when absent
};

// The sign-in file's record.
struct StoredAuth {
  std::string access_token;
  std::optional<std::string> refresh_token;
  int64_t expires_at = 0;  // whole seconds since 1970
  DilmoUser user;
};

// The token endpoint's answer (both grants).
struct TokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  int64_t expires_in = 0;  // a missing value counts as 0
};

// What the status, exchange and refresh commands answer.
struct AuthStatus {
  bool signed_in = false;
  std::optional<DilmoUser> user;
  std::optional<int64_t> expires_at;
  std::optional<std::string> reason;

  static AuthStatus from(const StoredAuth& auth);
  static AuthStatus signed_out(std::optional<std::string> reason);
};

// Readers: unknown keys are ignored, a key given twice is an error. Their error texts never
// quote the text they read (it holds tokens).
Result<StoredAuth> parse_stored_auth(std::string_view text);
Result<DilmoUser> parse_user(std::string_view text);
Result<TokenResponse> parse_token_response(std::string_view text);

// Compact JSON, keys in their fixed order; the user record's unknown keys are not written.
Result<std::string> serialize_stored_auth(const StoredAuth& auth);
std::string serialize_status(const AuthStatus& status);

// The `exp` member of a JWT's payload: its second "."-separated segment, base64url without
// padding, a JSON object whose `exp` is an integer within a signed 64-bit number.
std::optional<int64_t> jwt_expiry(std::string_view token);

// When a freshly exchanged access token ends: now + expires_in when that is 1 or more, else
// the token's own `exp` (kept even when it lies in the past), else an hour from now.
int64_t exchange_expiry(const TokenResponse& answer, int64_t now);
// When a refreshed access token ends: now + expires_in, at least a minute.
int64_t refresh_expiry(const TokenResponse& answer, int64_t now);
// A sign-in is valid while now is strictly before its end.
inline bool is_expired(int64_t expires_at, int64_t now) { return now >= expires_at; }

// Five lower-case letters, "_", 32 lower-case hexadecimal digits.
bool is_valid_client_id(std::string_view id);

using FormPairs = std::vector<std::pair<std::string, std::string>>;
// application/x-www-form-urlencoded, pairs in the given order, each name and value escaped by
// libcurl (everything but letters, digits and "-._~").
std::string encode_form(const FormPairs& pairs);

}  // namespace velk::dilmo_auth
