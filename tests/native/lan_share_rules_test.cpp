// The pure rules of the LAN share: paths, cookies, labels, addresses, tokens, the store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "lan_share/device_store.h"
#include "lan_share/lan_address.h"
#include "lan_share/request_rules.h"
#include "lan_share/share_paths.h"
#include "lan_share/tokens.h"

namespace velk::lan_share {
namespace {

namespace fs = std::filesystem;

TEST(LanShareRules, SanitizeRelativePath) {
  struct Case {
    std::string in;
    std::string out;  // "!" = refused with 400
  };
  // Backslashes become slashes, "." parts and doubled slashes fall away, and blanks at the ends
  // are trimmed. Going up, names that start with a dot, absolute paths and drive letters are
  // refused. "%2e%2e" passes unchanged, because nothing is percent-decoded here. The length of 3
  // keeps the zero byte inside its string.
  const Case cases[] = {
      {"notes\\a.md", "notes/a.md"},  {"./notes//a.md", "notes/a.md"}, {"  a.md \t", "a.md"},
      {"notes/", "notes"},            {"", ""},                        {"./", ""},
      {"/etc/passwd", "!"},           {"C:/x", "!"},                   {"../x", "!"},
      {"a/../../x", "!"},             {"notes/.hidden/a.md", "!"},     {".config", "!"},
      {std::string("a\0b", 3), "!"},  {"\\\\server\\x", "!"},          {"%2e%2e/x", "%2e%2e/x"},
  };
  for (const auto& c : cases) {
    auto got = sanitize_relative_path(c.in);
    if (c.out == "!") {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().status, 400);
      EXPECT_EQ(got.error().message, "非法路径");
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.out) << c.in;
    }
  }
}

// Builds a folder to share and another beside it, with links that stay inside, links that lead
// out, and one of either kind whose target is missing.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::temp_directory_path() / ("velk-lan-resolve-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root/notes");
    fs::create_directories(base / "outside");
    std::ofstream(base / "root/notes/a.md") << "a";
    std::ofstream(base / "outside/secret.md") << "s";
    fs::create_directory_symlink(base / "outside", base / "root/out");
    fs::create_symlink(base / "outside/secret.md", base / "root/leak.md");
    fs::create_symlink("notes/a.md", base / "root/inner.md");
    fs::create_symlink(base / "outside/new.md", base / "root/dangling-out.md");
    fs::create_symlink("notes/new.md", base / "root/dangling-in.md");
    // Resolved paths have their links followed, so the expected ones must start from the canonical
    // root; the temporary directory may itself lie behind a link.
    root = fs::canonical(base / "root");
  }
  void TearDown() override { fs::remove_all(base); }
  fs::path base, root;
};

TEST_F(ResolveTest, ExistingPaths) {
  EXPECT_EQ(*resolve_existing_path(root, "notes\\a.md"), root / "notes/a.md");
  EXPECT_EQ(*resolve_existing_path(root, ""), root);
  EXPECT_EQ(*resolve_existing_path(root, "inner.md"), root / "notes/a.md");
  struct Case {
    std::string path;
    int status;
  };
  // A link out to an existing file gives 403, but one to a missing file gives 404, since there is
  // nothing to resolve. The absolute path is refused for its form, with 400.
  for (const Case& c : {Case{"missing.md", 404}, Case{"leak.md", 403}, Case{"out/secret.md", 403},
                        Case{"out", 403}, Case{"dangling-out.md", 404}, Case{"/etc/passwd", 400}}) {
    auto got = resolve_existing_path(root, c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().status, c.status) << c.path;
  }
}

TEST_F(ResolveTest, WritePaths) {
  // The last name may be missing, as long as its directory exists.
  EXPECT_EQ(*resolve_write_path(root, "notes/new.md"), root / "notes/new.md");
  EXPECT_EQ(*resolve_write_path(root, "notes/a.md"), root / "notes/a.md");
  // A link to a missing file inside the folder writes where the link points.
  EXPECT_EQ(*resolve_write_path(root, "dangling-in.md"), root / "notes/new.md");
  struct Case {
    std::string path;
    int status;
    std::string message;
  };
  // Unlike a read, a write through dangling-out.md gives 403: following the link would create a
  // file outside the folder. The empty path, which a read takes as the folder itself, is refused
  // here.
  for (const Case& c : {Case{"missing/new.md", 404, "目录不存在"}, Case{"out/new.md", 403, "路径越界"},
                        Case{"dangling-out.md", 403, "路径越界"}, Case{"leak.md", 403, "路径越界"},
                        Case{"", 400, "非法路径"}}) {
    auto got = resolve_write_path(root, c.path);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().status, c.status) << c.path;
    EXPECT_EQ(got.error().message, c.message) << c.path;
  }
  EXPECT_FALSE(fs::exists(base / "outside/new.md"));
}

TEST(LanShareRules, DeviceCookie) {
  EXPECT_EQ(device_cookie("a=1; velk_lan = abc ; b=2"), "abc");
  EXPECT_EQ(device_cookie("velk_lan=first; velk_lan=second"), "first");
  // The name must match whole, and the value starts after the first "=", so "velk_lan==" yields
  // "=".
  EXPECT_EQ(device_cookie("xvelk_lan=1; velk_lan=="), "=");
  EXPECT_EQ(device_cookie("velk_lan"), std::nullopt);
  EXPECT_EQ(device_cookie("a=1; b=2"), std::nullopt);
  // A control character such as DEL, or a byte outside ASCII, makes the cookie count as absent.
  EXPECT_EQ(device_cookie("velk_lan=abc\x7f"), std::nullopt);
  EXPECT_EQ(device_cookie("velk_lan=\xC3\xA9"), std::nullopt);
}

TEST(LanShareRules, UserAgentLabel) {
  // The browser names overlap: the Edge agent also contains Chrome and Safari, and the Chrome on
  // Android contains Safari, so the more special name has to win.
  const std::pair<std::string, std::string> cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Version/17.0 "
       "Mobile/15E148 Safari/604.1",
       "iPhone · Safari"},
      {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 Chrome/120.0 Mobile Safari/537.36",
       "Android · Chrome"},
      {"Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0",
       "Windows · Edge"},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) CriOS/120.0 Mobile Safari/604.1",
       "iPhone · Chrome"},
      {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Firefox/120.0", "iPad · Firefox"},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) Safari/605.1.15", "Mac · Safari"},
      {"", "浏览器 · 浏览器"},
  };
  for (const auto& [agent, label] : cases) EXPECT_EQ(user_agent_label(agent), label) << agent;
}

TEST(LanShareRules, PrivateAddresses) {
  for (auto a : {"10.1.2.3", "127.0.0.5", "172.16.0.1", "172.31.255.255", "192.168.1.5",
                 "169.254.1.1", "::1", "fc00::1", "fd12::3", "fe80::1", "febf::1"})
    EXPECT_TRUE(is_private_lan_ip(a)) << a;
  for (auto a : {"203.0.113.5", "172.32.0.1", "172.15.255.255", "8.8.8.8", "192.169.0.1",
                 "::ffff:192.168.1.5", "2001:db8::1", "fec0::1", "localhost", "", "10.0.0"})
    EXPECT_FALSE(is_private_lan_ip(a)) << a;
}

TEST(LanShareRules, Tokens) {
  uint8_t fill = 0;
  // Supplies 0, 1, 2 and so on in place of random bytes. The counter runs on between calls, so the
  // two tokens differ and the test repeats exactly.
  RandomSource counting = [&fill](std::span<uint8_t> out) -> common::Result<void> {
    for (auto& b : out) b = fill++;
    return {};
  };
  auto a = random_token(counting), b = random_token(counting);
  ASSERT_TRUE(a && b);
  // 43 characters of 6 bits are what 32 bytes, or 256 bits, need in Base64 without padding.
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // SHA-256 of "abc", URL-safe Base64 without padding.
  EXPECT_EQ(token_hash("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  RandomSource broken = [](std::span<uint8_t>) -> common::Result<void> {
    return std::unexpected(std::string("no entropy"));
  };
  // The source's error comes back unchanged, and no token is made.
  EXPECT_EQ(random_token(broken).error(), "no entropy");
  EXPECT_TRUE(hashes_equal(token_hash("x"), token_hash("x")));
  EXPECT_FALSE(hashes_equal(token_hash("x"), token_hash("y")));
  EXPECT_FALSE(hashes_equal("abc", "abcd"));
}

TEST(LanShareRules, DeviceStoreRoundTripAndFaults) {
  std::map<std::string, DeviceRecord> devices;
  devices["d1"] = DeviceRecord{"d1", "h1", "iPhone · Safari", "192.168.1.9", "write", 5, 7};
  const std::string text = serialize_device_store(devices);
  // The exact text fixes the order of the fields, the two-space indent and the name kept as UTF-8
  // without escapes.
  EXPECT_EQ(text,
            "{\n  \"d1\": {\n    \"id\": \"d1\",\n    \"tokenHash\": \"h1\",\n    \"name\": \"iPhone · "
            "Safari\",\n    \"ip\": \"192.168.1.9\",\n    \"permission\": \"write\",\n    "
            "\"createdAt\": 5,\n    \"lastSeen\": 7\n  }\n}");
  auto back = parse_device_store(text);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back["d1"].name, "iPhone · Safari");
  EXPECT_EQ(back["d1"].last_seen, 7u);
  EXPECT_EQ(serialize_device_store({}), "{}");

  // Leaves out lastSeen, so that the cases below can complete the record in different ways.
  const std::string good =
      R"("id":"d","tokenHash":"h","name":"n","ip":"i","permission":"read","createdAt":1)";
  EXPECT_EQ(parse_device_store(R"({"d":{)" + good + R"(,"lastSeen":2,"extra":true}})").size(), 1u);
  // One bad record is enough to empty the result. JSON parsers commonly let the last of two equal
  // names win, so the repeated "id" has to be noticed while parsing. The last four are not an
  // object of records at all.
  for (const std::string& bad : {
           std::string(R"({"d":{)" + good + "}}"),                           // lastSeen missing
           std::string(R"({"d":{)" + good + R"(,"lastSeen":"2"}})"),         // wrong type
           std::string(R"({"d":{)" + good + R"(,"lastSeen":-2}})"),          // negative
           std::string(R"({"d":{)" + good + R"(,"lastSeen":2,"id":"e"}})"),  // repeated field
           std::string("[]"), std::string("{"), std::string(""), std::string(R"({"d":1})")}) {
    EXPECT_TRUE(parse_device_store(bad).empty()) << bad;
  }
}

TEST(LanShareRules, DeviceStoreFileIsPrivateAndReplacedWhole) {
  fs::path dir = fs::temp_directory_path() / ("velk-lan-store-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // The directory "sub" does not exist yet, so the write has to create it.
  const std::string file = (dir / "sub/lan-share-devices.json").string();
  std::map<std::string, DeviceRecord> devices;
  devices["d1"] = DeviceRecord{"d1", "h", "n", "i", "read", 1, 2};
  write_device_store(file, devices);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_device_store(file).size(), 1u);
  // The new text is shorter than the old, so remains of the old store would show after "{}".
  write_device_store(file, {});
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velk::lan_share
