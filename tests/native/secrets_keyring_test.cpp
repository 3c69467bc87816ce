/*
 * Runs the secret commands against a real Secret Service, and once against a bus that cannot be
 * reached. Each test calls the commands as the program would, with JSON arguments, and compares
 * the JSON value or the error text. Entries are found by service and account; the service name is
 * shared by the tests of one process, so each test has to leave the keyring as it found it.
 */
#include "secrets/secret_commands.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "secrets/keyring.h"

namespace velk::secrets {
namespace {

using nlohmann::json;
using Command = common::CommandOutcome (*)(const common::CommandArgs&);

// The arguments hold a pointer to the body, which therefore has to live until the command returns.
// The name is the one that argument errors quote.
common::CommandOutcome run(Command command, const char* name, const json& body) {
  return command(common::CommandArgs(name, &body));
}

// A failed expectation does not stop the test, so a marker value is returned in place of reading a
// result that is not there. The caller's comparison then fails as well.
json value_of(const common::CommandOutcome& outcome) {
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
  return outcome ? std::get<json>(*outcome) : json("<failed>");
}

// These tests need a Secret Service: tests/native/keyring-test.sh starts a private session
// bus with an unlocked gnome-keyring and runs them there.
class SecretsKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "no session bus (run tests/native/keyring-test.sh)";
  }
  // TearDown also runs after a skip in SetUp, and then there is no keyring to talk to. The account
  // named here is the only one the tests store through the commands.
  void TearDown() override {
    if (!IsSkipped()) keyring_delete(service_, "plugin/apiKey");
  }
  json entry(const char* account) const { return {{"service", service_}, {"account", account}}; }

  // The process id keeps runs at the same time from touching each other's entries.
  const std::string service_ = "velk-test-" + std::to_string(getpid());
};

TEST_F(SecretsKeyring, RoundTrip) {
  const json key = entry("plugin/apiKey");
  // A missing entry reads as null and not as an error. Setting and deleting also answer null.
  EXPECT_EQ(value_of(run(secret_get, "secret_get", key)), json());
  EXPECT_EQ(value_of(run(secret_delete, "secret_delete", key)), json());  // missing is fine

  json set = key;
  // The value mixes two-byte and three-byte UTF-8 characters, which have to come back byte for
  // byte.
  set["value"] = "s3cr\xC3\xA9t \xE5\xAF\x86\xE9\x92\xA5";
  EXPECT_EQ(value_of(run(secret_set, "secret_set", set)), json());
  EXPECT_EQ(value_of(run(secret_get, "secret_get", key)), set["value"]);

  // Setting again replaces the value; a NUL inside the value survives.
  set["value"] = std::string("new\0tail", 8);
  // The length 8 counts "new", the NUL and "tail"; without it the string would end at "new".
  EXPECT_EQ(value_of(run(secret_set, "secret_set", set)), json());
  EXPECT_EQ(value_of(run(secret_get, "secret_get", key)), set["value"]);
  // Another account of the same service is another entry.
  EXPECT_EQ(value_of(run(secret_get, "secret_get", entry("plugin/other"))), json());

  EXPECT_EQ(value_of(run(secret_delete, "secret_delete", key)), json());
  EXPECT_EQ(value_of(run(secret_get, "secret_get", key)), json());
}

TEST_F(SecretsKeyring, OtherApplicationsItemsAreNeitherReadNorDeleted) {
  // Same attributes, but stored under the generic schema by some other program.
  static const SecretSchema generic = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  GError* error = nullptr;
  // The attributes are a list of name and value pairs that must end with nullptr.
  ASSERT_TRUE(secret_password_store_sync(&generic, SECRET_COLLECTION_DEFAULT, "foreign",
                                         "theirs", nullptr, &error, "service", service_.c_str(),
                                         "account", "plugin/apiKey", nullptr))
      << (error ? error->message : "");

  const json key = entry("plugin/apiKey");
  EXPECT_EQ(value_of(run(secret_get, "secret_get", key)), json());
  // Deleting answers null whether or not something was there, so only the lookup below shows that
  // the foreign item survived.
  EXPECT_EQ(value_of(run(secret_delete, "secret_delete", key)), json());

  gchar* still_there = secret_password_lookup_sync(&generic, nullptr, &error, "service",
                                                   service_.c_str(), "account", "plugin/apiKey",
                                                   nullptr);
  ASSERT_NE(still_there, nullptr);
  EXPECT_STREQ(still_there, "theirs");
  // The looked-up password belongs to the caller and is released with libsecret's own function.
  // The item is then cleared by hand, because the commands, and with them the cleanup after the
  // test, do not touch it.
  secret_password_free(still_there);
  secret_password_clear_sync(&generic, nullptr, nullptr, "service", service_.c_str(), "account",
                             "plugin/apiKey", nullptr);
}

TEST_F(SecretsKeyring, ArgumentErrorsComeFirst) {
  const auto missing = run(secret_set, "secret_set", entry("plugin/apiKey"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `value` for command `secret_set`: command secret_set missing required "
            "key value");
  // The refused call must not have stored anything under the key.
  EXPECT_EQ(value_of(run(secret_get, "secret_get", entry("plugin/apiKey"))), json());
}

// Without a reachable Secret Service every command answers "keyring: {reason}". Runs only in
// a process that has no session bus of its own (ctest), pointed at a bus that does not exist.
TEST(SecretsNoBus, UnreachableKeyringIsAnError) {
  // Replacing the address of a live bus would disturb the keyring tests, which look at the same
  // variable.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr)
    GTEST_SKIP() << "a session bus is present";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velk-test-bus", 1);
  const json key = {{"service", "velk"}, {"account", "p/f"}};
  json set = key;
  set["value"] = "v";
  // All three commands run while the list is built, before the first result is checked.
  for (const auto& outcome : {run(secret_get, "secret_get", key),
                              run(secret_set, "secret_set", set),
                              run(secret_delete, "secret_delete", key)}) {
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("keyring: ")) << outcome.error();
    // "keyring: " is nine characters long, so a greater size means a reason follows it.
    EXPECT_GT(outcome.error().size(), 9u);
  }
  // Removed again so that later tests in this process do not take the dead address for a session
  // bus.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace velk::secrets
