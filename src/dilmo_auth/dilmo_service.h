// The account sign-in: exchanging an authorisation code for a stored sign-in, the sign-in
// status (refreshing an expired access token on the way), the refresh itself and signing out.
// Every failure is one sentence for the user; signed-out states are statuses.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "dilmo_auth/auth_file.h"
#include "dilmo_auth/auth_record.h"

namespace velk::dilmo_auth {

inline constexpr char kTokenPath[] = "/api/v1/oauth/token";
inline constexpr char kUserInfoPath[] = "/api/v1/oauth/userinfo";
inline constexpr char kRedirectUri[] = "velk://auth";
inline constexpr long kRequestTimeoutMs = 20000;

// What the sign-in works with; the program's comes from default_env(), tests build their own.
struct ServiceEnv {
  std::string api_origin;
  std::string client_id;
  // The root certificates the requests trust (PEM), or why they cannot be had.
  std::function<std::expected<std::string, std::string>()> trusted_roots;
  long timeout_ms = kRequestTimeoutMs;
  std::function<int64_t()> now;  // whole seconds since 1970
  DataDirFinder local_data_dir;
  DataDirFinder app_data_dir;
};

// The build settings, the built-in roots and the per-user data folder. A test build reads
// VELK_TEST_DILMO_ORIGIN (another API origin) and VELK_TEST_DILMO_CA (a PEM file trusted
// instead of the built-in roots).
ServiceEnv default_env();

// Whole seconds since 1970 from the wall clock; 0 before that.
int64_t now_unix_secs();

Result<AuthStatus> oauth_exchange(const ServiceEnv& env, const std::string& code, const std::string& verifier);
Result<AuthStatus> auth_status(const ServiceEnv& env);
Result<AuthStatus> auth_refresh(const ServiceEnv& env);
Result<void> logout(const ServiceEnv& env);

}  // namespace velk::dilmo_auth
