// Android storage commands as this platform answers them: no storage trees exist here, so
// every operation fails once its arguments have been decoded.
#include <sched.h>

#include <cstdint>
#include <thread>

#include "files/file_commands.h"

namespace velk::files {

using nlohmann::json;

namespace {

// The largest int64_t, so as an upper bound it sets no limit tighter than the type's own.
constexpr int64_t kMaxCount = INT64_MAX;

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(kSafUnavailable)); }

// Decodes every listed string key; the first that fails ends the call.
template <typename... Keys>
CommandOutcome refuse_after_strings(const CommandArgs& args, Keys... keys) {
  // Keys are tried in the order given, so the first bad argument decides the error. Decoded values
  // are dropped, and even a fully valid call ends in the unavailable error.
  for (std::string_view key : {std::string_view(keys)...}) {
    if (auto value = args.string(key); !value) return std::unexpected(value.error());
  }
  return unavailable();
}

// Counts the processors this process may run on, which can be fewer than the machine has. If the
// mask cannot be read, the library's count is used, and 4 when that is 0 (unknown).
unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 4;
}

}  // namespace

// A successful answer of false, not an error, so callers can ask without handling a failure.
CommandOutcome saf_available(const CommandArgs&) { return json(false); }

// Only the core count is measured. With 3 or more cores it gives 4 scan and 3 read workers; with 1
// or 2 cores, 2 of each.
CommandOutcome saf_device_profile(const CommandArgs&) {
  unsigned cores = available_cores();
  return json{{"lowRam", false},
              {"cores", cores},
              {"memoryClassMb", 256},
              {"scanWorkers", cores > 2 ? 4 : 2},
              {"readWorkers", cores > 2 ? 3 : 2}};
}

CommandOutcome saf_scan_tree(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri");
}

CommandOutcome saf_read_text_many(const CommandArgs& args) {
  if (auto uri = args.string("treeUri"); !uri) return std::unexpected(uri.error());
  if (auto paths = args.string_array("paths"); !paths) return std::unexpected(paths.error());
  return unavailable();
}

CommandOutcome saf_read_text_slice(const CommandArgs& args) {
  // The helper never succeeds, so its error text has to tell a failed decode, passed on here, from
  // the ordinary refusal, after which maxChars is still checked.
  if (auto refused = refuse_after_strings(args, "treeUri", "path");
      !refused && refused.error() != kSafUnavailable)
    return refused;
  if (auto max = args.integer("maxChars", 0, kMaxCount); !max) return std::unexpected(max.error());
  return unavailable();
}

CommandOutcome saf_read_bytes(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "path");
}

CommandOutcome saf_stat(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "path");
}

CommandOutcome saf_write_text(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "path", "text");
}

CommandOutcome saf_create_folder(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "path");
}

CommandOutcome saf_rename(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "from", "to");
}

CommandOutcome saf_remove(const CommandArgs& args) {
  return refuse_after_strings(args, "treeUri", "path");
}

}  // namespace velk::files
