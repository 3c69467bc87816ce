// Looking for a system copy of a tool: version parsing, the health run with its time
// limit, and PATH entries that must not be searched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "signed_archive_support.h"
#include "tool_runtime/system_probe.h"

namespace fs = std::filesystem;
using namespace velk::tool_runtime;
using namespace velk::testing;

namespace {

// A stand-in `nvim` that prints `version` and then behaves as `health` says for the
// health run ("ok", "hang", "fail").
void write_fake_nvim(const fs::path& folder, const std::string& version, const std::string& health) {
  fs::create_directories(folder);
  const std::string body = health == "ok" ? "exit 0" : health == "hang" ? "exec sleep 30" : "exit 1";
  std::ofstream(folder / "nvim") << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '" << version
                                 << "'; echo 'Build type: Release'; exit 0; fi\n" << body << "\n";
  ::chmod((folder / "nvim").c_str(), 0755);
}

ToolEntry nvim_entry() {
  ToolEntry tool;
  tool.id = "neovim";
  tool.name = "Neovim";
  tool.min_version = "0.10.0";
  tool.system_names = {"nvim"};
  return tool;
}

}  // namespace

TEST(ToolProbe, ReadsVersionsFromTheFirstDigit) {
  EXPECT_EQ(version_text("NVIM v0.10.0-dev-1234+g5"), "0.10.0");
  EXPECT_EQ(version_text("no digits"), "");
  EXPECT_EQ(version_triple("NVIM v0.9.5"), (std::array<long, 3>{0, 9, 5}));
  EXPECT_EQ(version_triple("v1.2"), (std::array<long, 3>{1, 2, 0}));
  EXPECT_EQ(version_triple("3..7.1.9"), (std::array<long, 3>{3, 0, 7}));
  EXPECT_EQ(path_folders(":/usr/bin:bin:./x::/opt/tools/"),
            (std::vector<fs::path>{"/usr/bin", "/opt/tools/"}));
}

TEST(ToolProbe, TakesTheFirstCopyThatIsNewEnoughAndHealthy) {
  struct Case {
    const char* name;
    std::string version, health;
    bool found;
  };
  const Case cases[] = {
      {"too old", "NVIM v0.9.5", "ok", false},
      {"pre-release of the minimum", "NVIM v0.10.0-dev", "ok", true},
      {"health run fails", "NVIM v0.11.0", "fail", false},
      {"health run hangs", "NVIM v0.11.0", "hang", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    write_fake_nvim(temp.path / "bin", c.version, c.health);
    ProbeOptions options{(temp.path / "bin").string(), {}, std::chrono::milliseconds(1500)};
    const auto started = std::chrono::steady_clock::now();
    auto found = probe_system_tool(nvim_entry(), options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->path, temp.path / "bin/nvim");
      EXPECT_EQ(found->version, "0.10.0");
    }
  }

  // The later folder's copy serves when the first one is too old.
  TempDir temp;
  write_fake_nvim(temp.path / "old", "NVIM v0.9.5", "ok");
  write_fake_nvim(temp.path / "new", "NVIM v0.12.1", "ok");
  auto found = probe_system_tool(nvim_entry(), {(temp.path / "old").string() + ":" + (temp.path / "new").string(), {},
                                                std::chrono::milliseconds(1500)});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, temp.path / "new/nvim");
  EXPECT_EQ(found->version, "0.12.1");
}

TEST(ToolProbe, NeverSearchesRelativePathEntries) {
  TempDir temp;
  write_fake_nvim(temp.path / "bin", "NVIM v0.11.0", "ok");
  const fs::path before = fs::current_path();
  fs::current_path(temp.path);
  auto found = probe_system_tool(nvim_entry(), {"bin::.", {}, std::chrono::milliseconds(1500)});
  fs::current_path(before);
  EXPECT_FALSE(found);
  // The same folder given absolutely is found: the script itself is usable.
  EXPECT_TRUE(probe_system_tool(nvim_entry(), {(temp.path / "bin").string(), {}, std::chrono::milliseconds(1500)}));
}
