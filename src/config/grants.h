// Which window may call which framework operation ("plugin:<module>|<op>"). The table is
// fixed when the program is built, compiled once at start-up and read-only afterwards.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/glob.h"

namespace velk::config {

// Where the calling page came from: our own asset scheme (local) or anywhere else.
struct ExecutionContext {
  bool local = true;
  std::optional<GlobPattern> remote_url;  // remote grants only
};

struct CommandGrant {
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  ExecutionContext context;
  std::optional<int> scope_id;  // an entry of the URL scope table
};

struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = true;
  std::string_view page_url;  // for remote grants
};

// The grants that let a call run, in table order; empty for our own commands from a
// local page. A refusal is the text the page sees.
using AccessDecision = std::expected<std::vector<const CommandGrant*>, std::string>;

// The table the program ships for its windows `main`, `capture` and `splash`.
const GrantTable& shipped_grants();

AccessDecision check_access(const GrantTable& table, std::string_view command, const Caller& caller);

// "Command {key} not allowed by ACL"
std::string acl_refusal(std::string_view command);

// The operations a window label holds in a table (for tests and diagnostics).
std::vector<std::string> operations_held(const GrantTable& table, std::string_view label);

}  // namespace velk::config
