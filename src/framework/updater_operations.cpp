// The framework's self-update: check the feed, download the package with its minisign
// signature checked, install it by swapping the install folder. Only an install this user
// may replace (outside /usr, not a dpkg file, program and folder writable) is updated in
// place; any other refuses the download so the page opens the download page instead.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>

#include "common/task_pool.h"
#include "framework/call_answer.h"
#include "framework/operation_table.h"
#include "framework/page_scripts.h"
#include "updater/package_install.h"
#include "updater/update_client.h"

namespace velk::framework {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Carries out the page's update calls as background jobs that share one remembered release and one
// verified package. Each operation goes through run_job, which admits a single job at a time, runs
// it on the update network lane and hands the result back on the main thread. The order matters: a
// check stores the release, a download fetches that release and stores its bytes, and an install
// takes those bytes. A successful check or the start of a new download drops a package that was
// still waiting.
constexpr long kCheckTimeoutMs = 15000;
// 30 * 60 * 1000 = 1,800,000 ms, half an hour for the whole package.
constexpr long kDownloadTimeoutMs = 30 * 60 * 1000;
constexpr std::string_view kSystemManaged = "This copy is managed by your system; the download page will open.";

// The mutex guards release and package. It is held only for short exchanges, not across a download
// or an install; busy is atomic because run_job tests it without the lock.
struct UpdaterState {
  std::mutex mutex;
  // Empty until a check finds an update, and empty again after a check that finds none.
  std::optional<updater::FeedRelease> release;
  std::vector<uint8_t> package;  // downloaded and verified, not yet installed
  std::atomic<bool> busy{false};
};

UpdaterState& state() {
  // Allocated once and not deleted, so a job still running while the process exits does not meet a
  // destroyed mutex.
  static auto* s = new UpdaterState;
  return *s;
}

updater::UpdaterSettings settings() {
  const auto& manifest = Application::instance().context().manifest;
  return updater::updater_settings(manifest.updater_endpoints, manifest.updater_pubkey);
}

fs::path running_program() {
  std::error_code ec;
  // The link names the file this process runs from. A failed read gives an empty path, which
  // manageable() answers with false.
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program;
}

bool manageable() {
  auto program = running_program();
  return !program.empty() && updater::decide_install(updater::gather_install_facts(program)) == updater::InstallMode::SelfReplace;
}

// Channel argument "__CHANNEL__:<id>" → id.
std::optional<int64_t> channel_of(const OperationCall& op) {
  // A missing or malformed channel is no error: the job runs the same and send_event drops its
  // events. __CHANNEL__:42 gives 42; text without leading digits, or a number too large, makes
  // stoll throw and gives nullopt.
  auto value = op.args.value("onEvent");
  if (!value || !value->is_string()) return std::nullopt;
  auto text = value->get<std::string>();
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  try {
    return std::stoll(text.substr(kPrefix.size()));
  } catch (...) {
    return std::nullopt;
  }
}

void send_event(const std::string& label, std::optional<int64_t> channel, const json& message) {
  if (channel) Application::instance().send_channel(label, *channel, js_literal(message));
}

void finish_on_main(std::shared_ptr<CallResponder> responder, std::expected<json, std::string> result) {
  // The lambda is mutable so the result can be moved out of it; the shared responder stays alive
  // until the answer is given.
  Application::run_on_main([responder = std::move(responder), result = std::move(result)]() mutable {
    if (result) answer(*responder, std::move(*result));
    else answer(*responder, std::unexpected(std::move(result.error())));
  });
}

// Fetches the release found by the last check and keeps its bytes only if verification succeeds.
// The release is copied out under the lock, so the long transfer runs unlocked; after a failure
// package stays empty and install_step refuses.
std::expected<void, std::string> download_step(const std::string& label, std::optional<int64_t> channel) {
  if (!manageable()) return std::unexpected(std::string(kSystemManaged));
  std::optional<updater::FeedRelease> release;
  {
    // A new download replaces whatever waited: only its own verified bytes may be installed.
    std::lock_guard lock(state().mutex);
    release = state().release;
    state().package.clear();
  }
  if (!release) return std::unexpected("no update was found to download");
  // The size is not known yet, so the first Started carries null. The other events are sent once
  // the whole package is here and verified: for 5,000,000 bytes the page gets Started with
  // 5000000, one Progress of 5000000 and Finished.
  send_event(label, channel, {{"event", "Started"}, {"data", {{"contentLength", nullptr}}}});
  const auto configured = settings();
  auto package =
      updater::download_verified(*release, configured.public_key, updater::guarded_fetcher(kDownloadTimeoutMs, configured));
  if (!package) return std::unexpected(package.error());
  send_event(label, channel, {{"event", "Started"}, {"data", {{"contentLength", package->size()}}}});
  send_event(label, channel, {{"event", "Progress"}, {"data", {{"chunkLength", package->size()}}}});
  send_event(label, channel, {{"event", "Finished"}});
  std::lock_guard lock(state().mutex);
  state().package = std::move(*package);
  return {};
}

std::expected<void, std::string> install_step() {
  if (!manageable()) return std::unexpected(std::string(kSystemManaged));
  std::vector<uint8_t> package;
  {
    std::lock_guard lock(state().mutex);
    package = std::move(state().package);
    // A moved-from vector has no guaranteed content; clearing it makes sure the same package is
    // not installed twice. After a failed install a new download is therefore needed.
    state().package.clear();
  }
  if (package.empty()) return std::unexpected("no verified update is waiting to be installed");
  // Read before the swap, because /proc/self/exe follows the running file and not the path it was
  // started from.
  fs::path program = running_program();
  // The restart runs the program at this path: after the swap it is the new one.
  restart_program() = program;
  return updater::install_package(package, program.parent_path(), program.filename().string());
}

// Runs `work` on the updates' network lane, one updater job at a time.
OperationResult run_job(OperationCall& op, std::function<std::expected<json, std::string>()> work) {
  // exchange sets the flag and returns its old value in one step, so two calls cannot both get
  // through. The second is refused, not queued.
  if (state().busy.exchange(true)) return std::unexpected("an update step is already running");
  common::network_lane(common::NetworkLane::Update).post({}, [responder = op.responder, work = std::move(work)] {
    auto result = work();
    // Cleared before the answer is posted, so a page that starts its next step on receiving the
    // answer is not refused.
    state().busy = false;
    finish_on_main(responder, std::move(result));
  });
  return AnsweredLater{};
}

OperationResult updater_check(OperationCall& op) {
  auto current = Application::instance().context().manifest.version;
  return run_job(op, [current]() -> std::expected<json, std::string> {
    const auto configured = settings();
    auto found = updater::check_feed(configured, current, updater::guarded_fetcher(kCheckTimeoutMs, configured));
    // A failed check returns before the shared state is touched, so an earlier release and package
    // stay usable.
    if (!found) return std::unexpected(found.error());
    // Held until the lambda returns. The mutex is not recursive, so nothing called below may lock
    // it again.
    std::lock_guard lock(state().mutex);
    state().release = *found;
    state().package.clear();
    // A null answer tells the page that there is no newer release.
    if (!*found) return json(nullptr);
    const auto& release = **found;
    auto s = settings();
    return json{{"version", release.version}, {"currentVersion", current}, {"body", release.notes},
                {"date", release.pub_date}, {"manageable", manageable()}, {"downloadPage", s.download_page},
                {"manifests", s.manifests}, {"notes", s.notes}};
  });
}

OperationResult updater_download(OperationCall& op) {
  auto channel = channel_of(op);
  // Label and channel are copied, since the job runs after this call has returned.
  auto label = op.call.window_label;
  return run_job(op, [label, channel]() -> std::expected<json, std::string> {
    auto done = download_step(label, channel);
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  });
}

OperationResult updater_install(OperationCall& op) {
  return run_job(op, []() -> std::expected<json, std::string> {
    auto done = install_step();
    if (!done) return std::unexpected(done.error());
    return json(nullptr);
  });
}

OperationResult updater_download_and_install(OperationCall& op) {
  auto channel = channel_of(op);
  auto label = op.call.window_label;
  // Both steps run in one job, so busy stays set between them and no check can drop the package
  // before it is installed. An install error can still follow a Finished event.
  return run_job(op, [label, channel]() -> std::expected<json, std::string> {
    auto downloaded = download_step(label, channel);
    if (!downloaded) return std::unexpected(downloaded.error());
    auto installed = install_step();
    if (!installed) return std::unexpected(installed.error());
    return json(nullptr);
  });
}

const OperationRow kUpdaterRows[] = {
    {"plugin:updater|check", updater_check},
    {"plugin:updater|download", updater_download},
    {"plugin:updater|install", updater_install},
    {"plugin:updater|download_and_install", updater_download_and_install},
};

}  // namespace

std::optional<fs::path>& restart_program() {
  // Empty until install_step has a package and is about to install it.
  static std::optional<fs::path> program;
  return program;
}

std::span<const OperationRow> updater_operations() { return kUpdaterRows; }

}  // namespace velk::framework
