// Update packages: minisign verification with a throw-away key, the install policy,
// unpacking with links and ".." refused, and the swap that keeps the old program whole.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "updater/minisign.h"
#include "updater/package_install.h"
#include "updater/update_client.h"
#include "signed_archive_support.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace velk::updater;
using namespace velk::testing;

namespace {

// The old install: the program and a data file, in a folder of mode 0750.
fs::path old_install(const fs::path& root) {
  // The folder's 0750 differs from the 0755 that the packages carry, so a test can tell a kept
  // mode from an unpacked one.
  fs::path dir = root / "velk";
  fs::create_directories(dir / "lib");
  std::ofstream(dir / "velk") << "old program";
  std::ofstream(dir / "lib" / "data.txt") << "old data";
  ::chmod((dir / "velk").c_str(), 0755);
  ::chmod(dir.c_str(), 0750);
  return dir;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A folder is listed in no fixed order, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(Minisign, VerifiesBothFormsAndRefusesEveryChange) {
  ThrowAwayKey key;
  // The configured key is the whole public key file, comment line included, encoded once more in
  // Base64.
  auto parsed = parse_configured_key(base64(key.public_file()));
  ASSERT_TRUE(parsed) << parsed.error();
  const std::string package = "package bytes \x01\x02";
  // minisign marks a signature over the package itself with "Ed" and one over its hash with "ED";
  // each refusal below has to hold for both.
  for (bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    auto good = verify_minisign(bytes_of(package), key.sign(package, prehashed), *parsed);
    ASSERT_TRUE(good) << good.error();
    // Success returns the trusted comment, whose text is covered by a signature of its own.
    EXPECT_EQ(*good, "timestamp:1 file:velk.tar.gz");

    std::string changed = package;
    // Flips the lowest bit of one byte, turning the "k" of "package" into "j".
    changed[3] ^= 1;
    EXPECT_EQ(verify_minisign(bytes_of(changed), key.sign(package, prehashed), *parsed).error(),
              "the update signature does not match the package");
    // The package is unchanged and just the key id in the signature differs, which is reported on
    // its own and not as a mismatch.
    EXPECT_EQ(verify_minisign(bytes_of(package), key.sign(package, prehashed, "x", "\x01\x02\x03\x04\x05\x06\x07\x08"), *parsed).error(),
              "the update was signed with another key");

    std::string signature = key.sign(package, prehashed);
    // Swaps nine characters for nine others in the trusted comment. The package still matches its
    // signature, so only the comment's own signature can catch this.
    auto at = signature.find("file:velk");
    signature.replace(at, 9, "file:evil");
    EXPECT_EQ(verify_minisign(bytes_of(package), signature, *parsed).error(),
              "the update signature's trusted comment was changed");
  }
  EXPECT_FALSE(verify_minisign(bytes_of(package), "", *parsed));
  // The lines are in the right places but far too short: "AAAA" decodes to three bytes.
  EXPECT_FALSE(verify_minisign(bytes_of(package), "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", *parsed));
}

TEST(Minisign, RefusesMissingMalformedAndPlaceholderKeys) {
  // 2 + 8 + 32 makes 42 bytes, the length of a real minisign key, so this is refused with its own
  // text and not as malformed.
  std::string placeholder = "Ed" + std::string(8, '\x01') + std::string(32, '\0');
  EXPECT_EQ(parse_configured_key("").error(), "no update verification key is configured");
  // A comment with no key line after it counts as no key at all, not as a broken one.
  EXPECT_EQ(parse_configured_key("untrusted comment: none\n").error(), "no update verification key is configured");
  EXPECT_EQ(parse_configured_key("not base64!").error(), "the update verification key is malformed");
  EXPECT_EQ(parse_configured_key(base64(placeholder)).error(), "the update verification key is a placeholder");
}

TEST(InstallPolicy, OnlyAWritableInstallOutsideThePackageManagerReplacesItself) {
  struct Case {
    const char* name;
    InstallFacts facts;
    InstallMode mode;
  };
  // The four flags are under_usr, dpkg_listed, executable_writable and folder_writable. The first
  // row may replace itself; each other row changes a single flag, and that is enough to refuse.
  const Case cases[] = {
      {"home install", {"/home/u/velk/velk", false, false, true, true}, InstallMode::SelfReplace},
      {"under /usr", {"/usr/lib/velk/velk", true, false, true, true}, InstallMode::SystemManaged},
      {"dpkg file", {"/opt/velk/velk", false, true, true, true}, InstallMode::SystemManaged},
      {"read-only program", {"/opt/velk/velk", false, false, false, true}, InstallMode::SystemManaged},
      {"read-only folder", {"/opt/velk/velk", false, false, true, false}, InstallMode::SystemManaged},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_install(c.facts), c.mode) << c.name;
}

TEST(InstallPolicy, GathersFactsFromTheFileSystemAndDpkgLists) {
  TempDir temp;
  fs::path dir = old_install(temp.path);
  fs::create_directories(temp.path / "info");
  // The list of an unrelated package comes first, so that having lists at all does not count as
  // being listed.
  std::ofstream(temp.path / "info" / "other.list") << "/usr/bin/other\n";
  auto facts = gather_install_facts(dir / "velk", temp.path / "info");
  EXPECT_FALSE(facts.under_usr);
  EXPECT_FALSE(facts.dpkg_listed);
  EXPECT_TRUE(facts.executable_writable && facts.folder_writable);
  EXPECT_EQ(decide_install(facts), InstallMode::SelfReplace);
  // Now a list names the program's full path on a line of its own, and the same program counts as
  // owned by a package.
  std::ofstream(temp.path / "info" / "velk.list") << "/\n" << (dir / "velk").string() << "\n";
  EXPECT_TRUE(gather_install_facts(dir / "velk", temp.path / "info").dpkg_listed);
  EXPECT_TRUE(gather_install_facts("/usr/bin/env", temp.path / "info").under_usr);
}

TEST(PackageInstall, ReplacesTheFolderKeepingItsModeAndLeavesNothingBehind) {
  TempDir temp;
  fs::path dir = old_install(temp.path);
  // The names start with "./" and the package has an entry for the folder itself, with mode 0755.
  auto package = make_tar_gz({{"./", "", AE_IFDIR, 0755},
                              {"./velk", "new program", AE_IFREG, 0755},
                              {"./share/", "", AE_IFDIR, 0755},
                              {"./share/readme.txt", "hello", AE_IFREG, 0644}});
  auto done = install_package(bytes_of(package), dir, "velk");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read(dir / "velk"), "new program");
  EXPECT_EQ(read(dir / "share" / "readme.txt"), "hello");
  // The old data folder is gone: the install is replaced as a whole, not merged with the package.
  EXPECT_FALSE(fs::exists(dir / "lib"));
  // The folder keeps the old 0750 despite the package's 0755, while the program takes its mode
  // from the package.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(fs::status(dir / "velk").permissions() & fs::perms::all, fs::perms(0755));
  // Lists the parent folder, so a work folder or a backup left beside the install would show.
  EXPECT_EQ(names_in(temp.path), std::vector<std::string>{"velk"});
}

TEST(PackageInstall, RefusesLinksDotDotAbsoluteNamesAndPackagesWithoutTheProgram) {
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    const char* error;
  };
  // All rows but the last also hold a good program, so the refusal must come from the second
  // entry. In "lib/../../escape.txt" the first ".." only returns to the package's folder; the
  // second leaves it.
  const Case cases[] = {
      {"symlink", {{"velk", "x"}, {"lib", "", AE_IFLNK, 0777, "/etc"}}, "the package holds a link: lib"},
      {"hard link", {{"velk", "x"}, {"copy", "", AE_IFREG, 0644, "velk", true}}, "the package holds a link: copy"},
      {"dot dot", {{"velk", "x"}, {"../escape.txt", "x"}}, "the package holds a name leaving its folder: ../escape.txt"},
      {"nested dot dot", {{"velk", "x"}, {"lib/../../escape.txt", "x"}}, "the package holds a name leaving its folder: lib/../../escape.txt"},
      {"absolute", {{"velk", "x"}, {"/tmp/escape.txt", "x"}}, "the package holds an absolute name: /tmp/escape.txt"},
      {"fifo", {{"velk", "x"}, {"pipe", "", AE_IFIFO}}, "the package holds a special file: pipe"},
      {"no program", {{"other", "x"}}, "the package does not hold the program velk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    fs::path dir = old_install(temp.path);
    auto done = install_package(bytes_of(make_tar_gz(c.entries)), dir, "velk");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // After a refusal the old files are intact and nothing new stands beside the folder, so the
    // check comes before the swap or is fully undone.
    EXPECT_EQ(read(dir / "velk"), "old program");
    EXPECT_EQ(read(dir / "lib" / "data.txt"), "old data");
    EXPECT_EQ(names_in(temp.path), std::vector<std::string>{"velk"});
  }
  TempDir temp;
  fs::path dir = old_install(temp.path);
  EXPECT_FALSE(install_package(bytes_of(std::string("not an archive")), dir, "velk"));
  EXPECT_EQ(names_in(temp.path), std::vector<std::string>{"velk"});
}

TEST(PackageInstall, AnInterruptedSwapPutsTheOldProgramBack) {
  TempDir temp;
  fs::path dir = old_install(temp.path);
  int calls = 0;
  // Stands in for rename: the first call really moves something, the second fails with EIO and
  // stops the swap halfway.
  SwapHooks hooks{[&](const char* from, const char* to) {
    if (++calls == 2) {
      errno = EIO;
      return -1;
    }
    return ::rename(from, to);
  }};
  auto done = install_package(bytes_of(make_tar_gz({{"velk", "new program", AE_IFREG, 0755}})), dir, "velk", hooks);
  ASSERT_FALSE(done);
  // The hook is not called again after the failure, so whatever puts the old folder back does not
  // go through it.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read(dir / "velk"), "old program");
  EXPECT_EQ(read(dir / "lib" / "data.txt"), "old data");
  EXPECT_EQ(names_in(temp.path), std::vector<std::string>{"velk"});
}

TEST(UpdateClient, ComparesVersionsPartByPart) {
  // Missing parts count as zero.
  EXPECT_EQ(compare_versions("1.2", "1.2.0"), 0);
  // Parts are compared as numbers, so 10 is above 9, and a leading "v" in either case is ignored.
  EXPECT_GT(compare_versions("v1.10.0", "1.9.9"), 0);
  // A suffix after a hyphen does not count, so a release candidate equals its release.
  EXPECT_EQ(compare_versions("1.3.0-rc1", "1.3.0"), 0);
  // The second part decides, 1 against 2, and the 17 is never reached.
  EXPECT_LT(compare_versions("0.1.17", "V0.2"), 0);
}

// A loopback feed signed with a throw-away key: check, download with the signature
// checked, install; a package whose signature does not match is never unpacked.
TEST(UpdateClient, ChecksDownloadsAndInstallsFromALoopbackFeed) {
  ThrowAwayKey key;
  const std::string package = make_tar_gz({{"velk", "new program", AE_IFREG, 0755}});
  // A separate copy, so the end of the test can change what is served while the feed still signs
  // the original package.
  std::string served = package;
  httplib::Server server;
  int port = server.bind_to_any_port("127.0.0.1");
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  server.Get("/updates/free.json", [&](const httplib::Request&, httplib::Response& res) {
    nlohmann::json feed = {{"version", "0.2.0"}, {"notes", "Faster"}, {"pub_date", "2026-12-01T00:00:00Z"},
                           {"platforms", {{"linux-x86_64", {{"url", base + "velk.tar.gz"}, {"signature", base64(key.sign(package, true))}}}}}};
    res.set_content(feed.dump(), "application/json");
  });
  server.Get("/velk.tar.gz", [&](const httplib::Request&, httplib::Response& res) { res.set_content(served, "application/gzip"); });
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  UpdaterSettings settings;
  settings.feeds = {base + "updates/free.json"};
  auto fetch = guarded_fetcher(5000, settings);
  // The feed offers the version already installed. That is a success holding no release, not an
  // error.
  auto none = check_feed(settings, "0.2.0", fetch);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  auto found = check_feed(settings, "0.1.17", fetch);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->notes, "Faster");

  // Without a key the download is refused; a missing key never means that the check is skipped.
  EXPECT_EQ(download_verified(**found, "", fetch).error(), "no update verification key is configured");
  auto bytes = download_verified(**found, key.public_file(), fetch);
  ASSERT_TRUE(bytes) << bytes.error();
  TempDir temp;
  fs::path dir = old_install(temp.path);
  ASSERT_TRUE(install_package(*bytes, dir, "velk"));
  EXPECT_EQ(read(dir / "velk"), "new program");

  // The handler reads this string by reference, so the next download gets the changed byte. The
  // release found earlier is used again, with its signature for the unchanged package.
  served[served.size() / 2] ^= 1;
  EXPECT_EQ(download_verified(**found, key.public_file(), fetch).error(), "the update signature does not match the package");
  server.stop();
  thread.join();
}

namespace {

// A server on one loopback address that counts the requests it gets.
struct LoopbackServer {
  httplib::Server server;
  std::thread thread;
  // Atomic because the server's threads raise it while the test reads it.
  std::atomic<int> requests{0};
  std::string base;
  explicit LoopbackServer(const std::string& address) {
    // Runs before any route is matched, so requests for unknown paths count too. "Unhandled"
    // passes the request on to the normal routes.
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    int port = server.bind_to_any_port(address);
    base = "http://" + address + ":" + std::to_string(port) + "/";
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~LoopbackServer() {
    server.stop();
    thread.join();
  }
};

}  // namespace

// The feed's own origin may be on loopback (it is a setting); a redirect of the feed, or a
// package address the feed names, reaches an address off the public internet only on that
// origin. 127.0.0.3 stands in for a public host; 127.0.0.2 for a private one.
TEST(UpdateClient, RedirectsAndPackageAddressesReachNoOtherPrivateAddress) {
  ThrowAwayKey key;
  const std::string package = "package bytes";
  LoopbackServer feed("127.0.0.1"), private_host("127.0.0.2"), public_host("127.0.0.3");
  // The handlers hold these by reference, so each case below steers the running servers by
  // assigning new values.
  std::string package_url, redirect_to;
  auto feed_json = [&] {
    return nlohmann::json{{"version", "0.2.0"},
                          {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", base64(key.sign(package, true))}}}}}}
        .dump();
  };
  // Each host serves both the feed and the package, so a failure cannot be a plain 404 and must
  // come from the address check.
  for (auto* host : {&feed, &private_host, &public_host}) {
    host->server.Get("/updates/free.json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(feed_json(), "application/json");
    });
    host->server.Get("/velk.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/gzip");
    });
  }
  feed.server.Get("/moved.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(redirect_to + "updates/free.json", 302);
  });
  UpdaterSettings settings;
  settings.feeds = {feed.base + "moved.json"};
  const std::string counted_public = "127.0.0.3";
  auto fetch = guarded_fetcher(5000, settings, [&](const velk::net::IpAddress& address) {
    return address.text() == counted_public;
  });

  // The feed's own host is allowed as the configured origin, the third because it counts as
  // public, and the second has neither reason.
  struct Case {
    LoopbackServer* target;
    bool allowed;
  } cases[] = {{&feed, true}, {&private_host, false}, {&public_host, true}};
  for (const auto& c : cases) {
    redirect_to = c.target->base;
    package_url = c.target->base + "velk.tar.gz";
    // The servers live through all the cases, so the count is compared with its value at the start
    // of this one.
    int before = c.target->requests;
    auto found = check_feed(settings, "0.1.0", fetch);
    if (!c.allowed) {
      ASSERT_FALSE(found) << redirect_to;
      EXPECT_NE(found.error().find("is not allowed"), std::string::npos) << found.error();
      // An unchanged count means that the address was refused before a request was sent, not after
      // an answer came back.
      EXPECT_EQ(c.target->requests, before) << "a connection went to " << redirect_to;
      // The same feed served from the trusted origin still names the private package address.
      redirect_to = feed.base;
      found = check_feed(settings, "0.1.0", fetch);
    }
    ASSERT_TRUE(found && *found) << (found ? "no release" : found.error());
    auto bytes = download_verified(**found, key.public_file(), fetch);
    if (c.allowed) {
      ASSERT_TRUE(bytes) << package_url << ": " << bytes.error();
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), package);
    } else {
      ASSERT_FALSE(bytes) << package_url;
      EXPECT_NE(bytes.error().find("is not allowed"), std::string::npos) << bytes.error();
      // The feed was fetched from its own host this time, so the count taken at the start still
      // holds for the private one.
      EXPECT_EQ(c.target->requests, before) << "a connection went to " << package_url;
    }
  }
}
