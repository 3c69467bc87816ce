// Installing a tool release from a loopback host: digest check with fallback sources,
// unpacking of both archive formats with everything that could leave the release folder
// refused, the unpacked-size cap, and an installed release answering without network.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "signed_archive_support.h"
#include "tool_runtime/tool_install.h"
#include "tool_runtime_support.h"
#include "updater/package_install.h"

namespace fs = std::filesystem;
using namespace velk::tool_runtime;
using namespace velk::testing;

namespace {

struct Release {
  ToolEntry tool;
  PlatformEntry platform;
};

Release release_for(const Host& host, const std::string& archive, bool zip = false) {
  Release r;
  r.tool.id = "fake";
  r.tool.version = "1.0.0";
  r.platform.url = host.base() + "mirror/fake";
  r.platform.fallback_urls = {host.base() + "own/fake"};
  r.platform.sha256 = sha256_hex(bytes_of(archive));
  for (char& c : r.platform.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  r.platform.size = archive.size();
  r.platform.archive = zip ? "zip" : "tar.gz";
  r.platform.entry = "fake/bin/fake";
  return r;
}

ToolSettings settings_in(const fs::path& data) {
  ToolSettings s;
  s.allow_loopback_http = true;
  s.data_dir = data;
  return s;
}

std::vector<std::string> leftovers(const fs::path& tool_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tool_folder, ec)) names.push_back(e.path().filename().string());
  return names;
}

const std::vector<TarEntry> kGoodTree = {
    {"fake/", "", AE_IFDIR, 0755},
    {"fake/bin/fake", "#!/bin/sh\necho hi\n", AE_IFREG, 0644},
    {"fake/share/setuid", "x", AE_IFREG, 06755},
};

}  // namespace

TEST(ToolInstall, InstallsBothFormatsAndAnswersAgainWithoutNetwork) {
  for (bool zip : {false, true}) {
    SCOPED_TRACE(zip ? "zip" : "tar.gz");
    Host host;
    TempDir data;
    const std::string archive = make_archive(kGoodTree, zip);
    auto r = release_for(host, archive, zip);
    r.platform.size += 1;  // a size that differs is only logged
    host.serve("/mirror/fake", archive);
    auto installed = install_bundled_tool(settings_in(data.path), r.tool, r.platform);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(*installed, data.path / "tools/fake/1.0.0/fake/bin/fake");
    struct stat info {};
    ASSERT_EQ(::stat(installed->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((data.path / "tools/fake/1.0.0/fake/share/setuid").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07000, 0u);
    EXPECT_EQ(read(data.path / "tools/fake/1.0.0/.installed"), r.platform.sha256);
    EXPECT_EQ(leftovers(data.path / "tools/fake"), std::vector<std::string>{"1.0.0"});

    const int before = host.requests();
    auto again = install_bundled_tool(settings_in(data.path), r.tool, r.platform);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(host.requests(), before);
  }
}

TEST(ToolInstall, ABadDigestFallsBackAndTheLastSourceNamesTheFailure) {
  Host host;
  TempDir data;
  const std::string archive = make_archive(kGoodTree);
  auto r = release_for(host, archive);
  host.serve("/mirror/fake", archive + "tampered");
  host.serve("/own/fake", archive);
  auto installed = install_bundled_tool(settings_in(data.path), r.tool, r.platform);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(host.paths(), (std::vector<std::string>{"/mirror/fake", "/own/fake"}));

  TempDir other;
  host.serve("/own/fake", archive + "also tampered");
  EXPECT_EQ(install_bundled_tool(settings_in(other.path), r.tool, r.platform).error(),
            "tool_download_failed: sha256 校验失败（" + r.platform.fallback_urls[0] + "）");
  host.serve("/own/fake", "", 503);
  EXPECT_EQ(install_bundled_tool(settings_in(other.path), r.tool, r.platform).error(),
            "tool_download_failed: HTTP 503（" + r.platform.fallback_urls[0] + "）");
  r.platform.url.clear();
  r.platform.fallback_urls.clear();
  EXPECT_EQ(install_bundled_tool(settings_in(other.path), r.tool, r.platform).error(),
            "tool_download_failed: 没有可用的下载源");
  EXPECT_FALSE(fs::exists(other.path / "tools/fake/1.0.0"));
}

TEST(ToolInstall, RefusesArchivesThatReachOutsideAndLeavesNothing) {
  auto with = [](std::vector<TarEntry> extra) {
    std::vector<TarEntry> entries = kGoodTree;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::string archive;
    bool zip;
    std::string error;
  };
  const std::string bomb = [] {
    // 1 GiB of zeros packs into about a megabyte.
    std::vector<char> buffer(8 << 20);
    size_t used = 0;
    struct archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_filter_option(writer, "gzip", "compression-level", "1");
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "fake/bin/fake");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, la_int64_t{1} << 30);
    archive_write_header(writer, entry);
    std::vector<char> zeros(1 << 20, 0);
    for (int i = 0; i < 1024; ++i) archive_write_data(writer, zeros.data(), zeros.size());
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
  }();
  const Case cases[] = {
      {"dot dot", make_archive(with({{"../evil", "x"}})), false, "tool_download_failed: tar 条目越界"},
      {"absolute", make_archive(with({{"/tmp/evil", "x"}})), false, "tool_download_failed: tar 条目越界"},
      {"symlink out", make_archive(with({{"fake/out", "", AE_IFLNK, 0777, "/etc"}})), false,
       "tool_download_failed: tar 条目越界"},
      {"hard link out", make_archive(with({{"fake/passwd", "", AE_IFREG, 0644, "/etc/passwd", true}})), false,
       "tool_download_failed: tar 条目越界"},
      {"fifo", make_archive(with({{"fake/pipe", "", AE_IFIFO}})), false, "tool_download_failed: tar 条目越界"},
      {"zip dot dot", make_archive(with({{"../evil", "x"}}), true), true, "tool_download_failed: zip 条目越界"},
      {"zip symlink", make_archive(with({{"fake/out", "", AE_IFLNK, 0777, "/etc"}}), true), true,
       "tool_download_failed: zip 条目越界"},
      {"no executable", make_archive({{"other/file", "x"}}), false, "tool_download_failed: 归档里找不到可执行文件"},
      {"not an archive", std::string("plain text"), false, "tool_download_failed: 归档损坏："},
      {"1 GiB of zeros", bomb, false, "tool_download_failed: 解压后超过 512MB 上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    TempDir data;
    auto r = release_for(host, c.archive, c.zip);
    host.serve("/mirror/fake", c.archive);
    auto installed = install_bundled_tool(settings_in(data.path), r.tool, r.platform);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    EXPECT_EQ(leftovers(data.path / "tools/fake"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(data.path / "evil"));
  }
}

TEST(ToolInstall, TheUnpackedSizeCapCountsEveryFile) {
  TempDir target;
  const std::string archive = make_archive({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}});
  auto done = velk::updater::unpack_archive(bytes_of(archive), target.path, {velk::updater::ArchiveFormat::TarGz, 1000});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, velk::updater::UnpackFailure::TooLarge);
  fs::create_directories(target.path / "y");
  EXPECT_TRUE(velk::updater::unpack_archive(bytes_of(archive), target.path / "y", {velk::updater::ArchiveFormat::TarGz, 1200}));
}

TEST(ToolInstall, RefusesNamesThatWouldLeaveTheToolsFolder) {
  TempDir data;
  Host host;
  auto r = release_for(host, "x");
  for (auto [id, version, entry] : {std::tuple{"..", "1", "a"}, {"fake", "../1", "a"}, {"fake", "1", "../../x"},
                                    {"fake", "1", "/bin/sh"}}) {
    r.tool.id = id;
    r.tool.version = version;
    r.platform.entry = entry;
    EXPECT_EQ(install_bundled_tool(settings_in(data.path), r.tool, r.platform).error(), "tool_download_failed: 路径无效");
  }
  EXPECT_EQ(host.requests(), 0);
}
