// The tool catalogue: verification of the signed remote copy (with a throw-away key, and
// cross-checked with the minisign tool), and loading it once per run from the cache, a
// loopback download host or the built-in snapshot.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "signed_archive_support.h"
#include "tool_runtime_support.h"
#include "tool_runtime/catalog.h"

namespace fs = std::filesystem;
using namespace velk::tool_runtime;
using namespace velk::testing;

namespace {

std::string catalog_json(int schema = 1, std::string version = "1.0.0") {
  nlohmann::json doc = {
      {"schemaVersion", schema},
      {"updatedAt", "2026-12-07T00:00:00Z"},
      {"revoked", nlohmann::json::array()},
      {"tools",
       {{{"id", "fake"},
         {"name", "Fake"},
         {"version", version},
         {"license", "MIT"},
         {"risk", "read"},
         {"platforms",
          {{"linux-x64",
            {{"url", "https://example.invalid/fake.tar.gz"},
             {"sha256", "ab"},
             {"size", 10},
             {"archive", "tar.gz"},
             {"entry", "fake/bin/fake"}}}}}}}}};
  return doc.dump(2);
}

ToolSettings settings_for(const Host& host, const ThrowAwayKey& key, const fs::path& data, std::time_t now = 1000000) {
  ToolSettings s;
  s.tools_base = host.base();
  s.catalog_key = key_line(key);
  s.allow_loopback_http = true;
  s.data_dir = data;
  s.now = [now] { return now; };
  return s;
}

void write_cache(const fs::path& data, const std::string& text, const std::string& sig, long fetched_at) {
  fs::create_directories(data / "tools");
  std::ofstream(data / "tools/catalog.remote.json") << text;
  std::ofstream(data / "tools/catalog.remote.sig") << sig;
  std::ofstream(data / "tools/catalog.remote.meta.json") << "{\"fetchedAt\": " << fetched_at << "}";
}

}  // namespace

TEST(ToolCatalog, SnapshotHoldsNeovimForThisPlatform) {
  auto catalog = parse_catalog(snapshot_text("https://host.example/"));
  ASSERT_TRUE(catalog) << catalog.error();
  EXPECT_EQ(catalog->schema_version, 1);
  const ToolEntry* nvim = find_entry(*catalog, "neovim");
  ASSERT_NE(nvim, nullptr);
  EXPECT_EQ(nvim->version, "0.12.7");
  EXPECT_EQ(nvim->resolve, "prefer-system");
  EXPECT_EQ(nvim->min_version, "0.10.0");
  EXPECT_EQ(nvim->platforms.size(), 6u);
  const PlatformEntry* linux = platform_entry(*nvim);
  ASSERT_NE(linux, nullptr);
  EXPECT_EQ(linux->size, 11409691u);
  EXPECT_EQ(linux->entry, "nvim-linux-x86_64/bin/nvim");
  EXPECT_EQ(linux->base_args, (std::vector<std::string>{"-N", "--embed", "--cmd", "let g:velk=1"}));
  EXPECT_EQ(linux->fallback_urls,
            std::vector<std::string>{"https://host.example/tools/neovim/0.12.7/nvim-linux-x86_64.tar.gz"});
  EXPECT_FALSE(is_revoked(*catalog, *nvim));
}

TEST(ToolCatalog, ParsingAppliesDefaultsAndNamesTheBadField) {
  auto doc = nlohmann::json::parse(catalog_json());
  auto parsed = parse_catalog(doc.dump());
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& tool = parsed->tools.at(0);
  EXPECT_EQ(tool.resolve, "prefer-system");
  EXPECT_FALSE(tool.min_version);
  EXPECT_TRUE(tool.allowed_env.empty());
  EXPECT_TRUE(tool.system_names.empty());
  EXPECT_TRUE(tool.platforms.at("linux-x64").fallback_urls.empty());

  doc["revoked"] = {"fake@1.0.0"};
  EXPECT_TRUE(is_revoked(*parse_catalog(doc.dump()), tool));
  doc["tools"][0]["platforms"]["linux-x64"].erase("entry");
  EXPECT_EQ(parse_catalog(doc.dump()).error(), "tools[0]: platforms.linux-x64: missing field `entry`");
  doc["tools"][0]["platforms"] = nlohmann::json::object();
  doc["tools"][0]["platforms"]["linux-x64"] = 5;
  EXPECT_EQ(parse_catalog(doc.dump()).error(), "tools[0]: platforms.linux-x64: expected an object");
  doc["tools"][0]["allowedEnv"] = "NVIM_APPNAME";
  EXPECT_EQ(parse_catalog(doc.dump()).error(), "tools[0]: invalid type for `allowedEnv`, expected a sequence");
}

TEST(ToolCatalog, VerificationFailsInOrderWithItsTexts) {
  ThrowAwayKey key, other;
  other.id = std::string(8, '\x42');
  const std::string text = catalog_json();
  for (bool prehashed : {false, true}) {
    auto good = verify_catalog(text, base64(key.sign(text, prehashed)), key_line(key));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->tools.at(0).id, "fake");
  }
  const std::string sig = base64(key.sign(text, true));
  std::string tampered_comment = key.sign(text, true);
  tampered_comment.replace(tampered_comment.find("timestamp:1"), 11, "timestamp:2");
  std::string bad_json = "{\"schemaVersion\": 1,";
  const std::string too_new = catalog_json(2);
  struct Case {
    const char* name;
    std::string text, signature, key;
    std::string error_prefix;
  };
  const Case cases[] = {
      {"bad key", text, sig, "not a key", "目录公钥无效: "},
      {"placeholder key", text, sig, base64("Ed" + std::string(8, '\1') + std::string(32, '\0')), "目录公钥无效: "},
      {"signature not base64", text, "%%%", key_line(key), "目录签名 base64 无效: "},
      {"signature not utf-8", text, base64("untrusted comment: \xff\xfe\n"), key_line(key), "目录签名不是 UTF-8: "},
      {"not a signature", text, base64("hello"), key_line(key), "目录签名无效: "},
      {"changed text", text + " ", sig, key_line(key), "目录验签失败: "},
      {"other key", text, sig, key_line(other), "目录验签失败: the catalogue was signed with another key"},
      {"same id, other key", text, base64(ThrowAwayKey().sign(text, true)), key_line(key),
       "目录验签失败: the catalogue signature does not match the catalogue"},
      {"changed comment", text, base64(tampered_comment), key_line(key), "目录验签失败: the catalogue signature's trusted comment was changed"},
      {"bad json", bad_json, base64(key.sign(bad_json, true)), key_line(key), "目录 JSON 无效: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = verify_catalog(c.text, c.signature, c.key);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
  }
  EXPECT_EQ(verify_catalog(too_new, base64(key.sign(too_new, false)), key_line(key)).error(),
            "目录 schemaVersion 2 高于宿主支持的 1");
}

// The minisign tool and our verifier agree both ways: a catalogue signed by the tool
// verifies here, and one signed here verifies with the tool.
TEST(ToolCatalog, AgreesWithTheMinisignTool) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  TempDir temp;
  const std::string text = catalog_json();
  std::ofstream(temp.path / "catalog.json") << text;
  const std::string dir = temp.path.string();
  ASSERT_EQ(std::system(("cd " + dir + " && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1").c_str()), 0);
  for (const char* legacy : {"", " -l"}) {
    SCOPED_TRACE(*legacy ? "Ed" : "ED");
    ASSERT_EQ(std::system(("cd " + dir + " && minisign -S -W" + legacy +
                           " -s key.sec -m catalog.json -t 'trusted words' >/dev/null 2>&1").c_str()), 0);
    auto result = verify_catalog(text, base64(read(temp.path / "catalog.json.minisig")), read(temp.path / "key.pub"));
    EXPECT_TRUE(result) << result.error();
  }

  ThrowAwayKey key;
  std::ofstream(temp.path / "ours.pub") << key.public_file();
  std::ofstream(temp.path / "ours.minisig") << key.sign(text, true, "our comment");
  EXPECT_EQ(std::system(("cd " + dir + " && minisign -V -q -p ours.pub -m catalog.json -x ours.minisig").c_str()), 0);
  std::ofstream(temp.path / "ours.minisig") << key.sign(text + "x", true, "our comment");
  EXPECT_NE(std::system(("cd " + dir + " && minisign -V -q -p ours.pub -m catalog.json -x ours.minisig 2>/dev/null").c_str()), 0);
}

TEST(ToolCatalog, FetchesOnceCachesAfterVerificationAndServesTheCacheWithoutNetwork) {
  ThrowAwayKey key;
  Host host;
  TempDir data;
  const std::string text = catalog_json(1, "2.0.0");
  host.serve("/tools/catalog.json", text);
  host.serve("/tools/catalog.json.sig", base64(key.sign(text, true)));
  {
    CatalogStore store(settings_for(host, key, data.path));
    store.ensure_loaded();
    store.ensure_loaded();
    EXPECT_EQ(host.requests(), 2);
    EXPECT_EQ(store.current().tools.at(0).version, "2.0.0");
    EXPECT_EQ(read(data.path / "tools/catalog.remote.json"), text);
    EXPECT_EQ(nlohmann::json::parse(read(data.path / "tools/catalog.remote.meta.json"))["fetchedAt"], 1000000);
  }
  {
    // A fresh cache answers the next run without a request.
    CatalogStore store(settings_for(host, key, data.path, 1000000 + 21599));
    store.ensure_loaded();
    EXPECT_EQ(host.requests(), 2);
    EXPECT_EQ(store.refreshes_started(), 0);
    EXPECT_EQ(store.current().tools.at(0).version, "2.0.0");
  }
  {
    // Past six hours the cache serves at once and a refresh runs behind it.
    const std::string newer = catalog_json(1, "3.0.0");
    host.serve("/tools/catalog.json", newer);
    host.serve("/tools/catalog.json.sig", base64(key.sign(newer, false)));
    CatalogStore store(settings_for(host, key, data.path, 1000000 + 21600));
    store.ensure_loaded();
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(store.refreshes_started(), 1);
    for (int i = 0; i < 500 && read(data.path / "tools/catalog.remote.json") != newer; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read(data.path / "tools/catalog.remote.json"), newer);
    EXPECT_EQ(store.current().tools.at(0).version, "3.0.0");
  }
}

TEST(ToolCatalog, RemoteFailuresLeaveTheSnapshotAndWriteNothing) {
  ThrowAwayKey key, other;
  other.id = std::string(8, '\x42');
  const std::string text = catalog_json();
  struct Case {
    const char* name;
    std::map<std::string, std::pair<int, std::string>> routes;
    std::string error;
  };
  const Case cases[] = {
      {"catalogue missing", {}, "目录 HTTP 404"},
      {"catalogue too large", {{"/tools/catalog.json", {200, std::string((1 << 20) + 1, ' ')}}}, "目录超过 1MB"},
      {"signature missing", {{"/tools/catalog.json", {200, text}}, {"/tools/catalog.json.sig", {500, ""}}}, "签名 HTTP 500"},
      {"signed by another key",
       {{"/tools/catalog.json", {200, text}}, {"/tools/catalog.json.sig", {200, base64(other.sign(text, true))}}},
       "目录验签失败: the catalogue was signed with another key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    for (const auto& [path, route] : c.routes) host.serve(path, route.second, route.first);
    TempDir data;
    CatalogStore store(settings_for(host, key, data.path));
    EXPECT_EQ(store.fetch_remote().error(), c.error);
    EXPECT_FALSE(fs::exists(data.path / "tools/catalog.remote.json"));
    EXPECT_TRUE(find_entry(store.current(), "neovim"));
  }
}

TEST(ToolCatalog, ABadCacheIsIgnoredAndTheSnapshotServesWhenTheHostFails) {
  ThrowAwayKey key, other;
  Host host;
  TempDir data;
  const std::string text = catalog_json();
  write_cache(data.path, text, base64(other.sign(text, true)), 1000000);
  CatalogStore store(settings_for(host, key, data.path));
  testing::internal::CaptureStderr();
  store.ensure_loaded();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.requests(), 1);
  EXPECT_NE(log.find("[tools] 远程目录不可用，使用内置快照：目录 HTTP 404"), std::string::npos) << log;
  EXPECT_TRUE(find_entry(store.current(), "neovim"));
  EXPECT_FALSE(find_entry(store.current(), "fake"));
}
