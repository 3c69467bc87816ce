// PDF outlines written into a 3-page PDF made here, read back with the qpdf tool and library.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/command_args.h"
#include "pdf/pdf_commands.h"
#include "pdf/pdf_outline.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Object = QPDFObjectHandle;

// Gives each test its own directory, named by process id and test name so that parallel runs do
// not share files. The helpers read path when they are called, so a test can point them at another
// file by assigning to it.
struct PdfFile : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("velk-pdf-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Built from dir, so dir has to stay declared before it: members are initialised in declaration
  // order.
  std::string path = (dir / "note.pdf").string();

  // Can be called again in the middle of a test: an existing directory is accepted and the PDF is
  // written over, which undoes earlier changes.
  void SetUp() override {
    fs::create_directories(dir);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    // The false puts each new page at the end instead of the front.
    for (int i = 0; i < 3; ++i)
      pages.addPage(pdf.makeIndirectObject(Object::parse("<< /Type /Page /MediaBox [0 0 200 200] >>")), false);
    // The title has to survive the command, while the creator has to be replaced.
    Object info = pdf.makeIndirectObject(Object::parse("<< /Title (Old title) /Creator (Other) >>"));
    pdf.getTrailer().replaceKey("/Info", info);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs both stages, the argument check and then the file work, and folds an error from either
  // into the returned string. args is given the address of body, so body has to live as long as
  // args.
  std::string run(const json& bookmarks) {
    json body{{"path", path}, {"bookmarks", bookmarks}};
    velk::common::CommandArgs args("pdf_add_bookmarks", &body);
    auto work = velk::pdf::pdf_add_bookmarks_work(args);
    if (!work) return work.error();
    auto outcome = work->run();
    return outcome ? "ok" : outcome.error();
  }

  // The quotes keep a temporary directory with spaces in its name together as one shell word.
  json qpdf_json(const std::string& key) {
    std::string command = "qpdf --json --json-key=" + key + " '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // qpdf exits with 3 for mere warnings, so a file it has to repair fails here too. EXPECT is
    // needed because the ASSERT macros return without a value, which does not compile in a
    // function returning json.
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return json::parse(out);
  }
};

json bookmark(const std::string& title, int level, int page) {
  return {{"title", title}, {"level", level}, {"page", page}};
}

// Title and page (1-based) of every item, children nested.
json outline_tree(const json& items) {
  json out = json::array();
  for (const auto& item : items) {
    json node{{"title", item["title"]}, {"page", item["destpageposfrom1"]}};
    // Leaves get no kids key, so the expected trees can leave it out.
    if (!item["kids"].empty()) node["kids"] = outline_tree(item["kids"]);
    out.push_back(node);
  }
  return out;
}

TEST_F(PdfFile, NestsHeadingsByLevelAndDropsMissingPages) {
  // Café (level 2) follows a level 3 item and becomes its sibling under Intro, not its child. Gone
  // points at page 7 of 3 and is dropped, yet it still ends the branch of Zero: Orphan is expected
  // at the top level, not below Zero.
  ASSERT_EQ(run({bookmark("Intro", 1, 1), bookmark("第一章", 3, 2), bookmark("Café", 2, 2), bookmark("D", 2, 3),
                 bookmark("Zero", 0, 1), bookmark("Nine", 9, 2), bookmark("Gone", 1, 7), bookmark("Orphan", 2, 3)}),
            "ok");
  json expected = json::parse(R"([
    {"title": "Intro", "page": 1, "kids": [
      {"title": "第一章", "page": 2}, {"title": "Café", "page": 2}, {"title": "D", "page": 3}]},
    {"title": "Zero", "page": 1, "kids": [{"title": "Nine", "page": 2}]},
    {"title": "Orphan", "page": 3}])");
  EXPECT_EQ(outline_tree(qpdf_json("outlines")["outlines"]), expected);

  // The library gives access to the raw dictionary entries, which the tree comparison above does
  // not cover.
  QPDF pdf;
  pdf.processFile(path.c_str());
  Object root = pdf.getRoot();
  EXPECT_EQ(root.getKey("/PageMode").getName(), "/UseOutlines");
  Object outlines = root.getKey("/Outlines");
  EXPECT_EQ(outlines.getKey("/Type").getName(), "/Outlines");
  // Counts the top-level items Intro, Zero and Orphan, not all seven items written.
  EXPECT_EQ(outlines.getKey("/Count").getIntValue(), 3);
  Object intro = outlines.getKey("/First");
  EXPECT_EQ(intro.getKey("/Title").getStringValue(), "Intro");
  EXPECT_EQ(intro.getKey("/Count").getIntValue(), 3);
  EXPECT_EQ(intro.getKey("/F").getIntValue(), 0);
  EXPECT_EQ(intro.getKey("/C").unparse(), "[ 0.0 0.0 0.0 ]");
  EXPECT_TRUE(intro.getKey("/A").isIndirect());
  EXPECT_EQ(intro.getKey("/A").getKey("/S").getName(), "/GoTo");
  // The destination array starts with the page, so the fit mode is at index 1.
  EXPECT_EQ(intro.getKey("/A").getKey("/D").getArrayItem(1).getName(), "/Fit");
  Object chapter = intro.getKey("/First");
  // Titles outside ASCII are UTF-16BE behind the byte order mark FE FF: 2 + 3 * 2 = 8 bytes. The
  // length is passed because the zero byte inside U+4E00 would otherwise end the string early.
  EXPECT_EQ(chapter.getKey("/Title").getStringValue(), std::string("\xfe\xff\x7b\x2c\x4e\x00\x7a\xe0", 8));
  EXPECT_FALSE(chapter.hasKey("/Count"));
  Object cafe = chapter.getKey("/Next");
  EXPECT_EQ(cafe.getKey("/Title").getStringValue(), std::string("\xfe\xff\x00\x43\x00\x61\x00\x66\x00\xe9", 10));
  // Comparing object and generation numbers checks that the links lead to the same object, not to
  // an equal copy.
  EXPECT_EQ(cafe.getKey("/Prev").getObjGen(), chapter.getObjGen());
  EXPECT_EQ(cafe.getKey("/Parent").getObjGen(), intro.getObjGen());
  EXPECT_EQ(outlines.getKey("/Last").getKey("/Title").getStringValue(), "Orphan");

  Object info = pdf.getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Title").getStringValue(), "Old title");
  EXPECT_EQ(info.getKey("/Creator").getStringValue(), "Velk");
  EXPECT_EQ(info.getKey("/Author").getStringValue(), "Velk");
  EXPECT_EQ(info.getKey("/Subject").getStringValue(), "Created with Velk");
  EXPECT_EQ(info.getKey("/Keywords").getStringValue(), "Velk, Markdown");
  // Just the prefix is compared; the text inside the brackets is left open.
  EXPECT_TRUE(info.getKey("/Producer").getStringValue().starts_with("Velk ("));
}

TEST_F(PdfFile, WithoutUsableBookmarksOnlyTheInformationChanges) {
  // Besides the empty list, pages just outside the range 1 to 3 are tried: 4 and 0.
  for (json bookmarks : {json::array(), json::array({bookmark("Far", 1, 4), bookmark("Farther", 2, 0)})}) {
    // Starts each round from the untouched PDF; otherwise the second would find the creator
    // already set by the first.
    SetUp();
    ASSERT_EQ(run(bookmarks), "ok");
    QPDF pdf;
    pdf.processFile(path.c_str());
    EXPECT_FALSE(pdf.getRoot().hasKey("/Outlines")) << bookmarks;
    EXPECT_FALSE(pdf.getRoot().hasKey("/PageMode")) << bookmarks;
    EXPECT_EQ(pdf.getTrailer().getKey("/Info").getKey("/Creator").getStringValue(), "Velk");
    EXPECT_EQ(pdf.getAllPages().size(), 3u);
  }
}

TEST_F(PdfFile, FailuresLeaveTheFileAsItWas) {
  ::chmod(path.c_str(), 0640);
  // The mode set above differs from what a newly created file usually gets, so it shows that
  // rewriting the PDF keeps the permissions.
  ASSERT_EQ(run(json::array({bookmark("A", 1, 1)})), "ok");
  struct stat st {};
  ::stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // command reads it.
  std::ofstream(path, std::ios::trunc) << "not a pdf at all";
  auto failure = run(json::array({bookmark("A", 1, 1)}));
  EXPECT_NE(failure, "ok");
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a pdf at all");

  std::string fifo = (dir / "pipe.pdf").string();
  // Opening a pipe for reading normally blocks until a writer appears, so the command must reject
  // it without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  path = fifo;
  EXPECT_EQ(run(json::array()), fifo + ": Not a regular file");
  path = (dir / "missing.pdf").string();
  EXPECT_EQ(run(json::array()), path + ": No such file or directory (os error 2)");
}

// No PDF is needed: each record is refused while the work is being prepared, before run() could
// open the path.
TEST(PdfArguments, BookmarkRecordsAreChecked) {
  struct Case {
    json bookmarks;
    // Holds just the end of the message; the common prefix is added in the comparison.
    std::string error;
  } cases[] = {
      {json::array({5}), "invalid type: integer `5`, expected struct PdfBookmark"},
      {json::array({{{"title", "a"}, {"level", 1}}}), "missing field `page`"},
      {json::array({{{"title", "a"}, {"level", 256}, {"page", 1}}}), "invalid value: integer `256`, expected u8"},
      {json::array({{{"title", "a"}, {"level", 1}, {"page", -1}}}), "invalid value: integer `-1`, expected u32"},
      {json::array({{{"title", 1}, {"level", 1}, {"page", 1}}}), "invalid type: integer `1`, expected a string"},
      {json("x"), "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    json body{{"path", "/tmp/x.pdf"}, {"bookmarks", c.bookmarks}};
    velk::common::CommandArgs args("pdf_add_bookmarks", &body);
    auto work = velk::pdf::pdf_add_bookmarks_work(args);
    ASSERT_FALSE(work) << c.bookmarks;
    EXPECT_EQ(work.error(), "invalid args `bookmarks` for command `pdf_add_bookmarks`: " + c.error);
  }
}

// Complete arguments lead to the platform refusal and faulty ones to an argument error, which
// shows that the arguments are checked first. The expected refusals hold for a build that is
// neither Windows nor macOS.
TEST(PdfArguments, PlatformCommandsCheckTheirArgumentsThenRefuse) {
  json placement{{"x", 0}, {"y", 14400}, {"width", 800}, {"pageHeight", 1100}, {"expectsContent", true}};
  json link{{"page", 1}, {"rect", {1, 2, 3, 4}}, {"targetPage", 2}, {"targetTop", 0}};
  using Command = velk::common::CommandOutcome (*)(const velk::common::CommandArgs&);
  struct Case {
    const char* name;
    Command command;
    json body;
    // The whole message. In the case with a three-number rect, bookmarks and title are missing as
    // well, but links has to be reported first.
    std::string answer;
  } cases[] = {
      {"print_pdf", velk::pdf::print_pdf, {{"path", "/a.pdf"}, {"width", 8.27}, {"height", 11.69}, {"bookmarks", json::array()}},
       "direct PDF export is only available on Windows"},
      {"print_pdf", velk::pdf::print_pdf, {{"path", "/a.pdf"}, {"height", 11.69}, {"bookmarks", json::array()}},
       "invalid args `width` for command `print_pdf`: command print_pdf missing required key width"},
      {"pdf_probe", velk::pdf::pdf_probe, {{"placements", {placement}}, {"title", "t"}}, "pdf_probe is macOS-only"},
      {"pdf_probe", velk::pdf::pdf_probe, {{"placements", {{{"x", 0}}}}, {"title", "t"}},
       "invalid args `placements` for command `pdf_probe`: missing field `y`"},
      {"pdf_export_macos", velk::pdf::pdf_export_macos,
       {{"path", "/a.pdf"}, {"placements", {placement}}, {"links", {link}}, {"bookmarks", json::array()}, {"title", "t"}},
       "direct PDF export is only available on macOS"},
      {"pdf_export_macos", velk::pdf::pdf_export_macos,
       {{"path", "/a.pdf"}, {"placements", {placement}}, {"links", {{{"page", 1}, {"rect", {1, 2, 3}}}}}},
       "invalid args `links` for command `pdf_export_macos`: invalid length 3, expected an array of length 4"},
      {"print_document", velk::pdf::print_document, json::object(), "printing is only available on macOS"},
  };
  for (const auto& c : cases) {
    velk::common::CommandArgs args(c.name, &c.body);
    auto outcome = c.command(args);
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), c.answer) << c.name;
  }
}

}  // namespace

#include "shell/dispatcher.h"

namespace {

// Goes through the command table instead of calling the functions directly, because the window
// check belongs to the table's entry.
TEST(PdfArguments, PlatformCommandsNeedACallingWindowFirst) {
  json body = json::object();  // no arguments at all: the window is checked before them
  velk::common::CommandArgs args("print_pdf", &body);
  for (const char* name : {"print_pdf", "pdf_probe", "pdf_export_macos", "print_document"}) {
    const auto* row = velk::shell::find_command(name);
    ASSERT_TRUE(row) << name;
    // This context and main_window differ just in their first field, so that field decides whether
    // the window check passes.
    velk::shell::CommandContext outside{"", nullptr};
    auto refused = row->body(args, outside);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "current webview is not a WebviewWindow") << name;
    velk::shell::CommandContext main_window{"main", nullptr};
    auto checked = row->body(args, main_window);
    ASSERT_FALSE(checked) << name;
    // The commands fail for different reasons after the window check, so any other error is
    // accepted.
    EXPECT_NE(checked.error(), "current webview is not a WebviewWindow") << name;
  }
}

}  // namespace
