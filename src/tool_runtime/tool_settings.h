// Where the tool runtime downloads from and what it trusts: the build's settings, or in test
// builds the loopback stand-ins named by VELK_TEST_TOOLS_BASE and VELK_TEST_TOOLS_KEY.
#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "net/guarded_fetch.h"

namespace velk::tool_runtime {

struct ToolSettings {
  std::string tools_base;    // ends with "/"; empty: no remote catalogue
  std::string catalog_key;   // minisign public key (Base64 line or key file text)
  std::string extra_ca_pem;  // trusted besides the system's authorities
  bool allow_loopback_http = false;  // test stand-ins: http to 127.0.0.0/8 and ::1
  std::filesystem::path data_dir;    // the application data folder (holds tools/)
  net::Resolver resolver;            // empty: the system's
  std::function<std::time_t()> now;  // empty: the clock
};

// The settings of this run (the build's, or the test build's stand-ins).
ToolSettings default_tool_settings();

std::filesystem::path tools_dir(const ToolSettings& settings);

std::time_t now_seconds(const ToolSettings& settings);

struct Download {
  int status = 0;
  std::vector<uint8_t> body;
};

enum class DownloadFailure { Status, TooLarge, Transport };
struct DownloadError {
  DownloadFailure kind = DownloadFailure::Transport;
  int status = 0;
  std::string message;
};

// A GET through the guarded client with `accept-encoding: identity`, reading at most
// `limit` bytes (the cap holds while reading); https only, or http to loopback for the
// test stand-ins. A status outside 200-299 is an error of kind Status.
std::expected<std::vector<uint8_t>, DownloadError> download(const ToolSettings& settings, const std::string& address,
                                                             size_t limit, long timeout_ms);

}  // namespace velk::tool_runtime
