// The release program (build/velk) links these objects: none of the test hooks may be in
// them, and the variables that re-point the test program at loopback stand-ins must change
// nothing here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/url_scopes.h"
#include "dilmo_auth/dilmo_service.h"
#include "framework/framework.h"
#include "lan_share/share_state.h"
#include "plugin_http/net_policy.h"
#include "shell/dispatcher.h"
#include "tool_runtime/tool_settings.h"
#include "updater/update_client.h"

namespace {

// Every variable the test program reads, set as a test run sets them.
class TestEnvironment : public ::testing::Test {
 protected:
  // The last argument of setenv replaces a value that is already there, so the tests see these
  // values whatever the caller's environment holds.
  void SetUp() override {
    for (const auto& [name, value] : kVariables) ::setenv(name, value, 1);
  }
  // The variables belong to the whole process, so they are removed before the next test runs.
  void TearDown() override {
    for (const auto& [name, value] : kVariables) ::unsetenv(name);
  }
  static constexpr std::pair<const char*, const char*> kVariables[] = {
      {"VELK_TEST_UPDATE_BASE", "http://127.0.0.1:9/"},
      {"VELK_TEST_UPDATE_KEY", "/nonexistent/key"},
      {"VELK_TEST_HTTP_ORIGIN", "http://127.0.0.1:9/*"},
      {"VELK_TEST_SOURCES_ORIGIN", "http://127.0.0.1:9"},
      {"VELK_TEST_TOOLS_BASE", "http://127.0.0.1:9/"},
      {"VELK_TEST_TOOLS_KEY", "RWSxxxx"},
      {"VELK_TEST_PUBLIC_HOSTS", "127.0.0.1"},
      {"VELK_TEST_LAN_ADDRESS", "127.0.0.94"},
      {"VELK_TEST_DILMO_ORIGIN", "http://127.0.0.1:9"},
  };
};

TEST(ReleaseProgram, HasNoTestCommands) {
  for (const char* name : {"__test_echo", "__test_bytes", "__test_async", "__test_emit", "__test_menu_event",
                           "__test_store_pending", "__test_main_window", "__test_opened_outside",
                           "__test_set_clipboard", "__test_channel"})
    EXPECT_EQ(velk::shell::find_command(name), nullptr) << name;
  // The names above are known hooks; this loop also catches a new one, as long as it starts with
  // two underscores. The fixed count then has to be updated whenever a command is added or
  // removed.
  for (const auto& row : velk::shell::command_table()) EXPECT_FALSE(row.name.starts_with("__")) << row.name;
  EXPECT_EQ(velk::shell::command_table().size(), 106u);
}

TEST(ReleaseProgram, IgnoresTheTestFlags) {
  // Both flags are passed as a test run would pass them, and the options must come out at their
  // off values.
  auto options = velk::framework::parse_framework_options({"--run-tests=tests/app/page.js", "--automation"});
  EXPECT_FALSE(options.run_tests);
  EXPECT_TRUE(options.test_file.empty());
  EXPECT_FALSE(options.automation);
}

TEST_F(TestEnvironment, UpdatesUseTheConfiguredFeedAndKey) {
  auto context = velk::config::build_app_context({});
  const auto& manifest = context.manifest;
  ASSERT_EQ(manifest.updater_endpoints.size(), 1u);
  EXPECT_TRUE(manifest.updater_endpoints[0].starts_with("https://")) << manifest.updater_endpoints[0];
  EXPECT_TRUE(manifest.updater_endpoints[0].ends_with("/updates/free.json")) << manifest.updater_endpoints[0];
  auto settings = velk::updater::updater_settings(manifest.updater_endpoints, manifest.updater_pubkey);
  // The feeds and the key must pass through unchanged, so neither the base address nor the key
  // file set in the environment has taken their place.
  EXPECT_EQ(settings.feeds, manifest.updater_endpoints);
  EXPECT_EQ(settings.public_key, manifest.updater_pubkey);
  // Without these two checks empty lists would let the loop below pass with nothing examined.
  ASSERT_FALSE(settings.manifests.empty());
  ASSERT_FALSE(settings.notes.empty());
  for (const auto& list : {settings.manifests, settings.notes})
    for (const auto& address : list) EXPECT_TRUE(address.starts_with("https://")) << address;
  EXPECT_TRUE(settings.download_page.starts_with("https://")) << settings.download_page;
}

TEST_F(TestEnvironment, ToolsUseTheConfiguredCatalogue) {
  auto settings = velk::tool_runtime::default_tool_settings();
  EXPECT_TRUE(settings.tools_base.starts_with("https://")) << settings.tools_base;
  EXPECT_NE(settings.catalog_key, "RWSxxxx");
  EXPECT_FALSE(settings.allow_loopback_http);
}

TEST_F(TestEnvironment, LoopbackStandInsAreNotAdmitted) {
  std::vector<std::optional<int>> ids;
  // Scopes 2 to 11 are merged into one, so a single search covers the patterns of all ten. The
  // check after it asks for the decision itself, which would also catch a wider pattern that
  // happens to admit the address.
  for (int id = 2; id <= 11; ++id) ids.push_back(id);
  auto scope = velk::config::merge_scopes(ids);
  for (const auto& pattern : scope.allow) EXPECT_EQ(pattern.find("127.0.0.1:9"), std::string::npos) << pattern;
  EXPECT_FALSE(velk::config::check_http_url(scope, "http://127.0.0.1:9/x").has_value());
  EXPECT_TRUE(velk::plugin_http::PolicySettings::program().public_overrides.empty());
  EXPECT_EQ(velk::dilmo_auth::default_env().api_origin.find("127.0.0.1"), std::string::npos);
  // A machine may have no LAN address; then there is nothing to compare.
  auto lan = velk::lan_share::default_env().lan_address();
  if (lan) EXPECT_NE(*lan, "127.0.0.94");
}

}  // namespace
