/*
 * Obtains, renews, reports and deletes the one sign-in record kept in a file. An exchange trades
 * the code for tokens, fetches the user with the new access token and only then saves. A status
 * call reads the file and turns to the refresh only when the record has expired and holds a
 * refresh token. Both kinds of refresh pass through one process-wide table keyed by file path, so
 * that callers arriving together share a single request.
 */
#include "dilmo_auth/dilmo_service.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "common/paths.h"
#include "dilmo_auth/account_client.h"
#include "files/file_io.h"
#include "dilmo_settings.h"
#include "tls_roots/root_certificates.h"

namespace velk::dilmo_auth {

namespace fs = std::filesystem;

namespace {

constexpr char kCorrupt[] = "登录信息已损坏";
constexpr char kExpired[] = "登录已过期";
constexpr char kRefusedRefresh[] = "登录已过期，请重新登录";

Result<AccountClient> build_client(const ServiceEnv& env) {
  // An environment without a root finder is reported as an error, since calling an empty
  // std::function would throw.
  auto roots = env.trusted_roots ? env.trusted_roots() : std::unexpected(std::string("no trusted root certificates"));
  if (!roots) return std::unexpected("网络初始化失败：" + roots.error());
  auto client = AccountClient::build({env.api_origin, std::move(*roots), env.timeout_ms});
  if (!client) return std::unexpected("网络初始化失败：" + client.error());
  return client;
}

Result<fs::path> locate(const ServiceEnv& env) { return locate_auth_file(env.local_data_dir, env.app_data_dir); }

Result<void> save(const fs::path& file, const StoredAuth& auth) {
  auto text = serialize_stored_auth(auth);
  if (!text) return std::unexpected("保存登录失败：" + text.error());
  auto written = write_auth_file(file, *text);
  if (!written) return std::unexpected("保存登录失败：" + written.error());
  return {};
}

// Refreshes run one at a time per sign-in file: a caller that finds one under way takes its
// result instead of sending the same refresh token again (the service rotates refresh tokens
// and may sign the user out when an old one comes back).
class RefreshFlights {
 public:
  template <typename Run>
  Result<AuthStatus> join_or_run(const fs::path& file, Run run) {
    // The mutex guards only the table and is not held while `run` works, so refreshes of different
    // files do not wait for each other.
    std::unique_lock lock(mutex_);
    if (auto it = flights_.find(file); it != flights_.end()) {
      // The shared future is copied because the running caller erases the table entry before it
      // delivers the result.
      auto flight = it->second;
      // Waiting with the lock held would deadlock: the running caller needs the mutex again before
      // it can set the value.
      lock.unlock();
      return flight.get();
    }
    std::promise<Result<AuthStatus>> promise;
    flights_.emplace(file, promise.get_future().share());
    lock.unlock();
    Result<AuthStatus> result = run();
    lock.lock();
    // Erasing and delivering happen under one lock. A caller that comes later finds no entry and
    // starts its own run, while those already waiting get this result through their copies.
    flights_.erase(file);
    promise.set_value(result);
    return result;
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::shared_future<Result<AuthStatus>>> flights_;
};

RefreshFlights& refresh_flights() {
  // One table for the whole process; separate instances would not see each other's refreshes.
  static RefreshFlights flights;
  return flights;
}

// The refresh. `only_when_expired`: a status call whose sign-in another call refreshed in the
// meantime answers the fresh record without sending a request.
Result<AuthStatus> refresh_now(const ServiceEnv& env, const fs::path& file, bool only_when_expired) {
  // The file is read again inside the flight, as an earlier flight may have replaced the tokens
  // since the caller looked. An unreadable file and a missing one get the same answer here.
  auto bytes = read_auth_file(file);
  if (!bytes || !*bytes) return std::unexpected(std::string("尚未登录"));
  auto stored = parse_stored_auth(**bytes);
  if (!stored) return std::unexpected(std::string(kCorrupt));
  if (only_when_expired && !is_expired(stored->expires_at, env.now())) return AuthStatus::from(*stored);
  if (!stored->refresh_token) return AuthStatus::signed_out(kExpired);

  auto client = build_client(env);
  if (!client) return std::unexpected(client.error());
  auto reply = client->post_form(kTokenPath, {{"grant_type", "refresh_token"},
                                              {"refresh_token", *stored->refresh_token},
                                              {"client_id", env.client_id}});
  if (!reply) return std::unexpected("续期失败：" + reply.error());
  long status = reply->status;
  // These three statuses end the sign-in, so the file is deleted and the answer is a signed-out
  // status. Any other status outside 200 to 299, such as 503, is an error that leaves the file in
  // place, and a later call can try the same refresh token again.
  if (status == 400 || status == 401 || status == 403) {
    (void)delete_auth_file(file);
    return AuthStatus::signed_out(kRefusedRefresh);
  }
  if (status < 200 || status > 299) return std::unexpected("续期失败（HTTP " + std::to_string(status) + "）");
  auto answer = parse_token_response(reply->body);
  if (!answer) return std::unexpected("续期响应不完整：" + answer.error());

  stored->access_token = answer->access_token;
  // An answer without a refresh token keeps the stored one; overwriting it with nothing would make
  // the next expiry end the sign-in. The user record is carried over unchanged too.
  if (answer->refresh_token) stored->refresh_token = answer->refresh_token;
  // With now at 1000, an expires_in of 3600 gives 4600, and a missing one, which counts as 0,
  // gives 1060.
  stored->expires_at = refresh_expiry(*answer, env.now());
  // A failed save fails the whole refresh, even though the service has already issued the new
  // tokens.
  if (auto saved = save(file, *stored); !saved) return std::unexpected(saved.error());
  return AuthStatus::from(*stored);
}

Result<AuthStatus> refresh(const ServiceEnv& env, bool only_when_expired) {
  auto file = locate(env);
  if (!file) return std::unexpected(file.error());
  // Capturing by reference is fine because `run` is called on this thread before join_or_run
  // returns, or not at all.
  return refresh_flights().join_or_run(*file, [&] { return refresh_now(env, *file, only_when_expired); });
}

#ifdef VELK_TEST_HOOKS
std::optional<std::string> test_setting(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to an empty string counts as unset.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}
#endif

}  // namespace

int64_t now_unix_secs() {
  using namespace std::chrono;
  auto seconds = duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which is raised to 0.
  return seconds > 0 ? static_cast<int64_t>(seconds) : 0;
}

ServiceEnv default_env() {
  ServiceEnv env;
  env.api_origin = settings::kApiOrigin;
  env.client_id = settings::kClientId;
  env.trusted_roots = []() -> std::expected<std::string, std::string> {
    return std::string(tls_roots::builtin_root_pem());
  };
  env.now = now_unix_secs;
  env.local_data_dir = [] { return common::app_data_dir(); };
  env.app_data_dir = [] { return common::app_data_dir(); };
#ifdef VELK_TEST_HOOKS
  if (auto origin = test_setting("VELK_TEST_DILMO_ORIGIN")) env.api_origin = *origin;
  if (auto ca = test_setting("VELK_TEST_DILMO_CA")) {
    // The path is held by value because the finder outlives this block; the file is read each time
    // a client is built.
    env.trusted_roots = [path = *ca]() -> std::expected<std::string, std::string> {
      auto pem = files::read_whole_file(path);
      if (!pem) return std::unexpected(path + ": " + pem.error().text());
      return std::move(*pem);
    };
  }
#endif
  return env;
}

Result<AuthStatus> oauth_exchange(const ServiceEnv& env, const std::string& code, const std::string& verifier) {
  auto client = build_client(env);
  if (!client) return std::unexpected(client.error());
  auto reply = client->post_form(kTokenPath, {{"grant_type", "authorization_code"},
                                              {"code", code},
                                              {"client_id", env.client_id},
                                              {"redirect_uri", kRedirectUri},
                                              {"code_verifier", verifier}});
  if (!reply) return std::unexpected("换取登录凭证失败：" + reply.error());
  if (reply->status >= 400 && reply->status <= 599)
    return std::unexpected("登录被拒绝：" + status_error_text(reply->status, client->url(kTokenPath)));
  auto answer = parse_token_response(reply->body);
  if (!answer) return std::unexpected("登录响应不完整：" + answer.error());

  // Nothing has been saved yet, so a failure here or in reading the user leaves any earlier
  // sign-in file as it was.
  auto user_reply = client->get_with_bearer(kUserInfoPath, answer->access_token);
  if (!user_reply) return std::unexpected("获取账号信息失败：" + user_reply.error());
  if (user_reply->status >= 400 && user_reply->status <= 599)
    return std::unexpected("账号信息被拒绝：" + status_error_text(user_reply->status, client->url(kUserInfoPath)));
  auto user = parse_user(user_reply->body);
  if (!user) return std::unexpected("账号信息不完整：" + user.error());

  // With now at 1000, an expires_in of 3600 gives 4600. When it is 0, a token whose own `exp` is
  // 5000 gives 5000, and one without `exp` gives 4600.
  StoredAuth stored{answer->access_token, answer->refresh_token, exchange_expiry(*answer, env.now()),
                    std::move(*user)};
  auto file = locate(env);
  if (!file) return std::unexpected(file.error());
  if (auto saved = save(*file, stored); !saved) return std::unexpected(saved.error());
  return AuthStatus::from(stored);
}

Result<AuthStatus> auth_status(const ServiceEnv& env) {
  auto file = locate(env);
  if (!file) return std::unexpected(file.error());
  auto bytes = read_auth_file(*file);
  if (!bytes) return std::unexpected("读取登录状态失败：" + bytes.error());
  // No file means nobody has signed in, so the status carries no reason, unlike the damaged and
  // expired cases below.
  if (!*bytes) return AuthStatus::signed_out(std::nullopt);
  auto stored = parse_stored_auth(**bytes);
  // A damaged record is a signed-out status here, while the refresh reports the same damage as an
  // error. The file itself stays.
  if (!stored) return AuthStatus::signed_out(kCorrupt);
  // The end second itself counts as expired: a record ending at 1000 is still valid at 999 but not
  // at 1000.
  if (!is_expired(stored->expires_at, env.now())) return AuthStatus::from(*stored);
  if (!stored->refresh_token) return AuthStatus::signed_out(kExpired);
  // Passing true makes the refresh check the expiry again on the record it rereads.
  return refresh(env, true);
}

// Passing false renews the token even when the stored one is still valid.
Result<AuthStatus> auth_refresh(const ServiceEnv& env) { return refresh(env, false); }

// Signing out only deletes the local file; no request goes to the service.
Result<void> logout(const ServiceEnv& env) {
  auto file = locate(env);
  if (!file) return std::unexpected(file.error());
  auto deleted = delete_auth_file(*file);
  if (!deleted) return std::unexpected("退出登录失败：" + deleted.error());
  return {};
}

}  // namespace velk::dilmo_auth
