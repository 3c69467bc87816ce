// Turning a request of the private asset scheme into a file of the asset table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace velk::assets {

inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "app://localhost";

struct AssetResponse {
  std::string key;           // the table key that was served, e.g. "/index.html"
  std::shared_ptr<const std::vector<uint8_t>> body;  // shared with the table's cache
  std::string content_type;
  bool carries_policy = false;  // HTML pages carry the Content-Security-Policy header
};

// The table path a request URL names: query and fragment cut, scheme and host removed
// (another host gives an empty path), one trailing "/" removed, percent-decoded (invalid
// UTF-8 replaced), empty -> "index.html", else one leading "/" removed.
std::string request_path(std::string_view url);

// Percent-decoding that never fails: a malformed escape stays as it is.
std::string percent_decode_lossy(std::string_view text);

// The content type for a requested path and its bytes.
std::string content_type_for(std::string_view path, std::span<const uint8_t> bytes);

// Looks up, in order: path, path + ".html", path + "/index.html", "index.html".
std::optional<AssetResponse> serve_asset(const AssetTable& table, std::string_view url);
// The same lookup for a table path already taken out of its request ("assets/x.js", "" for
// the page), as the LAN share's server hands it over.
std::optional<AssetResponse> serve_asset_path(const AssetTable& table, std::string_view path);

// Decodes into the table's cache a page and the scripts and style sheets it names under
// "./assets/" (its entry chunks), so that its first load finds them ready. Answers the keys
// it decoded.
std::vector<std::string> warm_page_assets(const AssetTable& table, std::string_view page_key);

}  // namespace velk::assets
