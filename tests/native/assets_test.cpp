/*
 * Checks Brotli-compressed assets from building the index up to answering a URL. The table tests
 * hand plain texts to a Fixture, which compresses them into one blob, lets build_asset_index place
 * the keys and lays out the slots to match, so builder and lookup are tested against each other.
 * Above that sit the rules that turn a URL into a path, a path into a table key, and a key into a
 * content type and policy flag. The table is built over arrays the Fixture owns, so each test
 * keeps its Fixture alive beside the table.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_index_builder.h"
#include "assets/asset_server.h"
#include "assets/asset_table.h"

using namespace velk::assets;

namespace {

std::vector<uint8_t> brotli(std::string_view text) {
  // The encoder reads `size` as the room in `out` and overwrites it with the bytes written, which
  // is why the buffer is cut to `size` afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A small table built the way the build tool builds the real one.
struct Fixture {
  // Slots point into these strings through c_str(), so the list must be complete before the first
  // slot is made and must not change later. A copied Fixture would still point at the strings of
  // the original.
  std::vector<std::string> keys;
  std::vector<uint8_t> blob;
  std::vector<AssetEntry> slots;
  std::vector<uint32_t> displacements;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files,
                   std::string_view corrupt_key = {}) {
    // Offset and length of each file in the blob, by key number: the first starts at 0, the second
    // at the compressed length of the first.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (auto& [key, text] : files) {
      keys.push_back(key);
      // The corrupt key gets three raw bytes in place of a Brotli stream. It still has a range and
      // a slot, so the key is found and only decoding can fail.
      auto data = key == corrupt_key ? std::vector<uint8_t>{0xFF, 0x00, 0x12} : brotli(text);
      ranges.emplace_back(blob.size(), data.size());
      blob.insert(blob.end(), data.begin(), data.end());
    }
    BuiltIndex index = build_asset_index(keys);
    displacements = index.displacements;
    for (int k : index.slot_to_key) {
      // A negative number marks a slot without a key. It still needs a placeholder, or every later
      // slot would move down and no longer match the index.
      if (k < 0) {
        slots.push_back({nullptr, 0, 0, 0});
        continue;
      }
      slots.push_back({keys[k].c_str(), static_cast<uint32_t>(keys[k].size()), ranges[k].first,
                       ranges[k].second});
    }
  }
  AssetTable table() const { return AssetTable({blob.data(), slots, displacements}); }
};

}  // namespace

TEST(AssetTable, PerfectHashFindsEveryKeyAndNothingElse) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 600; ++i)
    files.emplace_back("/assets/chunk-" + std::to_string(i) + ".js", "export default " + std::to_string(i));
  Fixture fixture(files);
  AssetTable table = fixture.table();
  EXPECT_EQ(table.size(), 600u);
  for (int i = 0; i < 600; ++i) {
    auto bytes = table.decompressed("/assets/chunk-" + std::to_string(i) + ".js");
    ASSERT_TRUE(bytes.has_value()) << i;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "export default " + std::to_string(i));
  }
  // A perfect hash can send an unknown key to an occupied slot, so a miss depends on comparing the
  // key itself. One probe is a number past the last file, the other lacks the leading slash.
  EXPECT_FALSE(table.decompressed("/assets/chunk-600.js").has_value());
  EXPECT_FALSE(table.decompressed("assets/chunk-1.js").has_value());
}

TEST(AssetServer, RequestPaths) {
  struct Case {
    const char* url;
    const char* path;
  };
  // Query, fragment and trailing slash are dropped, and an empty path or another host gives
  // index.html. Malformed escapes stay as written, while %FF%FE decodes to two invalid UTF-8
  // bytes, each replaced by U+FFFD (three bytes in the expected text).
  const Case cases[] = {
      {"app://localhost/", "index.html"},
      {"app://localhost", "index.html"},
      {"app://localhost/?new", "index.html"},
      {"app://localhost/index.html?share-target=1#x", "index.html"},
      {"app://otherhost/assets/a.js", "index.html"},
      {"app://localhost/capture/", "capture"},
      {"app://localhost/assets/%E4%B8%AD.png", "assets/\xE4\xB8\xAD.png"},
      {"app://localhost/bad%ZZescape%", "bad%ZZescape%"},
      {"app://localhost/%FF%FE.js", "\xEF\xBF\xBD\xEF\xBF\xBD.js"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_path(c.url), c.path) << c.url;
}

TEST(AssetServer, LookupOrderTypesAndPolicy) {
  Fixture fixture({{"/index.html", "<!doctype html>index"},
                   {"/capture.html", "<!doctype html>capture"},
                   {"/docs/index.html", "<!doctype html>docs"},
                   {"/icons/icon.svg", "<svg/>"},
                   {"/assets/main.js", "console.log(1)"},
                   {"/assets/broken.css", "x"},
                   {"/icons/favicon-32.png", "\x89PNG\r\n\x1a\nrest"},
                   {"/registry/index.json", "{}"},
                   {"/README", "plain"}},
                  "/assets/broken.css");
  AssetTable table = fixture.table();
  struct Case {
    const char* url;
    const char* key;
    const char* type;
    bool policy;
  };
  // The rows walk the fallbacks: the exact key, then the path with .html, then index.html inside
  // that folder, then the root page. The policy flag is expected on exactly the rows answered with
  // HTML.
  const Case cases[] = {
      {"app://localhost/", "/index.html", "text/html", true},
      {"app://localhost/capture", "/capture.html", "text/html", true},
      {"app://localhost/docs/", "/docs/index.html", "text/html", true},
      {"app://localhost/no/such/thing/", "/index.html", "text/html", true},
      {"app://localhost/icons/icon.svg", "/icons/icon.svg", "image/svg+xml", false},
      {"app://localhost/assets/main.js", "/assets/main.js", "text/javascript", false},
      {"app://localhost/icons/favicon-32.png", "/icons/favicon-32.png", "image/png", false},
      {"app://localhost/registry/index.json", "/registry/index.json", "application/json", false},
      {"app://localhost/README", "/README", "application/octet-stream", false},
      // An entry that does not decompress counts as absent.
      {"app://localhost/assets/broken.css", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    auto response = serve_asset(table, c.url);
    ASSERT_TRUE(response.has_value()) << c.url;
    EXPECT_EQ(response->key, c.key) << c.url;
    EXPECT_EQ(response->content_type, c.type) << c.url;
    EXPECT_EQ(response->carries_policy, c.policy) << c.url;
  }
  // A second request is answered from the bytes decoded for the first.
  auto first = serve_asset(table, "app://localhost/")->body;
  EXPECT_EQ(first, serve_asset(table, "app://localhost/")->body);
  EXPECT_EQ(std::string(first->begin(), first->end()), "<!doctype html>index");
  // The LAN share hands over bare table paths: a file keeps its own type, not the page's.
  const std::pair<const char*, const char*> paths[] = {
      {"assets/main.js", "/assets/main.js"}, {"/icons/icon.svg", "/icons/icon.svg"},
      {"", "/index.html"}, {"capture", "/capture.html"}, {"no/such", "/index.html"}};
  // The leading slash is optional here, and the same fallbacks to .html and to the root page
  // apply.
  for (const auto& [path, key] : paths) EXPECT_EQ(serve_asset_path(table, path)->key, key) << path;
}

TEST(AssetServer, WarmingAPageDecodesItsEntryAssetsOnly) {
  Fixture fixture({{"/index.html",
                    "<script type=\"module\" src=\"./assets/main.js\"></script>"
                    "<link rel=\"stylesheet\" href=\"./assets/main.css\">"
                    "<link rel=\"modulepreload\" href=\"./assets/missing.js\">"
                    "<script src=\"./style-recovery.js\"></script>"},
                   {"/assets/main.js", "console.log(1)"},
                   {"/assets/main.css", "body{}"},
                   {"/assets/lazy.js", "later"},
                   {"/style-recovery.js", "x"}});
  AssetTable table = fixture.table();
  // The result lists the page first, then its assets in the order of the tags. missing.js is named
  // by the page but not in the table, style-recovery.js lies outside assets/, and lazy.js is not
  // named by the page, so none of them appears.
  EXPECT_EQ(warm_page_assets(table, "/index.html"),
            (std::vector<std::string>{"/index.html", "/assets/main.js", "/assets/main.css"}));
  EXPECT_TRUE(warm_page_assets(table, "/absent.html").empty());
  EXPECT_EQ(table.decoded("/assets/main.js"), table.decoded("/assets/main.js"));
}

TEST(AssetServer, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.css", "text/css"},       {"a.less", "text/css"},     {"a.csv", "text/csv"},
      {"a.mjs", "text/javascript"}, {"a.jsonld", "application/ld+json"},
      {"a.ico", "image/vnd.microsoft.icon"}, {"a.txt", "text/plain"}, {"a.weird", "text/html"},
      {"noext", "application/octet-stream"}, {"dir.v1/noext", "application/octet-stream"},
  };
  // With no bytes to look at, the name alone decides. An unknown extension gives text/html, no
  // extension gives octet-stream, and the dot in `dir.v1` does not count because it belongs to a
  // folder.
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path, {}), type) << path;
  // These four letters are the WOFF2 signature. The .bin name says nothing of a font, so the type
  // has to come from the content.
  const uint8_t woff2[] = {'w', 'O', 'F', '2', 0, 1};
  EXPECT_EQ(content_type_for("/assets/font.bin", woff2), "font/woff2");
}
