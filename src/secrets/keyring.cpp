/*
 * Reads, stores and deletes text entries through libsecret's synchronous calls, which block the
 * caller until the keyring replies. The three operations share one schema and the same two
 * attributes, so an entry written by one is found by the others. Library errors are turned into
 * prefixed texts, and their memory is released on the way.
 */
#include "secrets/keyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace velk::secrets {

namespace {

// The attribute list ends at the null name. The schema is static, so the returned pointer stays
// valid for later calls.
const SecretSchema* velk_schema() {
  // Flags none: the schema name is part of every match (no SECRET_SCHEMA_DONT_MATCH_NAME).
  static const SecretSchema schema = {
      kKeyringSchemaName,
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Takes ownership of the error and frees it after the text is built, so callers must not use it
// again. A null error is accepted and gives a general text.
std::string keyring_error(GError* error) {
  std::unique_ptr<GError, ErrorFree> owned(error);
  return std::string("keyring: ") + (error != nullptr ? error->message : "unknown failure");
}

// UTF-8 text, NUL characters allowed (g_utf8_validate alone stops at the first NUL).
bool is_utf8_text(std::string_view bytes) {
  // Checks the pieces between NULs one by one: "a\0b" is tested as "a" and then "b". An empty
  // piece is valid, so empty text passes.
  for (;;) {
    const size_t nul = bytes.find('\0');
    const std::string_view part = bytes.substr(0, nul);
    if (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    bytes.remove_prefix(nul + 1);
  }
}

std::string label_for(const std::string& service, const std::string& account) {
  return "Velk: " + service + " / " + account;
}

}  // namespace

common::Result<std::optional<std::string>> keyring_read(std::string_view service,
                                                        std::string_view account) {
  // The library takes NUL-terminated strings, which a string_view does not promise, hence the
  // copies.
  const std::string s(service), a(account);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      velk_schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr));
  // The error is tested before the value, because a null value without an error means that no
  // entry matched.
  if (error != nullptr) return std::unexpected(keyring_error(error));
  if (!value) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  if (!is_utf8_text(text))
    return std::unexpected(std::string("keyring: the stored secret is not valid UTF-8 text"));
  return text;
}

common::Result<void> keyring_store(std::string_view service, std::string_view account,
                                   std::string_view value) {
  const std::string s(service), a(account);
  // Stored as bytes with a length, so a value holding NUL characters is kept whole.
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      velk_schema(), SECRET_COLLECTION_DEFAULT, label_for(s, a).c_str(), secret.get(), nullptr,
      &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  // A false result may come without an error object; keyring_error handles that case too.
  if (!stored || error != nullptr) return std::unexpected(keyring_error(error));
  return {};
}

common::Result<void> keyring_delete(std::string_view service, std::string_view account) {
  const std::string s(service), a(account);
  GError* error = nullptr;
  // The boolean result is left aside: it is also false when nothing matched, which counts as
  // success here. Only a set error is a failure.
  secret_password_clear_sync(velk_schema(), nullptr, &error, "service", s.c_str(), "account",
                             a.c_str(), nullptr);
  if (error != nullptr) return std::unexpected(keyring_error(error));
  return {};
}

}  // namespace velk::secrets
