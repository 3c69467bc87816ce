// The desktop self-update: the feed {version, notes, pub_date, platforms: {"linux-x86_64":
// {url, signature}}}, the version comparison, downloads through the guarded HTTP client
// with the package's minisign signature checked, and the install policy's decision.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/guarded_fetch.h"
#include "updater/minisign.h"

namespace velk::updater {

inline constexpr std::string_view kPlatform = "linux-x86_64";
inline constexpr size_t kMaxPackageBytes = 512u << 20;
inline constexpr size_t kMaxFeedBytes = 1u << 20;

struct FeedRelease {
  std::string version, notes, pub_date, url, signature;
};

// <0, 0, >0: "v1.10.0" > "1.9.9", "1.2" == "1.2.0", "1.3.0-rc1" == "1.3.0".
int compare_versions(std::string_view a, std::string_view b);

// The release for this platform; an error when the feed is not such a document.
std::expected<FeedRelease, std::string> parse_feed(std::string_view text);

// The addresses and key of our update channel (the release settings, or the test build's
// VELK_TEST_UPDATE_BASE and VELK_TEST_UPDATE_KEY).
struct UpdaterSettings {
  std::vector<std::string> feeds;     // the desktop feed, in order
  std::vector<std::string> manifests; // latest.json (rollout), in order
  std::vector<std::string> notes;     // notes.json, in order
  std::string download_page;
  std::string releases_page;
  std::string public_key;  // the key file's text, or its Base64
};
UpdaterSettings updater_settings(const std::vector<std::string>& endpoints, const std::string& public_key);

using Fetch = std::function<std::expected<std::vector<uint8_t>, std::string>(const std::string& url, size_t limit)>;
// Whether an address lies on the public internet (injectable so tests stay on loopback).
using PublicAddress = std::function<bool(const net::IpAddress& address)>;
// The guarded client: http and https only, checked and pinned addresses. An address off
// the public internet is reached only on an origin of the settings' own addresses that
// names it literally (a test feed on loopback); a redirect hop or a package address that
// the feed gives is checked the same way, so a feed cannot send the program elsewhere.
Fetch guarded_fetcher(long timeout_ms, const UpdaterSettings& settings, PublicAddress is_public = {});

// The newest release when it is newer than `current`; none when up to date.
std::expected<std::optional<FeedRelease>, std::string> check_feed(const UpdaterSettings& settings,
                                                                  std::string_view current, const Fetch& fetch);

// Downloads the package and checks its signature (`signature` is the Base64 of the
// signature file) with the configured key; the package bytes on success.
std::expected<std::vector<uint8_t>, std::string> download_verified(const FeedRelease& release,
                                                                   const std::string& public_key, const Fetch& fetch);

}  // namespace velk::updater
