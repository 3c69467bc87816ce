// The per-plugin policy for external tools and the tool processes: which plugin declared
// and was granted which tool, which copy it runs (the system's or the downloaded one), and
// every running process with its streamed output. Errors begin with a machine code and a
// colon ("tool_denied: …").
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_runtime/catalog.h"
#include "tool_runtime/system_probe.h"

namespace velk::tool_runtime {

template <typename T>
using Result = std::expected<T, std::string>;

// Receives the JSON text of each event of one process, in order per stream; the exit
// event comes after every data event.
using EventSink = std::function<void(std::string event_json)>;
// Answers a write once its bytes are written (or failed).
using WriteAnswer = std::function<void(Result<void>)>;

struct RuntimeOptions {
  std::function<ProbeOptions()> probe_options = default_probe_options;
};

struct Process;

class ToolRuntime {
 public:
  explicit ToolRuntime(CatalogStore& store, RuntimeOptions options = {});
  // Kills every process and waits briefly for their exit events.
  ~ToolRuntime();
  ToolRuntime(const ToolRuntime&) = delete;
  ToolRuntime& operator=(const ToolRuntime&) = delete;

  void declare(const std::string& plugin, std::vector<std::string> tools);
  void grant(const std::string& plugin, std::vector<std::string> tools);
  void revoke(const std::string& plugin);
  nlohmann::json policy(const std::string& plugin) const;
  Result<void> set_source(const std::string& plugin, const std::string& tool, const std::string& source);

  Result<nlohmann::json> list(const std::string& plugin);
  Result<nlohmann::json> probe(const std::string& plugin, const std::string& tool);
  Result<nlohmann::json> get(const std::string& plugin, const std::string& tool);

  Result<uint64_t> spawn(const std::string& plugin, const std::string& tool, const std::vector<std::string>& args,
                         const std::optional<std::string>& cwd, const std::map<std::string, std::string>& env,
                         EventSink sink);
  // Queues the bytes behind earlier writes of the process; `answer` runs once they are
  // written, or at once for a refused request.
  void write(const std::string& plugin, uint64_t handle, const std::string& base64_data, WriteAnswer answer);
  Result<void> end(const std::string& plugin, uint64_t handle);
  Result<void> kill(const std::string& plugin, uint64_t handle, const std::optional<std::string>& reason);

  // Kills the process group of every live tool (the program is ending).
  void kill_all();
  size_t live_processes() const;

 private:
  struct Policy {
    std::vector<std::string> declared, granted;
  };
  struct Resolved {
    std::filesystem::path executable;
    std::string source, version;
    std::vector<std::string> base_args, allowed_env;
  };
  struct Checked {
    ToolEntry tool;
    PlatformEntry platform;
  };

  Result<Checked> check(const Catalog& catalog, const std::string& plugin, const std::string& tool, bool granted) const;
  std::optional<std::string> choice(const std::string& plugin, const std::string& tool) const;
  std::shared_ptr<Process> find_process(uint64_t handle) const;
  void watch(std::shared_ptr<Process> process);
  static void kill_process(Process& process, const std::string& reason);

  CatalogStore& store_;
  RuntimeOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable all_gone_;
  std::map<std::string, Policy> policies_;
  std::map<std::string, std::string> choices_;  // "<plugin>::<tool>" → "system" | "bundled"
  std::map<std::string, Resolved> prepared_;    // "<plugin>::<tool>"
  std::map<uint64_t, std::shared_ptr<Process>> processes_;
  uint64_t next_handle_ = 1;
};

// The program's one runtime (its processes are killed when the program ends).
ToolRuntime& tool_runtime();

// The environment a tool starts with: a few variables of ours, the plugin's id, and the
// entries of `env` the catalogue allows for the tool.
std::vector<std::string> tool_environment(const std::string& plugin, const std::vector<std::string>& allowed_env,
                                          const std::map<std::string, std::string>& env);

}  // namespace velk::tool_runtime
