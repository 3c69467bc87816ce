/*
 * Checks the recursive folder listing against real directory trees that each test builds in its
 * own temporary folder. The fixture creates the files, calls scan_tree_records and turns the
 * records into a sorted list of paths, with a trailing slash marking a folder. Tests about order,
 * sizes or times read the records directly. Two tests go through the scan_tree command instead and
 * check its JSON text, one of them also its error messages.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/request_body.h"
#include "workspace_scan/workspace_scan.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velk::common::CommandArgs;
using velk::workspace_scan::scan_tree_records;
using velk::workspace_scan::ScanRecord;

namespace {

class ScanTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velk-scan-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
    // holds the real folder name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string at(const std::string& relative) const { return root_ + "/" + relative; }
  // Parent folders are made on demand, so a name with slashes builds the whole branch. The
  // temporary stream closes at the end of its statement, which puts the bytes on disk before the
  // next scan.
  void put(const std::string& relative, std::string_view bytes = "") const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }

  std::vector<std::string> paths(uint32_t depth = 10) const {
    auto records = scan_tree_records(root_, depth);
    // The message is evaluated only when the check fails, so error() is not reached on a
    // successful scan.
    EXPECT_TRUE(records.has_value()) << records.error();
    std::vector<std::string> out;
    // A failed scan yields an empty list here, so the test goes on and fails on its comparison
    // too.
    for (const auto& r : records.value_or(std::vector<ScanRecord>{}))
      out.push_back(r.path + (r.is_dir ? "/" : ""));
    // Sorting frees the expected lists from the order in which the file system returns entries.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string root_;
};

}  // namespace

TEST_F(ScanTree, KeepsSupportedFilesAndSkipsIgnoredFolders) {
  put("a/b.md", "12345");
  put("c.md");
  put(".notes.md");
  put("image.PNG");
  put("data.json");
  put("Makefile");
  put("10:30.md");
  put("node_modules/x.md");
  put("deep/node_modules/y.md");
  put("deep/.git/z.md");
  put("deep/__pycache__/w.md");
  fs::create_directories(at("empty"));
  fs::create_directories(at("linked-folder"));
  // A link is listed by its own name and not followed: x.md points to a folder yet counts as a
  // file, while folder-link has no supported extension and is left out.
  fs::create_symlink(at("linked-folder"), at("x.md"));
  fs::create_symlink(at("a"), at("folder-link"));
  // deep/ stays although everything inside it is ignored; Makefile and data.json are dropped.
  EXPECT_EQ(paths(),
            (std::vector<std::string>{".notes.md", "10:30.md", "a/", "a/b.md", "c.md", "deep/",
                                      "empty/", "image.PNG", "linked-folder/", "x.md"}));
  auto records = scan_tree_records(root_, 10).value();
  for (const auto& r : records) {
    if (r.path == "a/b.md") {
      EXPECT_EQ(r.name, "b.md");
      EXPECT_EQ(r.size, 5u);
      // The time is in milliseconds: a count of seconds, about 1.7 billion, would fail this bound.
      EXPECT_GT(r.mtime, 1'600'000'000'000u);
    }
    if (r.path == "a") {
      EXPECT_EQ(r.size, 0u);
    }
    if (r.path == "x.md") {
      EXPECT_FALSE(r.is_dir);
    }
  }
}

TEST_F(ScanTree, WalksDepthFirstWithinTheDepthLimit) {
  put("a/b/c/d.md");
  put("z.md");
  // Each folder comes right before its own contents.
  auto records = scan_tree_records(root_, 10).value();
  std::vector<std::string> order;
  for (const auto& r : records) order.push_back(r.path);
  auto pos = [&](const std::string& p) {
    return std::find(order.begin(), order.end(), p) - order.begin();
  };
  // Each of these folders has a single entry, so depth-first order puts that entry at the very
  // next position.
  EXPECT_EQ(pos("a/b"), pos("a") + 1);
  EXPECT_EQ(pos("a/b/c"), pos("a/b") + 1);
  EXPECT_EQ(pos("a/b/c/d.md"), pos("a/b/c") + 1);

  // Depth 0 still lists the root's direct entries, and each further level adds one: a/b/c/d.md
  // lies three folders down and needs depth 3.
  EXPECT_EQ(paths(0), (std::vector<std::string>{"a/", "z.md"}));
  EXPECT_EQ(paths(1), (std::vector<std::string>{"a/", "a/b/", "z.md"}));
  EXPECT_EQ(paths(3), (std::vector<std::string>{"a/", "a/b/", "a/b/c/", "a/b/c/d.md", "z.md"}));
}

// Many folders side by side, each with enough entries that the lists grow while they are
// walked, at the top or all inside one folder two levels down (the walk then splits below
// the top): every record must sit right below the folder listed before it.
TEST_F(ScanTree, LargeTreeKeepsEveryRecordBelowItsFolder) {
  for (std::string layout : {"wide/", "narrow/only/deeper/"}) {
    for (int top = 0; top < 12; ++top) {
      for (int sub = 0; sub < 3; ++sub) {
        std::string folder = layout + "t" + std::to_string(top) + "/s" + std::to_string(sub);
        for (int i = 0; i < 40; ++i) put(folder + "/n" + std::to_string(i) + ".md");
        put(folder + "/deeper/leaf.md");
      }
    }
    // The scan starts at the first part of the layout, "wide" or "narrow", and record paths are
    // relative to it.
    std::string base = layout.substr(0, layout.find('/'));
    auto records = scan_tree_records(at(base), 10).value();
    // Counts the folders between the scanned one and the t folders: 0 for "wide/", and 2 for
    // "narrow/only/deeper/", which has three slashes.
    size_t above = std::count(layout.begin(), layout.end(), '/') - 1;
    // Each s folder gives 43 records: itself, 40 notes, deeper and its leaf. Each t folder gives 1
    // + 3 * 43 = 130, so the twelve make 1560, or 1562 in the narrow layout.
    EXPECT_EQ(records.size(), above + 12u * (1 + 3 * (1 + 40 + 2))) << layout;
    std::vector<std::string> open_folders;  // the folders enclosing the current record
    for (const auto& r : records) {
      // Leaves the folders that do not enclose this record. The added slash keeps t1 from passing
      // as a parent of t10.
      while (!open_folders.empty() && !r.path.starts_with(open_folders.back() + "/"))
        open_folders.pop_back();
      std::string parent = open_folders.empty() ? "" : open_folders.back() + "/";
      // Parent plus name must give the exact path, so a record that lands under another folder, or
      // before its own, fails here.
      ASSERT_EQ(r.path, parent + r.name) << layout << ": record out of place";
      if (r.is_dir) open_folders.push_back(r.path);
    }
  }
}

TEST_F(ScanTree, CommandAnswersRecordsAndRefusesNonFolders) {
  put("a/b.md", "x");
  put("file.md");
  auto call = [](const json& args) {
    return velk::workspace_scan::scan_tree(CommandArgs("scan_tree", &args));
  };
  // A null maxDepth is accepted like an absent one, and the default still reaches a/b.md.
  auto answer = call({{"root", root_}, {"maxDepth", nullptr}});
  ASSERT_TRUE(answer.has_value());
  json records = json::parse(std::get<velk::common::JsonText>(*answer).text);
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    // The six fields are path, name, is_dir, mtime, size and limit_hit.
    EXPECT_EQ(r.size(), 6u);
    EXPECT_EQ(r["limit_hit"], false);
    if (r["path"] == "a/b.md") {
      EXPECT_EQ(r["size"], 1);
    }
  }
  fs::create_directories(at("empty"));
  EXPECT_EQ(std::get<velk::common::JsonText>(*call({{"root", at("empty")}})).text, "[]");
  EXPECT_EQ(call({{"root", at("file.md")}}).error(), "not a directory: " + at("file.md"));
  EXPECT_EQ(call({{"root", at("missing")}}).error(), "not a directory: " + at("missing"));
  // A negative depth is refused while the arguments are decoded, not clamped to zero.
  EXPECT_EQ(call({{"root", root_}, {"maxDepth", -1}}).error(),
            "invalid args `maxDepth` for command `scan_tree`: invalid value: integer `-1`, "
            "expected a non-negative integer");
}

TEST_F(ScanTree, UnreadableFoldersBelowTheRootAreSkipped) {
  // Permission bits do not stop root from reading a folder, so the refusals below could not
  // happen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  put("open/a.md");
  put("closed/b.md");
  put("c.md");
  ::chmod(at("closed").c_str(), 0);
  // The scan runs between the two chmod calls and is checked only afterwards, so a failed check
  // cannot leave a folder that TearDown is unable to empty.
  auto listed = paths();
  ::chmod(at("closed").c_str(), 0700);
  EXPECT_EQ(listed, (std::vector<std::string>{"c.md", "closed/", "open/", "open/a.md"}));
  ::chmod(root_.c_str(), 0);
  // An unreadable root is an error, unlike an unreadable folder below it, which is listed without
  // its contents.
  auto refused = scan_tree_records(root_, 10);
  ::chmod(root_.c_str(), 0700);
  EXPECT_EQ(refused.error(), root_ + ": Permission denied (os error 13)");
}

// Such a name could only be reported mangled, and the mangled path would open nothing.
TEST_F(ScanTree, NamesThatAreNotUtf8AreLeftOut) {
  put("good.md");
  put("bad\xFF.md");
  // inside.md has a valid name, but its path would contain the bad folder name, so the whole
  // branch goes.
  put("folder\xFE/inside.md");
  put("ok/also\xC3.md");
  EXPECT_EQ(paths(), (std::vector<std::string>{"good.md", "ok/"}));
}

// The answer is written by hand while walking; it must stay byte for byte what the JSON
// library wrote for the same records, whatever the names hold.
TEST_F(ScanTree, CommandAnswerIsTheJsonLibrarysTextOfTheRecords) {
  const std::vector<std::string> names = {
      "plain.md",
      "quote \"q\".md",
      "back\\slash\\.md",
      "ctl \x01\x07\x08\x09\x0A\x0B\x0C\x0D\x1B\x1F\x7F.md",
      "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAC\x94\xE8\xAE\xB0.md",          // Chinese
      "emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD.md",  // with a skin tone
      "bad \xFF\xFE.md",                                           // not UTF-8: left out
      "cut \xE4\xB8.md",                                           // a cut sequence: left out
      "sub \"\\\x02/n\t.md",  // a folder whose name needs escaping, and a file in it
      "\xE6\x96\x87 \"x\"/\x1F\xF0\x9F\x98\x80.md",
  };
  // Each file holds its own name as content, which gives the records differing sizes.
  for (const auto& name : names) put(name, name);
  auto records = scan_tree_records(root_, 10).value();
  EXPECT_EQ(records.size(), names.size() - 2 + 2);  // two left out, two folders added
  // The library's object type sorts its keys, so the handwritten text must use alphabetical field
  // order, whatever the order in the braces below.
  json old_form = json::array();
  for (const auto& r : records)
    old_form.push_back({{"path", r.path}, {"name", r.name}, {"is_dir", r.is_dir},
                        {"mtime", r.mtime}, {"size", r.size}, {"limit_hit", false}});
  json args = {{"root", root_}};
  auto answer = velk::workspace_scan::scan_tree(CommandArgs("scan_tree", &args));
  ASSERT_TRUE(answer.has_value());
  const std::string& text = std::get<velk::common::JsonText>(*answer).text;
  EXPECT_EQ(text, velk::common::to_json_text(old_form).value());
  EXPECT_NE(text.find(R"("path":"sub \"\\\u0002/n\t.md")"), std::string::npos) << text;
}
