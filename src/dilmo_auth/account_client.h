// The HTTP client of the account service: HTTPS only, no redirects followed, one time-out
// for each whole request, and only the given root certificates trusted (the program's
// built-in set; a test build may name another). Error texts name the URL, never a header
// or a body: those carry codes and tokens.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "dilmo_auth/auth_record.h"

namespace velk::dilmo_auth {

struct ClientConfig {
  std::string origin;       // "https://host[:port]"
  std::string trusted_pem;  // the root certificates to trust, as PEM text
  long timeout_ms = 20000;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

class AccountClient {
 public:
  // Fails with the reason the client cannot be used (for "网络初始化失败：{err}").
  static std::expected<AccountClient, std::string> build(ClientConfig config);

  // POST of an application/x-www-form-urlencoded body; fails with the transport's text.
  std::expected<HttpReply, std::string> post_form(std::string_view path, const FormPairs& pairs) const;
  // GET with "Authorization: Bearer {token}".
  std::expected<HttpReply, std::string> get_with_bearer(std::string_view path, const std::string& token) const;

  std::string url(std::string_view path) const { return config_.origin + std::string(path); }

 private:
  explicit AccountClient(ClientConfig config) : config_(std::move(config)) {}
  ClientConfig config_;
};

// The client's text for an answer of status 400-599:
// "HTTP status client error (401 Unauthorized) for url (https://…/api/v1/oauth/token)".
std::string status_error_text(long status, const std::string& url);

}  // namespace velk::dilmo_auth
