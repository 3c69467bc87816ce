/*
 * Pins how command line arguments and delivered links become a launch plan. The argument rules
 * come first: a goto link is built from `-g` or `--goto`, otherwise a path to open is picked. The
 * plan functions then combine these rules into actions, which say what is handed over and whether
 * it is stored, emitted or both. Disk lookups go through a `PathProbe`, so most tests run on a
 * table of invented paths, and only the last one builds real files and links.
 */
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "shell/launch_args.h"

namespace {

using namespace velk::shell;

// A small file system described as a table; everything else is missing.
PathProbe fake_disk(std::map<std::string, PathKind> entries) {
  // The lambda owns the table, so the probe stays valid after `fake_disk` returns.
  return [entries = std::move(entries)](const std::string& path) {
    const auto it = entries.find(path);
    return it == entries.end() ? PathKind::missing : it->second;
  };
}

// Keys match as exact strings, which is why `/data/vault` is listed with and without its slash.
// `notes.MD` exists only as a relative name and not below `/home/u/work`, which lets the
// second-launch test tell which folder a path was resolved against.
const PathProbe kDisk = fake_disk({
    {"/data/vault", PathKind::folder},
    {"/data/vault/", PathKind::folder},
    {"somefolder", PathKind::folder},
    {"notes.MD", PathKind::regular_file},
    {"photo.png", PathKind::regular_file},
    {"later.txt", PathKind::regular_file},
    {"draft.markdown", PathKind::regular_file},
    {"missing-note.md", PathKind::missing},
    {"fifo.md", PathKind::other},
    {"/home/u/work", PathKind::folder},
    {"/home/u/work/notes", PathKind::folder},
    {"/home/u/work/a.md", PathKind::regular_file},
});

// Puts a program path in front, because the rules skip the first argument. Cases that test this
// skipping write their list out without the helper.
std::vector<std::string> argv(std::initializer_list<const char*> rest) {
  std::vector<std::string> args = {"/usr/bin/velk"};
  for (const char* arg : rest) args.emplace_back(arg);
  return args;
}

TEST(PlacementLaunchArgs, GotoLinks) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {argv({"--goto", "notes/a.md:12:5"}), "velk://open?path=notes/a.md&line=12&ch=5"},
      {argv({"-g", "/data/vault", "sub/b.md:7"}),
       "velk://open?path=/data/vault/sub/b.md&vault=/data/vault&line=7"},
      {argv({"-g", "/data/vault/", "sub/b.md:7"}),
       "velk://open?path=/data/vault/sub/b.md&vault=/data/vault/&line=7"},
      // An absolute target is not joined under the vault.
      {argv({"-g", "/data/vault", "/elsewhere/c.md"}),
       "velk://open?path=/elsewhere/c.md&vault=/data/vault"},
      // The first positional argument is a vault only when it is an existing folder.
      {argv({"-g", "/no/such/folder", "b.md:3"}), "velk://open?path=b.md&line=3"},
      // Arguments between the first and the last are ignored.
      {argv({"-g", "/data/vault", "ignored.md", "c.md:1:2"}),
       "velk://open?path=/data/vault/c.md&vault=/data/vault&line=1&ch=2"},
      // The goto switch may stand anywhere, options are skipped.
      {argv({"x.md:4", "--minimized", "--goto"}), "velk://open?path=x.md&line=4"},
      {argv({"a.md:+3"}), std::nullopt},  // without goto mode nothing is built
      {argv({"-g", "a.md:+3"}), "velk://open?path=a.md&line=3"},
      {argv({"-g", "a.md:-3"}), "velk://open?path=a.md:-3"},
      {argv({"-g", "a.md:", "--x"}), "velk://open?path=a.md:"},
      {argv({"-g", "a.md:4294967296"}), "velk://open?path=a.md:4294967296"},
      {argv({"-g", "a.md:4294967295"}), "velk://open?path=a.md&line=4294967295"},
      {argv({"-g", "a.md:007:08"}), "velk://open?path=a.md&line=7&ch=8"},
      {argv({"-g", "a:b:2"}), "velk://open?path=a:b&line=2"},
      {argv({"-g", "5:6"}), "velk://open?path=5&line=6"},
      {argv({"-g", "4:5:6"}), "velk://open?path=4&line=5&ch=6"},
      {argv({"-g", "a.md:0"}), "velk://open?path=a.md&line=0"},
      {argv({"-g", "a.md:+"}), "velk://open?path=a.md:%2B"},
      {argv({"-g", "a.md:1:x"}), "velk://open?path=a.md:1:x"},
      {argv({"-g", ":5"}), "velk://open?path=&line=5"},
      {argv({"-g", "/data/vault", ":5"}),
       "velk://open?path=/data/vault/&vault=/data/vault&line=5"},
      {argv({"-g", ""}), "velk://open?path="},
      // A lone existing folder is left to the path rule; with a line it is a target.
      {argv({"-g", "somefolder"}), std::nullopt},
      {argv({"-g", "somefolder:3"}), "velk://open?path=somefolder&line=3"},
      {argv({"--goto", "--minimized"}), std::nullopt},
      {argv({"--goto"}), std::nullopt},
      {argv({"--GOTO", "a.md:1"}), std::nullopt},
      {argv({"-g", "my notes/é 1.md:2"}), "velk://open?path=my%20notes/%C3%A9%201.md&line=2"},
      {{"--goto"}, std::nullopt},  // the program path never counts
  };
  for (const Case& c : cases) {
    // The brackets keep empty arguments and blanks visible in a failure message.
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    EXPECT_EQ(goto_uri_from_args(c.args, kDisk), c.link) << shown;
  }
}

TEST(PlacementLaunchArgs, SplitGotoTarget) {
  // Reads as path, an unset second member, line and column. A single number is the line, never the
  // column.
  EXPECT_EQ(split_goto_target("1:2"), (GotoTarget{"1", std::nullopt, 2, std::nullopt}));
  // The colon of a drive letter survives because only the two trailing numbers are cut off.
  EXPECT_EQ(split_goto_target("C:\\x.md:3:4"), (GotoTarget{"C:\\x.md", std::nullopt, 3, 4}));
  EXPECT_EQ(split_goto_target("plain"), (GotoTarget{"plain", std::nullopt, {}, {}}));
  // Only the colon directly before the number is used up; the other stays in the path.
  EXPECT_EQ(split_goto_target("a::3"), (GotoTarget{"a:", std::nullopt, 3, std::nullopt}));
  // Without a colon there is nothing to split, so a bare number is a path.
  EXPECT_EQ(split_goto_target("7"), (GotoTarget{"7", std::nullopt, {}, {}}));
}

// Path characters, the colon and the backslash stay readable. `&`, `=`, `?`, `#`, `%` and `+` are
// escaped, since inside a query they would cut the path short or change its meaning.
TEST(PlacementLaunchArgs, PercentEncoding) {
  EXPECT_EQ(percent_encode_uri_part("AZaz09-./:\\_~"), "AZaz09-./:\\_~");
  EXPECT_EQ(percent_encode_uri_part("a b"), "a%20b");
  // Escaping works on UTF-8 bytes, so one accented letter gives two escapes.
  EXPECT_EQ(percent_encode_uri_part("é"), "%C3%A9");
  EXPECT_EQ(percent_encode_uri_part("笔记"), "%E7%AC%94%E8%AE%B0");
  EXPECT_EQ(percent_encode_uri_part("a&b=c?d#e%f+g"), "a%26b%3Dc%3Fd%23e%25f%2Bg");
  // The explicit length keeps the NUL, which would otherwise end the literal. The byte FF is never
  // valid UTF-8 and is still escaped like the others.
  EXPECT_EQ(percent_encode_uri_part(std::string("\0\xff", 2)), "%00%FF");
}

TEST(PlacementLaunchArgs, OpenPathPicksTheFirstNoteFileOrFolder) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {argv({"notes.MD"}), "notes.MD"},
      {argv({"photo.png", "later.txt"}), "later.txt"},
      {argv({"photo.png"}), std::nullopt},
      {argv({"missing-note.md", "somefolder"}), "somefolder"},
      // Nothing to open: the first missing path goes on, to be reported as not found.
      {argv({"missing-note.md"}), "missing-note.md"},
      {argv({"photo.png", "gone/typo.md", "missing-note.md"}), "gone/typo.md"},
      {argv({"fifo.md", "photo.png"}), std::nullopt},
      // A link is no path, missing or not.
      {argv({"velk://open?path=a.md"}), std::nullopt},
      {argv({"fifo.md"}), std::nullopt},
      {argv({"draft.markdown", "somefolder"}), "draft.markdown"},
      {argv({"--background", "-somefolder", "somefolder"}), "somefolder"},
      // Goto mode does not stop the path rule; its result is used only without a goto link.
      {argv({"--goto", "--minimized", "somefolder"}), "somefolder"},
      {argv({""}), std::nullopt},
      {{"somefolder"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_path_from_args(c.args, kDisk), c.path) << c.args.back();
  }
}

TEST(PlacementLaunchArgs, NoteExtensionUsesTheFinalComponent) {
  // With a probe that calls everything a regular file, the name alone decides the result.
  const PathProbe every_path_a_file = [](const std::string&) { return PathKind::regular_file; };
  struct Case {
    const char* arg;
    bool picked;
  };
  // Only the last component counts, and a trailing slash does not hide it: `a.txt/` is judged as
  // `a.txt`. A leading dot starts a name and not an extension, so `.md` has none, while in `..md`
  // the second dot does start one.
  const Case cases[] = {
      {"a.md", true},       {"dir.md/a", false}, {".md", false},     {"x/.md", false},
      {"..md", true},       {"a.", false},       {"a.MKD", true},    {"a.mdown", true},
      {"a.md.bak", false},  {"a.txt/", true},    {"v1.2/read", false}, {"..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open_path_from_args(argv({c.arg}), every_path_a_file).has_value(), c.picked)
        << c.arg;
  }
}

// A flag must equal a whole argument, letter case included, and the program path is not searched.
TEST(PlacementLaunchArgs, StartFlagsAreExactArguments) {
  EXPECT_EQ(has_flag_arg(argv({"a.md", "--background"}), "--background"), true);
  EXPECT_EQ(has_flag_arg(argv({"--background=1"}), "--background"), false);
  EXPECT_EQ(has_flag_arg(argv({"--BACKGROUND"}), "--background"), false);
  EXPECT_EQ(has_flag_arg(std::vector<std::string>{"--background"}, "--background"), false);
  const StartFlags flags = start_flags_from_args(argv({"--minimized", "--safe-mode"}));
  EXPECT_FALSE(flags.background);
  EXPECT_TRUE(flags.minimized);
  EXPECT_TRUE(flags.safe_mode);

  struct Case {
    std::optional<std::string_view> env;
    bool expected;
  };
  const Case env_cases[] = {{"1", true},   {"true", true},  {"TRUE", true}, {"True", true},
                            {"yes", false}, {" 1", false}, {"0", false},   {"", false},
                            {std::nullopt, false}};
  for (const Case& c : env_cases) {
    EXPECT_EQ(safe_mode_enabled(argv({}), c.env), c.expected) << c.env.value_or("(unset)");
  }
  // The argument wins even when the variable says "0".
  EXPECT_TRUE(safe_mode_enabled(argv({"--safe-mode"}), "0"));
  EXPECT_FALSE(safe_mode_enabled(argv({"--safe-mode=1"}), std::nullopt));
}

// On success the result is the normalised link, not the input text.
TEST(PlacementLaunchArgs, LinkParsing) {
  EXPECT_EQ(parse_velk_link("velk://open?path=a.md"), "velk://open?path=a.md");
  // The scheme is lowercased, and the slashes are not required.
  EXPECT_EQ(parse_velk_link("VELK:open?path=a.md"), "velk:open?path=a.md");
  // Outer whitespace is trimmed, while a blank inside becomes `%20`.
  EXPECT_EQ(parse_velk_link("  velk://open?path=a b\n"), "velk://open?path=a%20b");
  EXPECT_EQ(parse_velk_link("velk://open?path=笔记"), "velk://open?path=%E7%AC%94%E8%AE%B0");
  // A tab inside the link is dropped, not escaped.
  EXPECT_EQ(parse_velk_link("velk://op\ten"), "velk://open");
  // An existing escape is kept as it is; escaping its percent sign again would change the path.
  EXPECT_EQ(parse_velk_link("velk://open?path=%20"), "velk://open?path=%20");
  EXPECT_EQ(parse_velk_link("velkx://open"), std::nullopt);
  EXPECT_EQ(parse_velk_link("https://example.com"), std::nullopt);
  // A slash cannot be part of a scheme, so a relative path with a colon further on is no link.
  EXPECT_EQ(parse_velk_link("notes/velk:a.md"), std::nullopt);
  EXPECT_EQ(parse_velk_link("velk"), std::nullopt);
  // `parse_link` takes other schemes too, but a scheme must start with a letter and cannot be
  // empty.
  EXPECT_EQ(parse_link("https://example.com/a"), "https://example.com/a");
  EXPECT_EQ(parse_link("1velk:x"), std::nullopt);
  EXPECT_EQ(parse_link(":x"), std::nullopt);
}

TEST(PlacementLaunchPlans, StartupFillsThePendingSlotsWithoutEvents) {
  using K = HandOverKind;
  struct Case {
    std::vector<std::string> args;
    // An action holds the kind, the text, whether it is stored as pending, and whether an event is
    // emitted. At startup it is stored and not emitted.
    std::vector<LaunchAction> actions;
  };
  const Case cases[] = {
      {argv({}), {}},
      {argv({"--background"}), {}},
      {argv({"velk://open?path=a.md"}), {{K::open_uri, "velk://open?path=a.md", true, false}}},
      // A link only counts as the sole argument.
      {argv({"velk://open?path=a.md", "--minimized"}), {}},
      // A goto link replaces the launch link; the file argument is then not taken.
      {argv({"-g", "notes.MD:3"}), {{K::open_uri, "velk://open?path=notes.MD&line=3", true, false}}},
      {argv({"notes.MD"}), {{K::open_path, "notes.MD", true, false}}},
      {argv({"-g", "somefolder"}), {{K::open_path, "somefolder", true, false}}},
      // A path that names nothing goes on too: the page says it could not be found.
      {argv({"../relative/notes.MD"}), {{K::open_path, "../relative/notes.MD", true, false}}},
      {argv({"photo.png"}), {}},
  };
  for (const Case& c : cases) {
    const LaunchPlan plan = plan_startup_launch(c.args, kDisk);
    EXPECT_EQ(plan.actions, c.actions) << c.args.size();
    // Startup leaves the window alone; only the plans for a running instance ask to activate it.
    EXPECT_FALSE(plan.activate_main_window);
  }
  // With the process's folder known, a relative argument is handed over as an absolute path.
  const LaunchPlan resolved = plan_startup_launch(argv({"./a.md"}), kDisk, "/home/u/work");
  // The leading `./` is dropped when the folder is put in front.
  EXPECT_EQ(resolved.actions, (std::vector<LaunchAction>{{K::open_path, "/home/u/work/a.md", true, false}}));
}

// A link or path is both stored and emitted here, except for a goto link. Relative arguments are
// joined to `cwd` before the disk is asked, so `-g notes b.md:7` finds the vault
// `/home/u/work/notes`.
TEST(PlacementLaunchPlans, SecondLaunchResolvesAgainstItsOwnFolder) {
  using K = HandOverKind;
  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::vector<LaunchAction> actions;
  };
  const Case cases[] = {
      {argv({}), "/home/u/work", {}},
      {argv({"velk://open?path=a.md"}), "/home/u/work",
       {{K::open_uri, "velk://open?path=a.md", true, true}}},
      // A goto link is only emitted, never stored.
      {argv({"-g", "a.md:3"}), "/home/u/work",
       {{K::open_uri, "velk://open?path=/home/u/work/a.md&line=3", false, true}}},
      {argv({"-g", "notes", "b.md:7"}), "/home/u/work",
       {{K::open_uri,
         "velk://open?path=/home/u/work/notes/b.md&vault=/home/u/work/notes&line=7", false,
         true}}},
      {argv({"-g", "/data/vault", "b.md"}), "/home/u/work",
       {{K::open_uri, "velk://open?path=/data/vault/b.md&vault=/data/vault", false, true}}},
      {argv({"-g", "notes"}), "/home/u/work",
       {{K::open_path, "/home/u/work/notes", true, true}}},
      {argv({"./a.md"}), "/home/u/work/", {{K::open_path, "/home/u/work/a.md", true, true}}},
      {argv({"."}), "/home/u/work", {{K::open_path, "/home/u/work", true, true}}},
      {argv({"/data/vault"}), "/home/u/work", {{K::open_path, "/data/vault", true, true}}},
      // Resolved against the launching folder, not the running instance's: there it is
      // missing, and handed on to be reported as not found.
      {argv({"notes.MD"}), "/home/u/work", {{K::open_path, "/home/u/work/notes.MD", true, true}}},
  };
  for (const Case& c : cases) {
    const LaunchPlan plan = plan_second_launch(c.args, c.cwd, kDisk);
    EXPECT_EQ(plan.actions, c.actions) << c.args.back();
    // Holds for the launch without arguments as well: no action, but the window still comes
    // forward.
    EXPECT_TRUE(plan.activate_main_window);
  }
}

// The payload is a JSON array of links. The two links here give one action, built from the first
// in its normalised form.
TEST(PlacementLaunchPlans, DeliveredLinks) {
  LaunchPlan plan = plan_delivered_links(R"(["velk://open?path=a b","velk://other"])");
  ASSERT_EQ(plan.actions.size(), 1u);
  EXPECT_EQ(plan.actions[0],
            (LaunchAction{HandOverKind::open_uri, "velk://open?path=a%20b", true, true}));
  EXPECT_TRUE(plan.activate_main_window);
  EXPECT_EQ(event_name(plan.actions[0].kind), "velk:open-uri");
  EXPECT_EQ(event_name(HandOverKind::open_path), "velk:open-path");

  // Broken JSON, something other than an array, an empty array or an entry that is no link gives
  // an empty plan, and then the window is not activated either.
  for (const char* payload : {"[]", "{}", "\"velk://x\"", "[1]", "[\"no scheme\"]", "[", ""}) {
    plan = plan_delivered_links(payload);
    EXPECT_TRUE(plan.actions.empty()) << payload;
    EXPECT_FALSE(plan.activate_main_window) << payload;
  }
}

TEST(PlacementLaunchArgs, ResolveAgainstWorkingFolder) {
  // Without a folder the argument stays as it is.
  EXPECT_EQ(resolve_against("a.md", ""), "a.md");
  EXPECT_EQ(resolve_against("a.md", "/w"), "/w/a.md");
  EXPECT_EQ(resolve_against("a.md", "/w/"), "/w/a.md");
  EXPECT_EQ(resolve_against("/abs/a.md", "/w"), "/abs/a.md");
  // An empty argument stays empty and does not turn into the folder itself.
  EXPECT_EQ(resolve_against("", "/w"), "");
  EXPECT_EQ(resolve_against(".", "/w"), "/w");
  EXPECT_EQ(resolve_against("./", "/w"), "/w");
  // Only the leading `./` and the slashes after it are removed; a dot further inside stays.
  EXPECT_EQ(resolve_against(".//x/./y", "/w"), "/w/x/./y");
  // `..` is kept, because with symbolic links removing it textually could lead to a different
  // folder.
  EXPECT_EQ(resolve_against("../up.md", "/w"), "/w/../up.md");
  EXPECT_EQ(resolve_against("a.md", "/"), "/a.md");
}

TEST(PlacementLaunchArgs, DiskProbeFollowsSymbolicLinks) {
  // An array and not a pointer to a literal, because `mkdtemp` writes the chosen name into it.
  char pattern[] = "/tmp/velk-launch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "n.md") << "# n";
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "n.md", dir / "link.md");
  std::filesystem::create_symlink(dir / "sub", dir / "linkdir");
  // `gone` is never created, so this link leads nowhere.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling.md");

  EXPECT_EQ(probe_path_on_disk((dir / "n.md").string()), PathKind::regular_file);
  EXPECT_EQ(probe_path_on_disk((dir / "link.md").string()), PathKind::regular_file);
  EXPECT_EQ(probe_path_on_disk((dir / "linkdir").string()), PathKind::folder);
  // The link itself exists, but its target decides, so it counts as missing.
  EXPECT_EQ(probe_path_on_disk((dir / "dangling.md").string()), PathKind::missing);
  EXPECT_EQ(probe_path_on_disk(""), PathKind::missing);

  // The dangling link comes first but is missing, so the existing note wins. The plan keeps the
  // link's own path and not that of its target.
  const auto args = argv({"dangling.md", "link.md"});
  EXPECT_EQ(plan_second_launch(args, dir.string(), probe_path_on_disk).actions,
            (std::vector<LaunchAction>{
                {HandOverKind::open_path, (dir / "link.md").string(), true, true}}));
  std::filesystem::remove_all(dir);
}

}  // namespace
