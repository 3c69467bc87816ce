// The application's build-time description of itself, assembled once at start-up.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"

namespace velk::config {

inline constexpr std::string_view kProductName = "Velk";
inline constexpr std::string_view kVersion = "0.1.17";
inline constexpr std::string_view kIdentifier = "com.velk.editor";
inline constexpr std::string_view kDevelopmentUrl = "http://127.0.0.1:5180/";
inline constexpr std::string_view kFrontendDist = "../dist";

struct Rgba {
  unsigned char r, g, b, a;
};

// The one window declared up front. Sizes are logical pixels.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title = "Velk";
  int width = 1200, height = 760;
  int min_width = 900, min_height = 600;
  bool center = true;
  bool visible = false;  // revealed by the shell once the page has painted
  bool focus = true;
  bool focusable = true;       // false: neither the window nor its page takes focus when shown
  bool ignore_cursor = false;  // pointer input passes through to what lies below
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool maximized = false, fullscreen = false;
  bool decorations = true;  // the set-up step makes the window frameless
  bool transparent = false;
  bool always_on_top = false, skip_taskbar = false;
  Rgba background{251, 250, 245, 255};
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool allow_link_preview = true;
};

struct SemanticVersion {
  int major = 0, minor = 0, patch = 0;
};

struct AppManifest {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  std::string production_policy;
  std::string development_policy;
  bool freeze_prototype = false;
  std::string development_url;  // parsed at build time of the context
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> deep_link_schemes;  // "velk"
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;
};

struct PackageInfo {
  std::string name, authors, description;
  SemanticVersion version;
};

struct AppContext {
  AppManifest manifest;
  PackageInfo package;
  std::unique_ptr<assets::AssetTable> assets;
  // The default window icon (32x32 RGBA) is drawn from the asset table's favicon.
  std::string default_icon_asset = "/icons/favicon-32.png";
};

// Builds the complete context from constants; takes ownership of the asset table.
AppContext build_app_context(assets::AssetTableDescriptor assets);

// Runs build_app_context on a dedicated thread with an 8 MiB stack and waits for it.
// Aborts with "unable to create thread with 8MiB stack" and the system's error when the
// thread cannot be started.
AppContext build_app_context_on_large_stack(assets::AssetTableDescriptor assets);

SemanticVersion parse_version(std::string_view text);

}  // namespace velk::config
