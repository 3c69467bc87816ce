/*
 * Fills the application's context from compile-time constants and the caller's asset descriptor.
 * One builder does the work; it can run on the calling thread or on a helper thread with a larger
 * stack. The helper writes its result into a record on the caller's stack, and the join both keeps
 * that record alive long enough and makes the result readable.
 */
#include "config/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "config/csp.h"

namespace velk::config {

namespace {

// The update feed and its minisign public key are release settings of our own
// distribution; the key is the public half of the key that signs our packages.
constexpr std::string_view kUpdaterEndpoint = "https://download.velk.app/updates/free.json";
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEYxQjdGNkI1RTBBM0Q5QkEKUldTNjJhUGd0ZmEz"
    "OFNRYXZxcEdZRzNOWUs5cHVBZjFJRnJlWjJEWHg2N0lUbnhUaHlMVGx3SHAK";

}  // namespace

// Reads up to three dot-separated digit runs from the left: "0.1.17" gives 0, 1, 17. At any other
// character the index stays put and the remaining parts become 0, so "1.2-beta.3" gives 1, 2, 0.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  size_t i = 0;
  for (int* part : parts) {
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    *part = value;
    if (i < text.size() && text[i] == '.') ++i;
  }
  return v;
}

AppContext build_app_context(assets::AssetTableDescriptor assets) {
  AppContext context;
  AppManifest& m = context.manifest;
  m.product_name = kProductName;
  m.version = kVersion;
  m.identifier = kIdentifier;
  m.windows.push_back(WindowDefinition{});
  m.production_policy = kProductionPolicy;
  m.development_policy = kDevelopmentPolicy;
  m.development_url = kDevelopmentUrl;
  m.frontend_dist = kFrontendDist;
  m.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  m.deep_link_schemes = {"velk"};
  m.updater_endpoints = {std::string(kUpdaterEndpoint)};
  m.updater_pubkey = kUpdaterPubkey;
  context.package = {"Velk", "Velk", "A WYSIWYG Markdown editor", parse_version(kVersion)};
  context.assets = std::make_unique<assets::AssetTable>(assets);
  return context;
}

AppContext build_app_context_on_large_stack(assets::AssetTableDescriptor assets) {
  struct Work {
    assets::AssetTableDescriptor assets;
    // Starts empty because the context is constructed by the helper thread, not here.
    std::optional<AppContext> slot;
  } work{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* w = static_cast<Work*>(p);
        w->slot.emplace(build_app_context(w->assets));
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attr);
  // pthread_create returns the error number itself instead of setting errno, so rc goes straight
  // to strerror.
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  // The context owns its asset table through a unique_ptr and cannot be copied, hence the move.
  return std::move(*work.slot);
}

}  // namespace velk::config
