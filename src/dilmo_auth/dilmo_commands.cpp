/*
 * Turns the page's account commands into calls on the sign-in service, each against a fresh
 * default environment, and hands back the status as JSON text or the service's error sentence.
 */
#include "dilmo_auth/dilmo_commands.h"

#include "dilmo_auth/dilmo_service.h"

namespace velk::dilmo_auth {

namespace {

// A signed-out status is still a successful answer here; only a failed Result becomes the
// command's error.
common::CommandOutcome status_answer(const Result<AuthStatus>& status) {
  if (!status) return std::unexpected(status.error());
  return common::JsonText{serialize_status(*status)};
}

}  // namespace

common::Result<NetworkWork> dilmo_oauth_exchange_work(const common::CommandArgs& args) {
  auto code = args.string("code");
  if (!code) return std::unexpected(code.error());
  auto verifier = args.string("verifier");
  if (!verifier) return std::unexpected(verifier.error());
  // The strings are moved into the closure because the work runs later on another thread and must
  // not refer back to the arguments.
  return [code = std::move(*code), verifier = std::move(*verifier)] {
    return status_answer(oauth_exchange(default_env(), code, verifier));
  };
}

common::Result<NetworkWork> dilmo_auth_status_work(const common::CommandArgs&) {
  return [] { return status_answer(auth_status(default_env())); };
}

common::Result<NetworkWork> dilmo_auth_refresh_work(const common::CommandArgs&) {
  return [] { return status_answer(auth_refresh(default_env())); };
}

common::CommandOutcome dilmo_logout(const common::CommandArgs&) {
  auto done = logout(default_env());
  if (!done) return std::unexpected(done.error());
  return nlohmann::json(nullptr);
}

}  // namespace velk::dilmo_auth
