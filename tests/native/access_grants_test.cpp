/*
 * Pins down which window may run which command under the shipped grant table, and how glob
 * patterns match text. The two helpers flatten a check_access decision into text or a bool, so
 * tables of cases can state the expected result in one word. Tests that need the matching grants
 * themselves call check_access directly. WebviewPatternsAlsoGrant fills a table of its own,
 * because the shipped one holds no denials.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/glob.h"
#include "config/grants.h"

using velk::config::Caller;
using velk::config::check_access;
using velk::config::GlobPattern;
using velk::config::shipped_grants;

namespace {

// The label is passed as both the window and the webview label, so a grant that names either kind
// can match. Success comes back as the word "allowed", and a refusal as its exact error text.
std::string refusal_of(std::string_view command, std::string_view window, bool local = true) {
  auto decision = check_access(shipped_grants(), command, Caller{window, window, local, {}});
  return decision ? std::string("allowed") : decision.error();
}

// Leaves local at its default of true, so it answers for the application's own pages and not for
// remote ones.
bool allowed(std::string_view command, std::string_view window) {
  return refusal_of(command, window) == "allowed";
}

}  // namespace

TEST(Grants, ShippedTableSizes) {
  const auto& table = shipped_grants();
  size_t grants = 0, scoped = 0;
  // A set drops repeated ids, so comparing it with the count of scoped grants shows whether an id
  // is used twice.
  std::set<int> scope_ids;
  for (const auto& [key, list] : table.allowed) {
    grants += list.size();
    for (const auto& g : list)
      if (g.scope_id) {
        ++scoped;
        scope_ids.insert(*g.scope_id);
      }
  }
  EXPECT_EQ(table.allowed.size(), 141u);
  // One command can hold several grants, so this total can move while the 141 keys stay the same.
  EXPECT_EQ(grants, 247u);
  EXPECT_EQ(scoped, 11u);
  // Eleven scoped grants and eleven distinct ids mean that each scope id belongs to exactly one
  // grant.
  EXPECT_EQ(scope_ids, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // With no shipped denials, a refusal under this table comes from a missing grant and not from a
  // denial.
  EXPECT_TRUE(table.denied.empty());
  EXPECT_EQ(velk::config::operations_held(table, "main").size(), 134u);
  EXPECT_EQ(velk::config::operations_held(table, "capture").size(), 101u);
  EXPECT_TRUE(velk::config::operations_held(table, "splash").empty());
}

// Neither window's set contains the other's: set_position is held by capture and not by main,
// set_webview_zoom the other way round. An unknown command is refused just like one that another
// window holds.
TEST(Grants, WindowsHoldTheirOperationsOnly) {
  struct Case {
    const char* command;
    const char* window;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", "splash", false},
      {"plugin:app|version", "splash", false},
      {"plugin:dialog|open", "capture", false},
      {"plugin:http|fetch", "capture", false},
      {"plugin:opener|open_url", "capture", false},
      {"plugin:window|show", "main", false},
      {"plugin:window|hide", "main", false},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|set_title", "capture", false},
      {"plugin:window|set_position", "capture", true},
      {"plugin:window|set_position", "main", false},
      {"plugin:window|maximize", "main", false},
      {"plugin:window|destroy", "main", false},
      {"plugin:opener|open_path", "main", false},
      {"plugin:clipboard-manager|read_text", "main", false},
      {"plugin:window|minimize", "capture", false},
      {"plugin:window|start_resize_dragging", "main", true},
      {"plugin:window|start_dragging", "capture", true},
      {"plugin:event|emit", "capture", true},
      {"plugin:event|emit_to", "main", true},
      {"plugin:window|internal_toggle_maximize", "capture", true},
      {"plugin:webview|set_webview_zoom", "main", true},
      {"plugin:webview|set_webview_zoom", "capture", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|exit", "capture", false},
      {"plugin:http|fetch_read_body", "main", true},
      {"plugin:opener|open_url", "main", true},
      {"plugin:window-state|save_window_state", "main", true},
      {"plugin:path|resolve_directory", "capture", true},
      {"plugin:no_such|thing", "main", false},
      {"plugin:window|Close", "main", false},
      // Labels match case-sensitively and as a whole.
      {"plugin:app|version", "Main", false},
      {"plugin:app|version", "main2", false},
      {"plugin:app|version", "mai", false},
      {"plugin:app|version", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(allowed(c.command, c.window), c.allowed) << c.command << " from " << c.window;
}

// The message carries the command with its "plugin:" prefix and does not name the window that
// asked.
TEST(Grants, RefusalNamesTheWholeKey) {
  EXPECT_EQ(refusal_of("plugin:event|listen", "splash"), "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(refusal_of("plugin:window|set_title", "main"), "Command plugin:window|set_title not allowed by ACL");
}

// A command without the "plugin:" prefix passes from a local page whatever the window is called,
// even "anything".
TEST(Grants, OwnCommandsAreUncheckedOnlyFromLocalPages) {
  for (const char* window : {"main", "capture", "splash", "anything"}) {
    auto decision = check_access(shipped_grants(), "take_capture_source", Caller{window, window, true, {}});
    ASSERT_TRUE(decision) << window;
    // An empty list is still a success here, so a caller must test the decision itself and not the
    // number of grants in it.
    EXPECT_TRUE(decision->empty());
  }
  EXPECT_EQ(refusal_of("read_text_file", "main", false), "Command read_text_file not allowed by ACL");
  // A remote page in `main` holds nothing, not even the common set.
  EXPECT_EQ(refusal_of("plugin:app|version", "main", false), "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(refusal_of("plugin:event|listen", "main", false), "Command plugin:event|listen not allowed by ACL");
}

TEST(Grants, TwoGrantsActLikeOne) {
  auto decision = check_access(shipped_grants(), "plugin:event|emit", Caller{"capture", "capture", true, {}});
  ASSERT_TRUE(decision);
  EXPECT_EQ(decision->size(), 2u);
  EXPECT_TRUE(allowed("plugin:event|emit", "capture"));
  auto http = check_access(shipped_grants(), "plugin:http|fetch", Caller{"main", "main", true, {}});
  ASSERT_TRUE(http);
  // ASSERT stops the test before the indexing below could run past a shorter list.
  ASSERT_EQ(http->size(), 2u);
  // Both grants are returned with their scope ids, 2 before 7, so the URL check can merge the two
  // lists.
  EXPECT_EQ((*http)[0]->scope_id, 2);
  EXPECT_EQ((*http)[1]->scope_id, 7);
}

TEST(Grants, WebviewPatternsAlsoGrant) {
  velk::config::GrantTable table;
  velk::config::CommandGrant grant;
  // The window list stays empty, so a match can come from the webview label alone. Swapping the
  // two labels, as the second check does, must therefore refuse.
  grant.webviews.emplace_back("edit-*");
  table.allowed["plugin:app|name"].push_back(std::move(grant));
  EXPECT_TRUE(check_access(table, "plugin:app|name", Caller{"x", "edit-1", true, {}}));
  EXPECT_FALSE(check_access(table, "plugin:app|name", Caller{"edit-1", "x", true, {}}));
  // A denial that applies wins over any grant.
  velk::config::CommandGrant deny;
  // The denial matches by window "x" while the grant matches by webview "edit-1". The caller that
  // was allowed above is now refused.
  deny.windows.emplace_back("x");
  table.denied["plugin:app|name"].push_back(std::move(deny));
  EXPECT_FALSE(check_access(table, "plugin:app|name", Caller{"x", "edit-1", true, {}}));
}

// A star may take no characters, so "m*" matches "m", and it crosses slashes. A question mark
// takes exactly one: in "min" it uses up the i, which leaves "n" to match "in". A lone "[" stands
// for itself.
TEST(Glob, WholeTextCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},          {"main", "Main", false},       {"main", "main2", false},
      {"main", "xmain", false},        {"m*", "main", true},          {"m*", "m", true},
      {"*n", "main", true},            {"m?in", "main", true},        {"m?in", "min", false},
      {"[mc]ain", "cain", true},       {"[!m]ain", "main", false},    {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},         {"https://*", "https://a/b:c", true},
      {"https://*", "HTTPS://a", false}, {"file://*", "file:///etc", true},
      {"[", "[", true},                {"a*b*c", "aXbYc", true},      {"a*b*c", "aXbY", false},
      {"", "", true},                  {"", "x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.match) << c.pattern << " / " << c.text;
}
