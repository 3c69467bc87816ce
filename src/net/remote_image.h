// Downloads an image from an outside address for a note: http(s) only, no account in the
// address, no internal host (by name, address literal or what the name resolves to), at
// most 4 redirects each checked the same way, 24 MiB at most, image content types only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/guarded_fetch.h"

namespace velk::net {

struct RemoteImageSettings {
  std::string user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Velk";
  // Image hosts that serve images only with a referrer from their article site: host, referrer.
  std::vector<std::pair<std::string, std::string>> referrers = {{"mmbiz.qpic.cn", "https://mp.weixin.qq.com/"}};
  // Names by which cloud instance-metadata services are reached.
  std::vector<std::string> metadata_names = {"metadata", "metadata.google.internal"};
  long total_timeout_ms = 20000;
  long connect_timeout_ms = 10000;
  size_t max_bytes = 25165824;  // 24 MiB; exactly this much is allowed
  int max_visits = 5;           // the first address and at most 4 redirects
};

struct RemoteImageEnvironment {
  const RemoteImageSettings* settings = nullptr;  // null: the defaults
  Resolver resolver;                              // empty: the system's
  // Whether an address counts as internal; empty: anything but a public address.
  std::function<bool(const IpAddress&)> internal_address;
};

// Whether a URL's host is internal (by name, by address literal, or by what it resolves to).
bool host_is_internal(const Url& url, const RemoteImageEnvironment& environment);

// The standard reason phrase of a status ("" when unknown).
std::string_view reason_phrase(int status);

// The media type of a Content-Type value: visible ASCII only (else absent), cut at ";",
// trimmed, lower-cased.
std::string content_type_essence(std::string_view value);

std::expected<std::vector<uint8_t>, std::string> fetch_remote_image(std::string_view url,
                                                                    const RemoteImageEnvironment& environment = {});

}  // namespace velk::net
