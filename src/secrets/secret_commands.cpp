/*
 * Connects the page's secret commands to the keyring functions. Each command decodes its arguments
 * in turn and stops at the first bad one, so the keyring is not touched unless the arguments are
 * complete. Keyring errors are passed on with their text unchanged.
 */
#include "secrets/secret_commands.h"

#include "secrets/keyring.h"

namespace velk::secrets {

using nlohmann::json;

common::CommandOutcome secret_get(const common::CommandArgs& args) {
  auto service = args.string("service");
  if (!service) return std::unexpected(service.error());
  auto account = args.string("account");
  if (!account) return std::unexpected(account.error());
  auto secret = keyring_read(*service, *account);
  if (!secret) return std::unexpected(secret.error());
  // The outer result tells failure, the inner optional absence: a missing entry becomes null,
  // while a stored empty text is still answered as "".
  if (!*secret) return json(nullptr);
  return json(std::move(**secret));
}

common::CommandOutcome secret_set(const common::CommandArgs& args) {
  auto service = args.string("service");
  if (!service) return std::unexpected(service.error());
  auto account = args.string("account");
  if (!account) return std::unexpected(account.error());
  auto value = args.string("value");
  if (!value) return std::unexpected(value.error());
  auto stored = keyring_store(*service, *account, *value);
  if (!stored) return std::unexpected(stored.error());
  // Null only signals success; the stored value is not sent back.
  return json(nullptr);
}

common::CommandOutcome secret_delete(const common::CommandArgs& args) {
  auto service = args.string("service");
  if (!service) return std::unexpected(service.error());
  auto account = args.string("account");
  if (!account) return std::unexpected(account.error());
  auto deleted = keyring_delete(*service, *account);
  if (!deleted) return std::unexpected(deleted.error());
  return json(nullptr);
}

}  // namespace velk::secrets
