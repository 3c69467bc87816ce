// Tool processes through the runtime: the policy checks in order, the source choice, the
// cleaned environment, descriptors, streamed output with its sequence numbers, ordered
// writes, kills of the whole group, and pipes that close under a writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "signed_archive_support.h"
#include "tool_runtime/tool_install.h"
#include "tool_runtime/tool_runtime.h"
#include "tool_runtime_support.h"
#include "updater/minisign.h"

namespace fs = std::filesystem;
using namespace velk::tool_runtime;
using namespace velk::testing;
using nlohmann::json;

namespace {

// The fake tool: its first argument is the catalogue's base argument, the second a mode.
constexpr const char* kFakeTool = R"sh(#!/bin/sh
if [ "$1" = --version ]; then echo "fake 1.2.3"; exit 0; fi
if [ "$1" = --embed ]; then exit 0; fi
[ "$1" = base-arg ] || { echo "missing base argument" >&2; exit 9; }
shift
mode="$1"; shift
case "$mode" in
  echo) printf '%s\n' "$@"; echo to-stderr >&2 ;;
  env) env ;;
  pwd) pwd ;;
  fds) exec ls -1 /proc/self/fd ;;
  flood) head -c 3000000 /dev/zero ;;
  cat) cat ;;
  stubborn) trap '' TERM; sleep 1000 & echo "$!"; wait ;;
  deaf) exec sleep 1000 ;;
  closes-input) exec 0<&-; sleep 1; echo done ;;
  exit) exit "$1" ;;
esac
)sh";

// Holds what one spawned process reports. The test thread blocks in exit_event while events come
// in on another thread, so each method takes the mutex before it touches the list.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<json> all;

  // The callback keeps a bare pointer to this object, so an Events must outlive the last event of
  // the process it was given to.
  EventSink sink() {
    return [this](std::string text) {
      std::lock_guard lock(mutex);
      all.push_back(json::parse(text));
      changed.notify_all();
    };
  }
  // The exit event, waiting for it up to `limit`.
  json exit_event(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex);
    // Only the newest event is looked at, so this relies on the exit being the last one sent. When
    // the limit passes, the caller gets whatever came last, or null if nothing came, and its own
    // comparison fails instead of the test hanging.
    changed.wait_for(lock, limit, [this] { return !all.empty() && all.back()["kind"] == "exit"; });
    return all.empty() ? json() : all.back();
  }
  std::string output(const std::string& stream) {
    std::lock_guard lock(mutex);
    std::string out;
    // Decodes and joins the chunks of one stream in arrival order, so callers compare whole output
    // and need not care how it was cut into events.
    for (const auto& e : all)
      if (e["kind"] == "data" && e["stream"] == stream) out += *velk::updater::decode_base64(e["data"].get<std::string>());
    return out;
  }
  std::string raw_text() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& e : all) out += e.dump() + "\n";
    return out;
  }
};

// The three entries differ in one thing each: "fake" is usable, "old" is the same release but
// revoked, and "mac-only" has no release for the platform the tests run on.
Catalog fake_catalog(const std::string& base_url, const std::string& archive) {
  ToolEntry tool;
  tool.id = "fake";
  tool.name = "Fake";
  tool.version = "9.9.9";
  tool.risk = "execute";
  tool.system_names = {"fake"};
  tool.allowed_env = {"NVIM_APPNAME"};
  PlatformEntry platform;
  platform.url = base_url + "fake.tar.gz";
  // Digest and size come from the very bytes the host serves, so a download passes its check
  // unless a test changes one side.
  platform.sha256 = sha256_hex(bytes_of(archive));
  platform.size = archive.size();
  platform.archive = "tar.gz";
  platform.entry = "fake/bin/fake";
  // The script exits with 9 unless this argument comes first, so every mode that works also shows
  // that the runtime puts it ahead of the caller's arguments.
  platform.base_args = {"base-arg"};
  tool.platforms[std::string(kPlatformKey)] = platform;
  ToolEntry revoked = tool;
  revoked.id = "old";
  ToolEntry elsewhere = tool;
  elsewhere.id = "mac-only";
  // Assigning the map drops the entry copied from the usable tool and leaves the foreign platform
  // alone.
  elsewhere.platforms = {{"darwin-arm64", platform}};
  Catalog catalog;
  catalog.schema_version = 1;
  catalog.tools = {tool, revoked, elsewhere};
  // A revocation names id and version together, here the copied version 9.9.9 of "old".
  catalog.revoked = {"old@9.9.9"};
  return catalog;
}

// A runtime over a catalogue of the fake tool: on the "system" PATH folder, and as a
// release archive on a loopback host.
class ToolProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp_.path / "bin");
    std::ofstream(temp_.path / "bin/fake") << kFakeTool;
    ::chmod((temp_.path / "bin/fake").c_str(), 0755);
    archive_ = make_archive({{"fake/bin/fake", kFakeTool, AE_IFREG, 0755}});
    host_.serve("/fake.tar.gz", archive_);
    ToolSettings settings;
    settings.allow_loopback_http = true;
    settings.data_dir = temp_.path / "data";
    store_ = std::make_unique<CatalogStore>(settings);
    store_->install(fake_catalog(host_.base(), archive_));
    ::testing::internal::CaptureStderr();
    store_->ensure_loaded();  // no remote catalogue here: keeps the one installed
    ::testing::internal::GetCapturedStderr();
    RuntimeOptions options;
    // Captured by value, because the callback is still used after SetUp has returned. It names
    // just the test's own folder, so removing bin/fake there takes the system copy away.
    const std::string path = (temp_.path / "bin").string();
    options.probe_options = [path] { return ProbeOptions{path, {}, std::chrono::milliseconds(3000)}; };
    runtime_ = std::make_unique<ToolRuntime>(*store_, options);
  }

  // A plugin that declared, was granted and prepared the fake tool.
  void prepare(const std::string& plugin = "p") {
    // "missing" has no catalogue entry, yet it can be declared and granted like the others. Just
    // "fake" is fetched below, since spawn refuses a tool that no get has prepared.
    runtime_->declare(plugin, {"fake", "old", "mac-only", "missing"});
    runtime_->grant(plugin, {"fake", "old", "mac-only", "missing"});
    auto got = runtime_->get(plugin, "fake");
    ASSERT_TRUE(got) << got.error();
  }

  // Returns the handle, or 0 after recording a failure. The first process of a fresh runtime gets
  // handle 1, so 0 cannot be mistaken for it.
  uint64_t start(Events& events, std::vector<std::string> args, const std::string& plugin = "p",
                 std::map<std::string, std::string> env = {}, std::optional<std::string> cwd = std::nullopt) {
    auto handle = runtime_->spawn(plugin, "fake", args, cwd, env, events.sink());
    EXPECT_TRUE(handle) << handle.error();
    return handle.value_or(0);
  }

  Result<void> write(uint64_t handle, const std::string& bytes, const std::string& plugin = "p") {
    // Turns the callback into a blocking call. The answer may arrive before get_future is called,
    // even from inside write; the promise keeps it until then.
    std::promise<Result<void>> done;
    runtime_->write(plugin, handle, base64(bytes), [&done](Result<void> r) { done.set_value(std::move(r)); });
    auto future = done.get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return std::unexpected("no answer");
    return future.get();
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // runtime goes before the store it was built on, and the temporary folder goes after everything
  // that uses it.
  TempDir temp_;
  Host host_;
  std::string archive_;
  std::unique_ptr<CatalogStore> store_;
  std::unique_ptr<ToolRuntime> runtime_;
};

}  // namespace

// Each step removes one obstacle and leaves the next in place, so the error text shows which check
// came first. Moving a check in the runtime changes the text expected here.
TEST_F(ToolProcesses, ChecksRunInOrderWithTheirTexts) {
  Events events;
  runtime_->declare("p", {"fake", "old", "mac-only"});
  // This id is in neither the declaration nor the catalogue. The answer speaks of the declaration,
  // so that check runs before the lookup.
  EXPECT_EQ(runtime_->get("p", "missing").error(), "tool_not_declared: missing");
  // Nothing is granted yet, so this answer and the next one show that revocation and platform are
  // checked ahead of the grant.
  EXPECT_EQ(runtime_->get("p", "old").error(), "tool_revoked: old@9.9.9");
  EXPECT_EQ(runtime_->get("p", "mac-only").error(), "tool_unavailable: mac-only 当前平台没有产物");
  // The same tool under another plugin is undeclared: the policy is kept for each plugin
  // separately.
  EXPECT_EQ(runtime_->get("q", "fake").error(), "tool_not_declared: fake");
  EXPECT_EQ(runtime_->get("p", "fake").error(), "tool_denied: fake");
  EXPECT_EQ(runtime_->spawn("p", "fake", {}, {}, {}, events.sink()).error(), "tool_denied: fake");
  EXPECT_TRUE(runtime_->probe("p", "fake"));  // probing needs the declaration only
  runtime_->grant("p", {"fake"});
  // A grant alone prepares nothing; spawn wants an earlier successful get.
  EXPECT_EQ(runtime_->spawn("p", "fake", {}, {}, {}, events.sink()).error(), "tool_unavailable: 还没有调用 get(fake)");
  EXPECT_EQ(runtime_->set_source("p", "fake", "elsewhere").error(), "invalid_request: source 只能是 system / bundled");
  EXPECT_EQ(runtime_->set_source("p", "other", "system").error(), "tool_not_declared: other");
  ASSERT_TRUE(runtime_->get("p", "fake"));
  // The folder is checked once the tool is prepared, and a missing one refuses the spawn instead
  // of falling back to another folder.
  EXPECT_EQ(runtime_->spawn("p", "fake", {"echo"}, "/no/such/folder", {}, events.sink()).error(),
            "invalid_request: cwd 不存在");
  // A get that used the default source leaves "choices" empty, and so do the two refused
  // set_source calls.
  EXPECT_EQ(runtime_->policy("p"),
            json::parse(R"({"declared": ["fake", "old", "mac-only"], "granted": ["fake"], "choices": {}})"));

  // This mode becomes a sleep of 1000 seconds that never reads its input, so the process stays
  // alive through all the checks below. The refused spawns used up no number: its handle is still
  // 1.
  uint64_t handle = start(events, {"deaf"});
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(write(99, "x").error(), "invalid_request: 进程不存在");
  // Another plugin that knows the number can neither write to, kill nor end the process. The
  // unknown handle above gets a different text, so absent and foreign stay distinct.
  EXPECT_EQ(write(handle, "x", "q").error(), "tool_denied: 进程不属于该插件");
  EXPECT_EQ(runtime_->kill("q", handle, std::nullopt).error(), "tool_denied: 进程不属于该插件");
  EXPECT_EQ(runtime_->end("q", handle).error(), "tool_denied: 进程不属于该插件");
  std::promise<Result<void>> bad;
  // Malformed input is reported through the callback too, so a caller has one place to look for
  // the result of a write.
  runtime_->write("p", handle, "not base64!", [&bad](Result<void> r) { bad.set_value(r); });
  EXPECT_EQ(bad.get_future().get().error(), "invalid_request: base64 无效");
  EXPECT_TRUE(runtime_->kill("p", 99, std::nullopt));  // an unknown handle is no error
  EXPECT_TRUE(runtime_->end("p", 99));
  // Closing the input does not stop a program that never reads it. The process remains known,
  // which is why the next write gets its own text and a kill is still needed.
  ASSERT_TRUE(runtime_->end("p", handle));
  EXPECT_EQ(write(handle, "x").error(), "invalid_request: stdin 已关闭");
  ASSERT_TRUE(runtime_->kill("p", handle, std::nullopt));
  EXPECT_EQ(events.exit_event()["reason"], "killed");
}

TEST_F(ToolProcesses, GetChoosesTheSourceAndSpawnRunsWhatItChose) {
  runtime_->declare("p", {"fake"});
  runtime_->grant("p", {"fake"});
  auto probed = runtime_->probe("p", "fake");
  ASSERT_TRUE(probed) << probed.error();
  // Taken from the line "fake 1.2.3" that the script prints for --version. The catalogue says
  // 9.9.9, so the version alone tells which source was used.
  EXPECT_EQ((*probed)["system"]["version"], "1.2.3");
  EXPECT_EQ((*probed)["selected"], "system");
  EXPECT_EQ((*probed)["size"], archive_.size());

  EXPECT_EQ(*runtime_->get("p", "fake"), json::parse(R"({"id": "fake", "version": "1.2.3", "source": "system"})"));
  // A usable system copy is taken without touching the network.
  EXPECT_EQ(host_.requests(), 0);

  ASSERT_TRUE(runtime_->set_source("p", "fake", "bundled"));
  // With the choice changed, the version is the catalogue's, not the one the script prints, and
  // the host has seen exactly one request.
  EXPECT_EQ(*runtime_->get("p", "fake"), json::parse(R"({"id": "fake", "version": "9.9.9", "source": "bundled"})"));
  EXPECT_EQ(host_.requests(), 1);
  auto listed = runtime_->list("p");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["downloaded"], true);
  EXPECT_EQ((*listed)[0]["source"], "bundled");
  // The third entry is "mac-only", which this plugin never declared: the list follows the
  // catalogue, not the declaration.
  EXPECT_EQ((*listed)[2]["available"], false);

  // The downloaded copy is what runs now.
  Events events;
  start(events, {"echo", "from", "download"});
  EXPECT_EQ(events.exit_event()["code"], 0);
  // The script prints each argument on a line of its own, so this also shows that the arguments
  // arrive separately and in order, after the base argument was shifted off.
  EXPECT_EQ(events.output("stdout"), "from\ndownload\n");

  // A system choice with no system copy left fails with the tool's minimum version.
  fs::remove(temp_.path / "bin/fake");
  // The choice is accepted although the copy is gone; the failure appears at the next get.
  ASSERT_TRUE(runtime_->set_source("p", "fake", "system"));
  EXPECT_EQ(runtime_->get("p", "fake").error(), "tool_unavailable: 系统 Fake 不可用（版本需 ≥ 0），请改用下载版");

  // The prepared executable vanished.
  fs::remove_all(temp_.path / "data/tools/fake");
  // The failed get did not clear what an earlier one had prepared: spawn finds the file gone and
  // says so, instead of claiming that get was never called.
  EXPECT_EQ(runtime_->spawn("p", "fake", {"echo"}, {}, {}, events.sink()).error(),
            "tool_unavailable: fake 的可执行文件不见了，请重新 get()");
}

// A release whose digest the catalogue does not know can only fail its check: it is listed as
// not available with the reason, never downloaded, and a system copy still serves.
TEST_F(ToolProcesses, AReleaseWithAnUnknownDigestIsNotOffered) {
  // Three ways to have no usable digest: all zeros, too short, and the right length with a letter
  // that is not hexadecimal.
  for (const std::string digest : {std::string(64, '0'), std::string("abc"), std::string(64, 'g')}) {
    Catalog catalog = fake_catalog(host_.base(), archive_);
    // Address and size stay correct, so the digest is the one thing that can make this release
    // unavailable.
    catalog.tools[0].platforms[std::string(kPlatformKey)].sha256 = digest;
    store_->install(catalog);
    runtime_->declare("p", {"fake"});
    runtime_->grant("p", {"fake"});
    const std::string reason = "Fake 9.9.9 的下载版还没有公布校验值，暂不能下载";
    auto listed = runtime_->list("p");
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)[0]["available"], false) << digest;
    EXPECT_EQ((*listed)[0]["reason"], reason);
    // A tool without a release for this platform keeps its own reason, so the two causes stay
    // apart in the list.
    EXPECT_EQ((*listed)[2]["reason"], "mac-only 当前平台没有产物");
    auto probed = runtime_->probe("p", "fake");
    ASSERT_TRUE(probed) << probed.error();
    EXPECT_EQ((*probed)["downloadable"], false);
    EXPECT_EQ((*probed)["reason"], reason);
    ASSERT_TRUE(runtime_->set_source("p", "fake", "bundled"));
    // Choosing the download explicitly does not get around the check: the reason returns behind
    // the error code, and the request count below stays at zero.
    EXPECT_EQ(runtime_->get("p", "fake").error(), "tool_unavailable: " + reason);
    EXPECT_EQ(host_.requests(), 0);
    ASSERT_TRUE(runtime_->set_source("p", "fake", "system"));
    EXPECT_EQ((*runtime_->get("p", "fake"))["source"], "system");
  }
  // The same runtime offers the download again as soon as the right catalogue is installed. The
  // "reason" member is then absent, not empty.
  store_->install(fake_catalog(host_.base(), archive_));
  auto listed = runtime_->list("p");
  EXPECT_EQ((*listed)[0]["available"], true);
  EXPECT_FALSE((*listed)[0].contains("reason"));
  EXPECT_EQ((*runtime_->probe("p", "fake"))["downloadable"], true);
}

// The built-in catalogue publishes no digests yet: nothing in it is offered for download.
TEST(ToolCatalogue, TheSnapshotOffersNoDownloadWithoutADigest) {
  Catalog snapshot = snapshot_catalog("https://download.velk.app/");
  ASSERT_FALSE(snapshot.tools.empty());
  for (const auto& tool : snapshot.tools) {
    const PlatformEntry* platform = platform_entry(tool);
    ASSERT_NE(platform, nullptr);
    // True when the digest holds no character other than 0.
    const bool zeros = platform->sha256.find_first_not_of('0') == std::string::npos;
    // Compared in both directions: a digest of zeros must give a reason and a real one must give
    // none, so the test still holds once digests are filled in.
    EXPECT_EQ(download_unavailable_reason(tool).has_value(), zeros) << tool.id;
  }
}

TEST_F(ToolProcesses, TheToolSeesOnlyItsEnvironmentFolderAndThreePipes) {
  prepare();
  ::setenv("VELK_TEST_SECRET_TOKEN", "do-not-pass", 1);
  // Such a descriptor survives an exec, so the tool would inherit it unless the runtime sees to
  // its closing.
  int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GE(leaked, 3);

  Events env_events;
  // The catalogue allows NVIM_APPNAME but not FOO. The spawn still succeeds, so a name that is not
  // allowed is dropped, not treated as an error.
  start(env_events, {"env"}, "p", {{"FOO", "1"}, {"NVIM_APPNAME", "velk"}});
  EXPECT_EQ(env_events.exit_event()["code"], 0);
  const std::string env = env_events.output("stdout");
  EXPECT_NE(env.find("VELK_PLUGIN_ID=p\n"), std::string::npos) << env;
  EXPECT_NE(env.find("NVIM_APPNAME=velk\n"), std::string::npos) << env;
  EXPECT_NE(env.find("PATH="), std::string::npos) << env;
  EXPECT_EQ(env.find("FOO="), std::string::npos) << env;
  // The variable is set in the test program itself, so finding it here would mean that the tool
  // inherited the surrounding environment.
  EXPECT_EQ(env.find("VELK_TEST_SECRET_TOKEN"), std::string::npos) << env;

  Events fd_events;
  // The script replaces itself with ls, so /proc/self/fd lists what the tool itself was given.
  start(fd_events, {"fds"});
  EXPECT_EQ(fd_events.exit_event()["code"], 0);
  std::istringstream lines(fd_events.output("stdout"));
  std::set<std::string> fds;
  for (std::string line; std::getline(lines, line);) fds.insert(line);
  // ls itself holds the folder it lists open.
  EXPECT_TRUE(fds == (std::set<std::string>{"0", "1", "2"}) || fds == (std::set<std::string>{"0", "1", "2", "3"}))
      << fd_events.output("stdout");
  // If the leaked descriptor is number 3, ls may have opened its folder under the same number, and
  // the count is compared with itself. Any higher number must be missing.
  EXPECT_EQ(fds.count(std::to_string(leaked)), leaked == 3 ? fds.count("3") : 0u);

  Events pwd_events;
  start(pwd_events, {"pwd"}, "p", {}, temp_.path.string());
  EXPECT_EQ(pwd_events.exit_event()["code"], 0);
  EXPECT_EQ(pwd_events.output("stdout"), temp_.path.string() + "\n");
  ::close(leaked);
  ::unsetenv("VELK_TEST_SECRET_TOKEN");
}

TEST_F(ToolProcesses, OutputArrivesNumberedAndWholeBeforeTheExit) {
  prepare();
  Events events;
  // The script writes 3000000 bytes, far more than a pipe holds, so it can finish only if its
  // output is read while it runs.
  start(events, {"flood"});
  json exit = events.exit_event();
  // The whole object is compared, so an extra or missing member fails as well. A normal end has a
  // code and a null signal.
  EXPECT_EQ(exit, json::parse(R"({"kind": "exit", "handleId": 1, "code": 0, "signal": null, "reason": "exit"})"));
  std::lock_guard lock(events.mutex);
  uint64_t expected_sequence = 0;
  size_t bytes = 0;
  // Leaves out the last event, the exit. Written as i + 1 < size because size() - 1 would wrap
  // around on an empty list.
  for (size_t i = 0; i + 1 < events.all.size(); ++i) {
    const auto& e = events.all[i];
    ASSERT_EQ(e["kind"], "data");
    ASSERT_EQ(e["stream"], "stdout");
    // Starts at 0 and rises by one for each chunk, so a lost, repeated or reordered chunk shows up
    // here.
    EXPECT_EQ(e["sequence"], expected_sequence++);
    auto chunk = velk::updater::decode_base64(e["data"].get<std::string>());
    ASSERT_TRUE(chunk);
    // With at most 8192 bytes in a chunk, 3000000 bytes need at least 367 events: 366 full ones
    // carry 2998272 bytes and leave 1728.
    EXPECT_LE(chunk->size(), 8192u);
    bytes += chunk->size();
  }
  EXPECT_EQ(bytes, 3000000u);
}

// Compares the raw text, because nlohmann::json keeps an object's members sorted by name and
// parsing would hide the order they were sent in.
TEST_F(ToolProcesses, EventTextsKeepTheirMemberOrder) {
  prepare();
  std::mutex mutex;
  std::vector<std::string> texts;
  auto run = [&](std::vector<std::string> args) {
    texts.clear();
    Events events;
    // The text is stored before it is passed on, so once exit_event returns, the exit text is
    // already in the list.
    auto handle = runtime_->spawn("p", "fake", args, {}, {}, [&](std::string text) {
      {
        std::lock_guard lock(mutex);
        texts.push_back(text);
      }
      events.sink()(text);
    });
    EXPECT_TRUE(handle);
    events.exit_event();
    std::lock_guard lock(mutex);
    return texts;
  };
  auto exit_only = run({"exit", "3"});
  // The "exit" mode prints nothing, so the exit event stands alone.
  ASSERT_EQ(exit_only.size(), 1u);
  EXPECT_EQ(exit_only[0], R"({"kind":"exit","handleId":1,"code":3,"signal":null,"reason":"exit"})");

  auto echoed = run({"echo", "x"});
  ASSERT_EQ(echoed.size(), 3u);
  // The two streams come through separate pipes, so either may be first; the stream name is read
  // from each text. Both carry sequence 0: the numbers count for each stream on its own.
  for (size_t i = 0; i < 2; ++i) {
    const std::string stream = json::parse(echoed[i])["stream"];
    EXPECT_TRUE(echoed[i].starts_with(R"({"kind":"data","handleId":2,"stream":")" + stream + R"(","data":")")) << echoed[i];
    EXPECT_TRUE(echoed[i].ends_with(R"(","sequence":0})")) << echoed[i];
  }
}

TEST_F(ToolProcesses, WritesArriveInCallOrderAndEndClosesTheInput) {
  prepare();
  Events events;
  uint64_t handle = start(events, {"cat"});
  std::vector<std::future<Result<void>>> answers;
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    // Shared with the callback, because the answer may come after this round of the loop has
    // ended.
    auto done = std::make_shared<std::promise<Result<void>>>();
    answers.push_back(done->get_future());
    std::string line = "line " + std::to_string(i) + "\n";
    expected += line;
    // No answer is awaited between calls, so many writes can be waiting at once and only the
    // runtime keeps them in order.
    runtime_->write("p", handle, base64(line), [done](Result<void> r) { done->set_value(r); });
  }
  // Called while writes may still be waiting. The input must close after the last of them, or the
  // output would lack its final lines.
  ASSERT_TRUE(runtime_->end("p", handle));
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(a.get());
  }
  // cat ends at the end of its input, so a clean exit proves that the pipe really was closed.
  EXPECT_EQ(events.exit_event()["code"], 0);
  EXPECT_EQ(events.output("stdout"), expected);
}

TEST_F(ToolProcesses, AKillTakesTheWholeGroupOnceWithTheFirstReason) {
  prepare();
  Events events;
  // The shell ignores SIGTERM and its background sleep inherits that, so a mere request to stop
  // ends neither. Killing the shell alone would leave the sleep running.
  uint64_t handle = start(events, {"stubborn"});
  // Wait for the grandchild's pid on standard output.
  std::string pid_text;
  for (int i = 0; i < 1000 && pid_text.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_text = events.output("stdout");
  }
  const pid_t grandchild = std::stoi(pid_text);
  ASSERT_TRUE(runtime_->kill("p", handle, "timeout"));
  // A second kill succeeds but changes nothing: the exit event keeps the reason of the first.
  ASSERT_TRUE(runtime_->kill("p", handle, "killed"));
  json exit = events.exit_event();
  EXPECT_EQ(exit["reason"], "timeout");
  // The signal is sent as decimal text, "9" here, and the code is null because the process did not
  // exit by itself.
  EXPECT_EQ(exit["signal"], std::to_string(SIGKILL));
  EXPECT_EQ(exit["code"], nullptr);
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    // A killed process keeps its /proc entry until its parent reaps it, so state Z counts as gone
    // too. The loop allows about two seconds.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    gone = !stat || fields.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  // The record goes right after the exit event.
  for (int i = 0; i < 200 && runtime_->live_processes() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime_->live_processes(), 0u);
}

TEST_F(ToolProcesses, AClosedOrStuckInputFailsTheWriteAndNeverTheProgram) {
  prepare();
  Events closing;
  uint64_t handle = start(closing, {"closes-input"});
  // Gives the script time to close its input while it is still in its one-second sleep, so the
  // write meets a live process with no reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the writing program;
  // here it has to come back as a failed answer.
  auto written = write(handle, "after the tool closed its input");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("tool_spawn_failed: 写入失败：")) << written.error();
  EXPECT_EQ(closing.exit_event()["code"], 0);

  // A tool that never reads: the write waits without holding anyone up, and fails once
  // the tool is killed.
  Events deaf;
  handle = start(deaf, {"deaf"});
  std::promise<Result<void>> done;
  auto answer = done.get_future();
  // These 4194304 bytes exceed the 64 KiB a Linux pipe holds by default, so the write cannot
  // finish without a reader.
  runtime_->write("p", handle, base64(std::string(4 << 20, 'x')), [&done](Result<void> r) { done.set_value(r); });
  // A timeout is the expected result: the answer is still open, while this thread is free to go on
  // and kill the tool.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(runtime_->kill("p", handle, "output_limit"));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto failed = answer.get();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("tool_spawn_failed: 写入失败：")) << failed.error();
  EXPECT_EQ(deaf.exit_event()["reason"], "output_limit");
}

TEST_F(ToolProcesses, RevokeKillsThePluginsProcessesAndForgetsItsPolicy) {
  prepare("p");
  // A second plugin with the same tool, to show that the revocation stays with the plugin it
  // names.
  prepare("other");
  Events mine, theirs;
  start(mine, {"deaf"}, "p");
  uint64_t other_handle = start(theirs, {"deaf"}, "other");
  runtime_->revoke("p");
  EXPECT_EQ(mine.exit_event()["reason"], "killed");
  // The count drops shortly after the exit event, so it is polled before it is checked below.
  for (int i = 0; i < 200 && runtime_->live_processes() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime_->policy("p"), json::parse(R"({"declared": [], "granted": [], "choices": {}})"));
  EXPECT_EQ(runtime_->get("p", "fake").error(), "tool_not_declared: fake");
  EXPECT_EQ(runtime_->live_processes(), 1u);
  runtime_->kill_all();
  EXPECT_EQ(theirs.exit_event()["reason"], "killed");
  // The handle ties the event to the process of the other plugin.
  EXPECT_EQ(theirs.exit_event()["handleId"], other_handle);
}

namespace {

// Whether a process has ended (gone, or a zombie nobody reaped yet).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  return !stat || fields.find(") Z") != std::string::npos;
}

// Reads the parent from the line "pid (name) state parent ...". For "412 (sleep) S 407" the rest
// after the bracket is "S 407" and the result is 407. Returns -1 when the line cannot be read.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string fields;
  std::getline(stat, fields);
  // Searches from the end, because a program's name may itself contain a closing bracket.
  auto close = fields.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(fields.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

}  // namespace

// The program that the next test kills: it starts a tool that keeps a sleeping grandchild,
// writes the grandchild's pid to VELK_TOOL_HELPER_OUT and waits to be killed.
TEST_F(ToolProcesses, HelperProgramKilledWithItsToolRunning) {
  const char* out = std::getenv("VELK_TOOL_HELPER_OUT");
  if (!out) GTEST_SKIP() << "runs only inside the program that ToolGuard.ToolsDieWithAKilledProgram kills";
  prepare();
  Events events;
  start(events, {"stubborn"});
  std::string pid_text;
  for (int i = 0; i < 2000 && pid_text.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid_text = events.output("stdout");
  }
  // Written under another name and then renamed, so the waiting test never reads half a number.
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the rename.
  std::ofstream(std::string(out) + ".part") << pid_text;
  fs::rename(std::string(out) + ".part", out);
  // pause returns after a handled signal, hence the loop. The fixture is never torn down, so no
  // ordinary cleanup can end the tool.
  for (;;) ::pause();
}

// SIGKILL runs no code of the program's: its tools and their children still end with it.
TEST(ToolGuard, ToolsDieWithAKilledProgram) {
  TempDir temp;
  const std::string out = (temp.path / "pids").string();
  std::string filter = "--gtest_filter=ToolProcesses.HelperProgramKilledWithItsToolRunning";
  // Runs this same test binary again as a separate program, limited by the filter to the helper
  // test.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back("VELK_TOOL_HELPER_OUT=" + out);
  // The pointers are taken once the list of strings is complete, because adding to it may move the
  // strings.
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t program = -1;
  ASSERT_EQ(::posix_spawn(&program, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);

  std::string pid_text;
  // Waits up to 30 seconds, longer than the 20 the helper allows its tool.
  for (int i = 0; i < 3000 && pid_text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::getline(in, pid_text);
  }
  ASSERT_FALSE(pid_text.empty()) << "the helper program did not start its tool";
  const pid_t grandchild = std::stoi(pid_text);
  // The helper passes on the grandchild's pid alone; its parent is the tool, as long as that is
  // alive. A value of 1 or less would mean an orphan or an unreadable entry, and must not reach
  // the group kill below.
  const pid_t tool = parent_of(grandchild);
  ASSERT_GT(tool, 1);
  // Both must be running before the kill, or finding them ended afterwards would prove nothing.
  ASSERT_FALSE(ended(tool));
  ASSERT_FALSE(ended(grandchild));

  ::kill(program, SIGKILL);
  // Waiting for the helper reaps it and makes sure that it is dead before the polling starts.
  int status = 0;
  ::waitpid(program, &status, 0);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ended(tool) && ended(grandchild);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended(tool)) << "the tool outlived the program";
  EXPECT_TRUE(ended(grandchild)) << "the tool's child outlived the program";
  // A negative pid addresses the process group, so a failed test does not leave the sleep behind.
  if (!gone) ::kill(-tool, SIGKILL);
}
