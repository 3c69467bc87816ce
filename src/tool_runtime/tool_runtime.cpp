/*
 * Enforces a per-plugin policy on external tools and runs them as child processes with streamed
 * output. A request passes check() against the catalogue and the plugin's lists; get() settles on
 * a system or downloaded copy and records it in prepared_, and spawn() starts what is recorded
 * there. Each process is then served by two reader threads, a writer that drains a queue into
 * stdin, and a watcher that reaps the child, sends the exit event and drops the table entry.
 * mutex_ guards the runtime's maps and each Process has a mutex of its own; the two are not held
 * together.
 */
#include "tool_runtime/tool_runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "common/shutdown.h"
#include "tool_runtime/child_process.h"
#include "tool_runtime/group_guard.h"
#include "tool_runtime/tool_install.h"
#include "updater/minisign.h"

namespace velk::tool_runtime {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Limits the raw bytes in one data event: a full read of 8192 bytes becomes 10924 characters of
// Base64.
constexpr size_t kReadChunk = 8192;
// How long the writer waits for room in a full pipe before it looks again at whether the process
// has ended.
constexpr std::chrono::milliseconds kWritePoll{100};
constexpr std::chrono::seconds kTeardownWait{5};

// Variables of ours a tool may see; everything else of our environment stays ours.
constexpr const char* kInheritedEnv[] = {"PATH",    "HOME",    "USERPROFILE", "TMPDIR",          "TEMP",
                                          "TMP",     "LANG",    "SystemRoot",  "WINDIR",          "PATHEXT",
                                          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};

// revoke() and policy() find a plugin's entries by the prefix "<plugin>::", so a change of
// separator has to be made there as well.
std::string key_of(const std::string& plugin, const std::string& tool) { return plugin + "::" + tool; }

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string base64_of(const char* data, size_t size) {
  // The encoded length includes the terminating NUL, so the buffer is one longer than the text
  // until the resize below: 3 bytes need a buffer of 5 and give 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The message shows "0" as the needed version when the catalogue sets no minimum.
std::string system_unavailable(const ToolEntry& tool) {
  return "tool_unavailable: 系统 " + tool.name + " 不可用（版本需 ≥ " + tool.min_version.value_or("0") + "），请改用下载版";
}

}  // namespace

// One entry of a process's stdin queue. With `close` set, the writer closes stdin and looks at
// neither `bytes` nor `answer`.
struct WriteJob {
  std::string bytes;
  WriteAnswer answer;
  bool close = false;
};

// State shared by the threads of one child. Each thread holds a shared_ptr, so the object outlives
// its entry in processes_. The handle, pid, plugin and sink are set before the threads start and
// stay unchanged, which is why they are read without the lock.
struct Process {
  uint64_t handle = 0;
  pid_t pid = -1;  // also the process group
  std::string plugin;
  EventSink sink;
  std::thread stdout_reader, stderr_reader;

  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  int stdin_fd = -1;         // owned by the writer thread once it runs
  bool input_closed = false;  // no further writes are taken
  std::deque<WriteJob> writes;
  // The child has ended but may still be a zombie; its output can still be arriving and its group
  // can still be killed.
  bool exited = false;
  // The zombie has been collected, so the pid may be reused: no signal may be sent and no write
  // queued from here on.
  bool reaped = false;
  // The first reason given stays and is reported in the exit event.
  std::string kill_reason;
  bool kill_sent = false;
};

namespace {

// Runs on the stdout and the stderr reader thread, so the sink can be entered by both at once.
// Sequence numbers count per stream: each starts at 0.
void send_data(Process& process, const char* stream, uint64_t sequence, const char* data, size_t size) {
  ordered_json event;
  event["kind"] = "data";
  event["handleId"] = process.handle;
  event["stream"] = stream;
  event["data"] = base64_of(data, size);
  event["sequence"] = sequence;
  process.sink(event.dump());
}

// Owns `fd` and reads until end of file or an error. End of file comes once every holder of the
// pipe's write end has closed it, descendants of the tool included. A chunk can end in the middle
// of a multi-byte character, so the receiver has to join the decoded bytes before reading them as
// text.
void read_stream(std::shared_ptr<Process> process, int fd, const char* stream) {
  char buffer[kReadChunk];
  uint64_t sequence = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    send_data(*process, stream, sequence++, buffer, static_cast<size_t>(n));
  }
  ::close(fd);
}

// Writes all of `bytes` to the non-blocking descriptor; gives up when the process has
// ended and the pipe stays full (a descendant holding it open without reading).
Result<void> write_all(Process& process, int fd, const std::string& bytes) {
  // Counts the bytes the pipe has taken, since one write may take just a part. With 100000 bytes
  // and room for 65536, `done` becomes 65536, the next write reports EAGAIN, and the rest follows
  // once poll sees room.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    // EAGAIN means the pipe is full and is worth waiting for; other errors end the write.
    if (errno != EAGAIN) {
      // Saved first because the signal calls below may overwrite errno before the message is
      // built.
      int code = errno;
      if (code == EPIPE) {
        // The signal was blocked for this thread: take it so it never reaches the program.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        timespec zero{0, 0};
        // The zero timeout makes this take a pending SIGPIPE without waiting; the call fails once
        // none is left.
        while (sigtimedwait(&pipe_only, nullptr, &zero) > 0) {
        }
      }
      return std::unexpected(std::string("tool_spawn_failed: 写入失败：") + std::strerror(code));
    }
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(kWritePoll.count()));
    std::lock_guard lock(process.mutex);
    // Both conditions are needed: after the child has ended, a descendant may still be reading,
    // and then the pipe gets room and the write goes on.
    if (process.exited && !(p.revents & POLLOUT))
      return std::unexpected("tool_spawn_failed: 写入失败：进程已结束");
  }
  return {};
}

// One writer per process keeps the order of the page's writes and never blocks the caller.
void write_loop(std::shared_ptr<Process> process) {
  // A write to a pipe without a reader raises SIGPIPE, whose default action ends the whole
  // program. Blocked in this thread, it shows up as EPIPE in write_all() instead.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
  int fd;
  {
    std::lock_guard lock(process->mutex);
    // From here the local copy is the one that counts: -1 in it means closed, while
    // process->stdin_fd keeps its old value.
    fd = process->stdin_fd;
  }
  for (;;) {
    WriteJob job;
    {
      std::unique_lock lock(process->mutex);
      // Queued jobs go before `reaped`: the thread leaves only when the queue is empty, so each
      // write that was accepted still gets its answer after the process has ended.
      process->wake.wait(lock, [&] { return !process->writes.empty() || process->reaped; });
      if (process->writes.empty()) break;
      // The job is moved out so that the slow write runs without the lock; meanwhile further
      // writes can be queued and the process can be killed.
      job = std::move(process->writes.front());
      process->writes.pop_front();
    }
    if (job.close) {
      if (fd >= 0) ::close(fd);
      fd = -1;
      continue;
    }
    Result<void> outcome = fd < 0 ? Result<void>(std::unexpected("invalid_request: stdin 已关闭"))
                                  : write_all(*process, fd, job.bytes);
    // Called without the process lock, so the callback may queue another write. The next job waits
    // until it returns.
    if (job.answer) job.answer(std::move(outcome));
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

// ---- Environment --------------------------------------------------------------------------

std::vector<std::string> tool_environment(const std::string& plugin, const std::vector<std::string>& allowed_env,
                                          const std::map<std::string, std::string>& env) {
  // Later steps overwrite earlier ones: if allowed_env lists PATH, the caller's PATH replaces the
  // inherited one. Entries of `env` that are not allowed are dropped without an error. The result
  // is sorted by name because it comes from a map.
  std::map<std::string, std::string> chosen;
  for (const char* name : kInheritedEnv)
    if (const char* value = std::getenv(name)) chosen[name] = value;
  chosen["VELK_PLUGIN_ID"] = plugin;
  for (const auto& [name, value] : env)
    if (contains(allowed_env, name)) chosen[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : chosen) out.push_back(name + "=" + value);
  return out;
}

// ---- Policy -------------------------------------------------------------------------------

ToolRuntime::ToolRuntime(CatalogStore& store, RuntimeOptions options) : store_(store), options_(std::move(options)) {}

ToolRuntime::~ToolRuntime() {
  // Must come before the lock, since kill_all() takes mutex_ itself. The wait that follows gives
  // the detached watch() threads, which use this object, time to empty processes_.
  kill_all();
  std::unique_lock lock(mutex_);
  all_gone_.wait_for(lock, kTeardownWait, [this] { return processes_.empty(); });
}

void ToolRuntime::declare(const std::string& plugin, std::vector<std::string> tools) {
  std::lock_guard lock(mutex_);
  // Replaces the whole list and leaves the grants and source choices as they are.
  policies_[plugin].declared = std::move(tools);
}

void ToolRuntime::grant(const std::string& plugin, std::vector<std::string> tools) {
  std::lock_guard lock(mutex_);
  // Not compared with the declared list here; check() wants the tool in both, so a grant for an
  // undeclared tool has no effect.
  policies_[plugin].granted = std::move(tools);
}

// Forgets the plugin's policy, choices and prepared tools, then kills its processes. The entries
// in processes_ stay until watch() has sent their exit events.
void ToolRuntime::revoke(const std::string& plugin) {
  std::vector<std::shared_ptr<Process>> owned;
  {
    std::lock_guard lock(mutex_);
    policies_.erase(plugin);
    // The separator belongs to the prefix: "a::" does not match the key "ab::x" of plugin "ab".
    const std::string prefix = plugin + "::";
    std::erase_if(choices_, [&](const auto& item) { return item.first.starts_with(prefix); });
    std::erase_if(prepared_, [&](const auto& item) { return item.first.starts_with(prefix); });
    for (const auto& [handle, process] : processes_)
      if (process->plugin == plugin) owned.push_back(process);
  }
  // Done after mutex_ is released, on shared pointers that keep the processes alive even if
  // watch() erases them meanwhile.
  for (const auto& process : owned) kill_process(*process, "killed");
}

// An unknown plugin gets empty lists rather than an error. The keys under "choices" keep their
// full "<plugin>::<tool>" form.
json ToolRuntime::policy(const std::string& plugin) const {
  std::lock_guard lock(mutex_);
  json answer = {{"declared", json::array()}, {"granted", json::array()}, {"choices", json::object()}};
  if (auto it = policies_.find(plugin); it != policies_.end()) {
    answer["declared"] = it->second.declared;
    answer["granted"] = it->second.granted;
  }
  const std::string prefix = plugin + "::";
  for (const auto& [key, source] : choices_)
    if (key.starts_with(prefix)) answer["choices"][key] = source;
  return answer;
}

// Needs the tool to be declared, not granted. The choice counts from the next get(); a copy
// already in prepared_ stays in use by spawn() until then.
Result<void> ToolRuntime::set_source(const std::string& plugin, const std::string& tool, const std::string& source) {
  if (source != "system" && source != "bundled") return std::unexpected("invalid_request: source 只能是 system / bundled");
  std::lock_guard lock(mutex_);
  auto it = policies_.find(plugin);
  if (it == policies_.end() || !contains(it->second.declared, tool)) return std::unexpected("tool_not_declared: " + tool);
  choices_[key_of(plugin, tool)] = source;
  return {};
}

// An empty result means the plugin made no choice, and the caller applies its own default. Takes
// mutex_, so it must not be called with that lock held.
std::optional<std::string> ToolRuntime::choice(const std::string& plugin, const std::string& tool) const {
  std::lock_guard lock(mutex_);
  auto it = choices_.find(key_of(plugin, tool));
  if (it == choices_.end()) return std::nullopt;
  return it->second;
}

// The order of the tests decides which error is reported: catalogue, revocation and platform come
// before the plugin's policy. `granted` false asks for a declared tool only, as probe() does. The
// entries are returned as copies, so the result does not depend on the catalogue passed in.
Result<ToolRuntime::Checked> ToolRuntime::check(const Catalog& catalog, const std::string& plugin,
                                                const std::string& tool, bool granted) const {
  const ToolEntry* entry = find_entry(catalog, tool);
  if (!entry) return std::unexpected("tool_not_declared: " + tool);
  if (is_revoked(catalog, *entry)) return std::unexpected("tool_revoked: " + entry->id + "@" + entry->version);
  const PlatformEntry* platform = platform_entry(*entry);
  if (!platform) return std::unexpected("tool_unavailable: " + entry->id + " 当前平台没有产物");
  std::lock_guard lock(mutex_);
  auto it = policies_.find(plugin);
  if (it == policies_.end() || !contains(it->second.declared, tool)) return std::unexpected("tool_not_declared: " + tool);
  if (granted && !contains(it->second.granted, tool)) return std::unexpected("tool_denied: " + tool);
  return Checked{*entry, *platform};
}

// ---- Catalogue-backed commands ------------------------------------------------------------

Result<json> ToolRuntime::list(const std::string& plugin) {
  // Lists the whole catalogue, whatever the plugin has declared or been granted.
  store_.ensure_loaded();
  const Catalog catalog = store_.current();
  json answer = json::array();
  for (const auto& tool : catalog.tools) {
    const PlatformEntry* platform = platform_entry(tool);
    bool downloaded = false;
    if (platform) {
      auto paths = release_paths(store_.settings(), tool, *platform);
      // With an error code, exists() reports a failure as false instead of throwing, so an
      // unreadable folder counts as not downloaded.
      std::error_code ec;
      downloaded = paths && fs::exists(paths->marker, ec);
    }
    const auto unavailable = download_unavailable_reason(tool);
    // "available" speaks of the download alone. "source" falls back to "bundled" without looking
    // for a system copy, so for a "prefer-system" tool it can differ from what probe() reports as
    // selected.
    json row = {{"id", tool.id},
                {"name", tool.name},
                {"version", tool.version},
                {"risk", tool.risk},
                {"available", !unavailable},
                {"downloaded", downloaded},
                {"source", choice(plugin, tool.id).value_or("bundled")}};
    if (unavailable) row["reason"] = *unavailable;
    answer.push_back(std::move(row));
  }
  return answer;
}

// Reports what could be used without installing anything or filling prepared_, so a spawn() still
// needs get().
Result<json> ToolRuntime::probe(const std::string& plugin, const std::string& tool) {
  store_.ensure_loaded();
  auto checked = check(store_.current(), plugin, tool, false);
  if (!checked) return std::unexpected(checked.error());
  std::optional<SystemTool> system;
  if (checked->tool.resolve == "prefer-system") system = probe_system_tool(checked->tool, options_.probe_options());
  // A stored choice wins even if no system copy was found. Without one, a found system copy gives
  // "system" and otherwise "bundled".
  const std::string selected = choice(plugin, tool).value_or(system ? "system" : "bundled");
  json system_json = nullptr;
  if (system) system_json = {{"path", system->path.string()}, {"version", system->version}};
  const auto unavailable = download_unavailable_reason(checked->tool);
  json answer{{"id", checked->tool.id},          {"name", checked->tool.name},
              {"version", checked->tool.version}, {"risk", checked->tool.risk},
              {"size", checked->platform.size},   {"system", system_json},
              {"selected", selected},
              {"downloadable", !unavailable}};
  if (unavailable) answer["reason"] = *unavailable;
  return answer;
}

// Resolves a granted tool to an executable, installing it if needed, and records the result for
// spawn(). A later get() replaces the record; processes already running are not affected.
Result<json> ToolRuntime::get(const std::string& plugin, const std::string& tool) {
  store_.ensure_loaded();
  auto checked = check(store_.current(), plugin, tool, true);
  if (!checked) return std::unexpected(checked.error());
  const ToolEntry& entry = checked->tool;
  const auto chosen = choice(plugin, tool);
  Resolved resolved;
  resolved.base_args = checked->platform.base_args;
  resolved.allowed_env = entry.allowed_env;
  // Fills `resolved` only on success, so after a failed probe use_bundled() starts from the
  // catalogue values alone.
  auto use_system = [&]() -> bool {
    auto system = probe_system_tool(entry, options_.probe_options());
    if (!system) return false;
    resolved.executable = system->path;
    resolved.source = "system";
    resolved.version = system->version;
    return true;
  };
  auto use_bundled = [&]() -> Result<void> {
    if (auto unavailable = download_unavailable_reason(entry)) return std::unexpected("tool_unavailable: " + *unavailable);
    auto installed = install_bundled_tool(store_.settings(), entry, checked->platform);
    if (!installed) return std::unexpected(installed.error());
    resolved.executable = *installed;
    resolved.source = "bundled";
    resolved.version = entry.version;
    return {};
  };
  // An explicit "system" fails rather than falling back to a download. Without a choice, a
  // "prefer-system" tool tries the system copy first: use_system() stands last in the condition
  // below, so it runs only in that case, and its failure leads to the bundled copy.
  if (chosen == "system") {
    if (!use_system()) return std::unexpected(system_unavailable(entry));
  } else if (chosen == "bundled" || entry.resolve != "prefer-system" || !use_system()) {
    if (auto done = use_bundled(); !done) return std::unexpected(done.error());
  }
  json answer = {{"id", entry.id}, {"version", resolved.version}, {"source", resolved.source}};
  // Locked only now, because the probe and the installation can take long and choice() takes the
  // same lock.
  std::lock_guard lock(mutex_);
  prepared_[key_of(plugin, tool)] = std::move(resolved);
  return answer;
}

// ---- Processes ----------------------------------------------------------------------------

Result<uint64_t> ToolRuntime::spawn(const std::string& plugin, const std::string& tool,
                                    const std::vector<std::string>& args, const std::optional<std::string>& cwd,
                                    const std::map<std::string, std::string>& env, EventSink sink) {
  // No catalogue load here: a process needs a get() first, which loaded it.
  auto checked = check(store_.current(), plugin, tool, true);
  if (!checked) return std::unexpected(checked.error());
  Resolved resolved;
  {
    // Copied under the lock, since a get() or revoke() on another thread may change or erase the
    // entry.
    std::lock_guard lock(mutex_);
    auto it = prepared_.find(key_of(plugin, tool));
    if (it == prepared_.end()) return std::unexpected("tool_unavailable: 还没有调用 get(" + tool + ")");
    resolved = it->second;
  }
  struct stat info {};
  // The file may have gone since get(). stat follows symbolic links, so a link to a regular file
  // passes.
  if (::stat(resolved.executable.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected("tool_unavailable: " + tool + " 的可执行文件不见了，请重新 get()");
  SpawnSpec spec;
  spec.program = resolved.executable;
  // The catalogue's arguments come first and the caller's follow: base {"-q"} with args {"x"} runs
  // as "-q x".
  spec.args = resolved.base_args;
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = tool_environment(plugin, resolved.allowed_env, env);
  if (cwd) {
    std::error_code ec;
    if (!fs::is_directory(*cwd, ec)) return std::unexpected("invalid_request: cwd 不存在");
    spec.cwd = fs::path(*cwd);
  }
  auto child = spawn_child(spec);
  if (!child) return std::unexpected("tool_spawn_failed: " + child.error());
  ::fcntl(child->stdin_fd, F_SETFL, ::fcntl(child->stdin_fd, F_GETFL) | O_NONBLOCK);

  auto process = std::make_shared<Process>();
  process->pid = child->pid;
  process->plugin = plugin;
  process->sink = std::move(sink);
  process->stdin_fd = child->stdin_fd;
  {
    std::lock_guard lock(mutex_);
    // Entered in the table before any thread starts. If a child that ends at once were erased by
    // watch() before it was added, its entry would stay for good.
    process->handle = next_handle_++;
    processes_[process->handle] = process;
  }
  // Both readers must be stored before the watch() thread starts, because it joins them. Output
  // events can reach the sink before spawn() has returned the handle.
  process->stdout_reader = std::thread(read_stream, process, child->stdout_fd, "stdout");
  process->stderr_reader = std::thread(read_stream, process, child->stderr_fd, "stderr");
  std::thread(write_loop, process).detach();
  std::thread([this, process] { watch(process); }).detach();
  return process->handle;
}

// Ends a process in a fixed order. Joining the readers before the exit event puts it behind all
// data events, and erasing the entry last means that an empty processes_ tells the destructor
// every exit event has been delivered.
void ToolRuntime::watch(std::shared_ptr<Process> process) {
  // The ended child stays a zombie until its output is read, so its group id cannot be
  // taken by another process while a kill may still be sent to it.
  siginfo_t info{};
  // WNOWAIT reports the end but leaves the child waitable for the waitpid() below.
  while (::waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(process->mutex);
    // Lets write_all() give up on a pipe that stays full.
    process->exited = true;
  }
  // Can last beyond the child's end while a descendant holds the pipes open. A kill still reaches
  // the group during that time because `reaped` is not set yet.
  process->stdout_reader.join();
  process->stderr_reader.join();
  int status = 0;
  std::string reason;
  {
    std::lock_guard lock(process->mutex);
    // Reaping and setting `reaped` happen under one lock, so kill_process() cannot signal a pid
    // that has just been freed. The call returns promptly, as the child has already ended.
    while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    release_process_group(process->pid);
    process->reaped = true;
    // A kill requested after the child ended by itself, but before this point, is still reported
    // as the reason, next to the child's own exit code.
    reason = !process->kill_reason.empty() ? process->kill_reason : process->kill_sent ? "killed" : "exit";
  }
  // Wakes the writer so that it can finish its queue and close stdin.
  process->wake.notify_all();
  const ChildExit exit = exit_of(status);
  ordered_json event;
  event["kind"] = "exit";
  event["handleId"] = process->handle;
  event["code"] = exit.code ? json(*exit.code) : json(nullptr);
  // The signal is its number as text, for example "9" for SIGKILL, and null if the child was not
  // ended by one.
  event["signal"] = exit.signal ? json(std::to_string(*exit.signal)) : json(nullptr);
  event["reason"] = reason;
  process->sink(event.dump());
  std::lock_guard lock(mutex_);
  processes_.erase(process->handle);
  all_gone_.notify_all();
}

// Returns null for an unknown handle and for a process whose exit event has been sent and entry
// erased.
std::shared_ptr<Process> ToolRuntime::find_process(uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = processes_.find(handle);
  return it == processes_.end() ? nullptr : it->second;
}

void ToolRuntime::kill_process(Process& process, const std::string& reason) {
  std::lock_guard lock(process.mutex);
  // Recorded before the early return, and only once: a "timeout" followed by kill_all() is still
  // reported as "timeout".
  if (process.kill_reason.empty()) process.kill_reason = reason;
  if (process.kill_sent || process.reaped) return;
  process.kill_sent = true;
  ::kill(-process.pid, SIGKILL);
}

void ToolRuntime::write(const std::string& plugin, uint64_t handle, const std::string& base64_data,
                        WriteAnswer answer) {
  auto process = find_process(handle);
  if (!process) return answer(std::unexpected("invalid_request: 进程不存在"));
  if (process->plugin != plugin) return answer(std::unexpected("tool_denied: 进程不属于该插件"));
  // Decoded before the lock is taken. Empty data is queued too and answered in its turn.
  auto bytes = updater::decode_base64(base64_data);
  if (!bytes) return answer(std::unexpected("invalid_request: base64 无效"));
  {
    std::lock_guard lock(process->mutex);
    // Tested under the same lock as the push: the writer leaves once the process is reaped and the
    // queue is empty, and a job added after that would never be answered.
    if (process->reaped) return answer(std::unexpected("invalid_request: 进程不存在"));
    if (process->input_closed) return answer(std::unexpected("invalid_request: stdin 已关闭"));
    process->writes.push_back({std::move(*bytes), std::move(answer), false});
  }
  process->wake.notify_all();
}

Result<void> ToolRuntime::end(const std::string& plugin, uint64_t handle) {
  auto process = find_process(handle);
  // A process that is already gone counts as ended, so a late or repeated call succeeds.
  if (!process) return {};
  if (process->plugin != plugin) return std::unexpected("tool_denied: 进程不属于该插件");
  {
    std::lock_guard lock(process->mutex);
    if (process->input_closed) return {};
    // Set together with the push, so no write can be queued behind the close job.
    process->input_closed = true;
    process->writes.push_back({{}, nullptr, true});  // after the writes already queued
  }
  process->wake.notify_all();
  return {};
}

Result<void> ToolRuntime::kill(const std::string& plugin, uint64_t handle, const std::optional<std::string>& reason) {
  auto process = find_process(handle);
  if (!process) return {};
  if (process->plugin != plugin) return std::unexpected("tool_denied: 进程不属于该插件");
  // Two reasons are passed on as they are; a missing one or any other text is recorded as
  // "killed".
  const std::string recorded = reason == "output_limit" || reason == "timeout" ? *reason : "killed";
  kill_process(*process, recorded);
  return {};
}

// Sends the signals and returns without waiting for the processes to end; the destructor does the
// waiting.
void ToolRuntime::kill_all() {
  std::vector<std::shared_ptr<Process>> all;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, process] : processes_) all.push_back(process);
  }
  for (const auto& process : all) kill_process(*process, "killed");
}

// Still counts a process that has ended until its exit event has been sent.
size_t ToolRuntime::live_processes() const {
  std::lock_guard lock(mutex_);
  return processes_.size();
}

ToolRuntime& tool_runtime() {
  // Created on the first call and never deleted, so the destructor does not run for it and the
  // shutdown hook does the killing.
  static ToolRuntime* runtime = [] {
    auto* created = new ToolRuntime(catalog_store());
    common::on_shutdown("tool processes", [created] { created->kill_all(); });
    return created;
  }();
  return *runtime;
}

}  // namespace velk::tool_runtime
