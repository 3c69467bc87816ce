// The system keyring (freedesktop Secret Service) under our own item schema.
//
// Items carry the schema name kKeyringSchemaName and the attributes `service` and `account`,
// and every lookup and delete matches the schema name too, so only items this program stored
// are ever read or removed, never another application's entries with the same attributes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/command_args.h"

namespace velk::secrets {

inline constexpr const char* kKeyringSchemaName = "com.velk.editor.Secret";

// The stored text, or nullopt when there is no such entry. Errors read "keyring: {reason}".
common::Result<std::optional<std::string>> keyring_read(std::string_view service,
                                                        std::string_view account);
// Creates or replaces the entry.
common::Result<void> keyring_store(std::string_view service, std::string_view account,
                                   std::string_view value);
// Deleting an entry that does not exist succeeds.
common::Result<void> keyring_delete(std::string_view service, std::string_view account);

}  // namespace velk::secrets
