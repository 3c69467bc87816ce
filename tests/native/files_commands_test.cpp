/*
 * Runs the file commands against a real throwaway directory tree and checks both their answers and
 * what they leave on disk. The fixture tests build inputs under a temporary root, pass JSON
 * arguments to a command function, and unwrap the outcome as JSON or as error text, which is often
 * compared in full, including Linux error numbers. Permission cases run their body through a
 * helper that forks and drops privileges when the tests run as root. Some tests change
 * process-wide state (working folder, TMPDIR, the URI launcher) and put it back themselves,
 * because later tests share the process.
 */
#include "files/file_commands.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>
#include <thread>

#include "files/atomic_write.h"
#include "files/file_io.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velk::common::CommandArgs;
using velk::common::CommandOutcome;
using velk::common::RawBytes;

namespace {

using Command = CommandOutcome (*)(const CommandArgs&);

// The three bytes are U+FEFF encoded as UTF-8. It is a std::string so that the cases can join it
// to literals with +.
const std::string kBom = "\xEF\xBB\xBF";

// GoogleTest builds a new fixture object for each test, so root_ and the files below it are not
// shared between tests.
class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string and holds
    // the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "velk-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overloads keep clean-up from throwing out of TearDown. The permissions call
    // reopens root_ itself and does not descend into it.
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // Plain concatenation keeps the bytes exactly as given, which matters for names that are not
  // UTF-8 and for error messages that must repeat the path unchanged.
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  // Creates missing parent folders and truncates a file that is already there. A plain literal
  // converts to a string_view that ends at its first zero byte, so contents with zeros are passed
  // as std::string with an explicit length. The temporary stream closes at the end of the
  // statement, so the bytes are written out before a command looks at the file.
  void put(const std::string& relative, std::string_view bytes) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << bytes;
  }

  // A failed read becomes a marker text that matches no expected content, so the comparison in the
  // test fails instead of an empty result being dereferenced.
  std::string contents(const std::string& relative) const {
    auto bytes = velk::files::read_whole_file(at(relative));
    return bytes ? *bytes : "<unreadable>";
  }

  // The command borrows args by pointer. A temporary JSON value written at the call site lives
  // until the end of that full expression, which covers the whole run of the command.
  static CommandOutcome call(Command command, const char* name, const json& args) {
    return command(CommandArgs(name, &args));
  }
  // Failures are recorded without stopping the test, and the returned marker makes a later
  // comparison fail too. An outcome holding RawBytes passes the first check and shows up only
  // through the marker, so byte answers are unwrapped by hand.
  static json ok(const CommandOutcome& outcome) {
    EXPECT_TRUE(outcome.has_value()) << outcome.error();
    if (!outcome || !std::holds_alternative<json>(*outcome)) return "<failed>";
    return std::get<json>(*outcome);
  }
  // The counterpart of ok for calls that must fail. An unexpected success yields a marker instead
  // of reading an error that is not there.
  static std::string error(const CommandOutcome& outcome) {
    EXPECT_FALSE(outcome.has_value());
    return outcome ? "<succeeded>" : outcome.error();
  }

  std::string root_;
};

bool running_as_root() { return geteuid() == 0; }

// Serves as both user id and group id wherever a test needs somebody other than root.
constexpr uid_t kNobody = 65534;

// Runs `body` as an ordinary user and answers its error text, or "ok": as nobody in a child
// process when the tests run as root (who may write anything), else as the current user.
std::string as_ordinary_user(const std::function<CommandOutcome()>& body) {
  // A successful answer is reduced to "ok" and its JSON is dropped, so callers confirm the effect
  // on disk.
  auto describe = [](const CommandOutcome& outcome) {
    return outcome ? std::string("ok") : outcome.error();
  };
  if (!running_as_root()) return describe(body());
  // After the fork the two processes no longer share memory, so the child's text comes back
  // through this pipe. Variables that the body changes in the child keep their old values in the
  // parent.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "<no pipe>";
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Clearing the supplementary groups keeps root's memberships from granting access that
    // an ordinary user would not have.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    std::string text = describe(body());
    // _exit ends the child on the spot. Returning would let it carry on with the rest of the test
    // in a second process, and exit would run handlers inherited from the parent. Status 4 means
    // the text was not written whole, 3 that the change of user failed; the parent reports both as
    // a failed child.
    _exit(write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                           : 4);
  }
  // The parent must drop its own copy of the write end, or the read loop below would never see end
  // of file.
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid. Waiting first could hang, since a child whose text
  // overfills the pipe blocks in write until somebody reads.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has no exit status, so WIFEXITED is tested before WEXITSTATUS is
  // used.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child failed>";
  return text;
}

// Hands a fixture to the user `as_ordinary_user` runs as.
void give_to_ordinary_user(const std::string& path) {
  // Without root the files already belong to the user the body runs as, so there is nothing to
  // hand over.
  if (!running_as_root()) return;
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
}

}  // namespace

// Text comes back byte for byte, with CRLF and a leading mark kept. There is no fallback encoding
// here: in C4 E3 BA C3 the byte C4 calls for a continuation byte between 80 and BF, E3 is not one,
// and the file is refused.
TEST_F(FileCommands, ReadTextFileAnswersUtf8OrTheSystemReason) {
  put("plain.md", "# hi\r\n");
  put("bom.md", kBom + "x");
  put("gbk.md", "\xC4\xE3\xBA\xC3");
  put("10:30.md", "colon");
  fs::create_directory(at("folder"));
  struct Case {
    std::string path;
    // An empty optional marks a case that must fail; its error is then compared as path, colon,
    // reason.
    std::optional<std::string> text;
    std::string error;
  };
  const Case cases[] = {
      {at("plain.md"), "# hi\r\n", ""},
      {at("bom.md"), kBom + "x", ""},
      {at("10:30.md"), "colon", ""},
      {at("gbk.md"), std::nullopt, at("gbk.md") + ": stream did not contain valid UTF-8"},
      {at("missing.md"), std::nullopt,
       at("missing.md") + ": No such file or directory (os error 2)"},
      {at("folder"), std::nullopt, at("folder") + ": Is a directory (os error 21)"},
      {at("plain.md/x"), std::nullopt, at("plain.md/x") + ": Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto outcome = call(&velk::files::read_text_file, "read_text_file", {{"path", c.path}});
    if (c.text) {
      EXPECT_EQ(ok(outcome), json(*c.text)) << c.path;
    } else {
      EXPECT_EQ(error(outcome), c.error);
    }
  }
  // Argument errors have another shape than file errors: they name the key and the command, not a
  // path.
  EXPECT_EQ(error(call(&velk::files::read_text_file, "read_text_file", json::object())),
            "invalid args `path` for command `read_text_file`: command read_text_file missing "
            "required key path");
}

// mkdtemp gives root_ mode 0700. It is opened to 0755 first, since otherwise the other user would
// already be stopped at the folder and the same message would say nothing about the file's own
// mode.
TEST_F(FileCommands, ReadTextFileReportsAPermissionError) {
  ::chmod(root_.c_str(), 0755);
  put("secret.md", "x");
  // With no permission bits at all even the owner is refused, so the case holds whether the body
  // runs as nobody or as the current user.
  fs::permissions(at("secret.md"), fs::perms::none);
  EXPECT_EQ(as_ordinary_user([&] {
              return call(&velk::files::read_text_file, "read_text_file",
                          {{"path", at("secret.md")}});
            }),
            at("secret.md") + ": Permission denied (os error 13)");
}

TEST_F(FileCommands, ReadDocumentDecodesAndNamesTheEncoding) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string encoding;
  };
  // A leading mark settles the encoding: FF FE 61 00 is UTF-16LE and comes back as EF BB BF 61.
  // After a UTF-8 mark a bad byte turns into U+FFFD instead of switching to GBK, while unmarked C4
  // E3 BA C3 is not valid UTF-8 and is read as GBK. Literals such as "\xFF\xFE" "a\0" are split
  // because a hex escape would take the letter a as one more digit, and the length 4 keeps the
  // zero byte.
  const Case cases[] = {
      {"\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD", "GBK"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD", "UTF-8"},
      {std::string("\xFF\xFE" "a\0", 4), kBom + "a", "UTF-16LE"},
      {std::string("\xFE\xFF\0a", 4), kBom + "a", "UTF-16BE"},
      {"\xFF\xFE", kBom, "UTF-16LE"},
      {kBom, kBom, "UTF-8"},
      {kBom + "a\xFF" "b", kBom + "a\xEF\xBF\xBD" "b", "UTF-8"},
      {"", "", "UTF-8"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "doc" + std::to_string(n++) + ".md";
    put(name, c.bytes);
    json answer = ok(call(&velk::files::read_document, "read_document", {{"path", at(name)}}));
    EXPECT_EQ(answer["text"], c.text) << name;
    EXPECT_EQ(answer["encoding"], c.encoding) << name;
    EXPECT_EQ(answer["binary"], false) << name;
  }
  // A file that is not text is still decoded, and flagged.
  put("image.md", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  // The explicit length of 16 in the fixture keeps the zero bytes, at which a plain literal would
  // have ended. The flag sits beside the text, so callers still receive a string.
  json image = ok(call(&velk::files::read_document, "read_document", {{"path", at("image.md")}}));
  EXPECT_EQ(image["binary"], true);
  EXPECT_TRUE(image["text"].is_string());
  // Two bytes EF BB are no mark and no UTF-8: they decode as GBK.
  put("short.md", "\xEF\xBB");
  EXPECT_EQ(ok(call(&velk::files::read_document, "read_document", {{"path", at("short.md")}}))
                ["encoding"],
            "GBK");
  EXPECT_EQ(error(call(&velk::files::read_document, "read_document", {{"path", at("none.md")}})),
            at("none.md") + ": No such file or directory (os error 2)");
}

// The answer is the RawBytes alternative of the outcome and not JSON, so the ok helper cannot
// unwrap it.
TEST_F(FileCommands, ReadFileBytesAnswersRawBytes) {
  put("empty.bin", "");
  put("data.bin", std::string("\0\x01\xFF", 3));
  for (auto [name, expected] : {std::pair{"empty.bin", std::vector<uint8_t>{}},
                                std::pair{"data.bin", std::vector<uint8_t>{0, 1, 255}}}) {
    auto outcome = call(&velk::files::read_file_bytes, "read_file_bytes", {{"path", at(name)}});
    // These two checks are fatal because the lines after them dereference the outcome and take the
    // variant's bytes, which would be invalid or throw on a wrong outcome.
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(std::holds_alternative<RawBytes>(*outcome));
    EXPECT_EQ(std::get<RawBytes>(*outcome).bytes, expected);
  }
  EXPECT_EQ(error(call(&velk::files::read_file_bytes, "read_file_bytes", {{"path", at("no")}})),
            at("no") + ": No such file or directory (os error 2)");
}

// Answers line up with the request by position: six paths give six entries, with null at 0
// (missing), 3 (a folder) and 5 (binary). The call as a whole still succeeds. Unlike
// read_text_file it decodes GBK and UTF-16, and unlike read_document it gives no text for a binary
// file.
TEST_F(FileCommands, ReadTextManyDecodesNotesAndPutsNullForEveryFailure) {
  put("a.md", "alpha");
  put("gbk.md", "[[a]] \xC4\xE3");
  put("utf16.md", std::string("\xFF\xFE" "b\0", 4));
  put("binary.md", std::string("PK\x03\x04\0\0\x08\0", 8));
  json answer = ok(call(&velk::files::read_text_many, "read_text_many",
                        {{"paths", {at("missing.md"), at("a.md"), at("gbk.md"), root_,
                                    at("utf16.md"), at("binary.md")}}}));
  EXPECT_EQ(answer, json::parse(R"([null, "alpha", "[[a]] 你", null, "\uFEFFb", null])"));
  EXPECT_EQ(ok(call(&velk::files::read_text_many, "read_text_many", {{"paths", json::array()}})),
            json::array());
}

// Both missing folders are created on the way. The second text has 8 bytes against 21 in the
// first, so any tail left over from the longer version would show in the comparison.
TEST_F(FileCommands, WriteTextFileCreatesFoldersAndReplacesContent) {
  std::string path = at("new/deeper/10:30.md");
  EXPECT_EQ(ok(call(&velk::files::write_text_file, "write_text_file",
                    {{"path", path}, {"text", "first version, longer"}})),
            json(nullptr));
  EXPECT_EQ(ok(call(&velk::files::write_text_file, "write_text_file",
                    {{"path", path}, {"text", "second\r\n"}})),
            json(nullptr));
  EXPECT_EQ(contents("new/deeper/10:30.md"), "second\r\n");
  // Only the note is left in the folder: no temporary file stays behind.
  std::vector<std::string> names;
  // The folder is read directly and not through list_dir, because list_dir hides the temporaries
  // of a save and could not reveal one left behind.
  for (const auto& entry : fs::directory_iterator(at("new/deeper")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"10:30.md"});
}

TEST_F(FileCommands, WritesKeepModeAndFollowLinks) {
  put("real/note.md", "old");
  ::chmod(at("real/note.md").c_str(), 0640);
  // The link's target is relative, so it is resolved against the folder holding the link, here
  // root_.
  fs::create_symlink("real/note.md", at("link.md"));
  ok(call(&velk::files::write_text_file, "write_text_file",
          {{"path", at("link.md")}, {"text", "new"}}));
  // is_symlink examines the entry itself. It would be false if the save had put a regular file in
  // the link's place instead of writing to its target.
  EXPECT_TRUE(fs::is_symlink(at("link.md")));
  EXPECT_EQ(contents("real/note.md"), "new");
  struct stat st {};
  ASSERT_EQ(::stat(at("real/note.md").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  // Mode 0640 has to survive even when the content arrives in a newly created file.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A dangling link is written through to the file it names.
  fs::create_symlink("real/later.md", at("later.md"));
  // The numbers are the ASCII codes of "hi".
  ok(call(&velk::files::write_file_bytes, "write_file_bytes",
          {{"path", at("later.md")}, {"bytes", {104, 105}}}));
  EXPECT_TRUE(fs::is_symlink(at("later.md")));
  EXPECT_EQ(contents("real/later.md"), "hi");
}

// Unlike write_text_file, this command does not create missing parent folders. The byte values
// tried are both ends of the range, 0 and 255, and 256 as the first one beyond it.
TEST_F(FileCommands, WriteFileBytesNeedsItsFolder) {
  EXPECT_EQ(error(call(&velk::files::write_file_bytes, "write_file_bytes",
                       {{"path", at("missing/a.png")}, {"bytes", {1, 2}}})),
            at("missing/a.png") + ": No such file or directory (os error 2)");
  ok(call(&velk::files::write_file_bytes, "write_file_bytes",
          {{"path", at("a.png")}, {"bytes", {0, 255}}}));
  EXPECT_EQ(contents("a.png"), std::string("\0\xFF", 2));
  EXPECT_EQ(error(call(&velk::files::write_file_bytes, "write_file_bytes",
                       {{"path", at("b.png")}, {"bytes", {256}}})),
            "invalid args `bytes` for command `write_file_bytes`: invalid value: integer `256`, "
            "expected u8");
}

TEST_F(FileCommands, WriteFailsIntoAReadOnlyFolder) {
  ::chmod(root_.c_str(), 0755);
  fs::create_directory(at("locked"));
  ::chmod(at("locked").c_str(), 0555);
  // Mode 0555 lets the user enter and list the folder but not add an entry. The error names the
  // requested note and not any temporary used along the way.
  EXPECT_EQ(as_ordinary_user([&] {
              return call(&velk::files::write_text_file, "write_text_file",
                          {{"path", at("locked/a.md")}, {"text", "x"}});
            }),
            at("locked/a.md") + ": Permission denied (os error 13)");
  fs::permissions(at("locked"), fs::perms::owner_all);
}

// A reader that looks at the note while it is saved over and over sees either the old or the
// new content in full, never a shortened file.
TEST_F(FileCommands, SavingNeverExposesAShortenedNote) {
  // Each version is a single repeated letter, 262144 bytes long, so a shortened or mixed read
  // equals neither of them. The size makes a write in place last long enough to be caught halfway.
  const std::string a(256 * 1024, 'a');
  const std::string b(256 * 1024, 'b');
  std::string path = at("busy.md");
  put("busy.md", a);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  std::thread reader([&] {
    while (!done) {
      auto bytes = velk::files::read_whole_file(path);
      // A failed read counts as torn as well, because the name must exist at every moment of a
      // save.
      if (!bytes || (*bytes != a && *bytes != b)) ++torn;
      ++reads;
    }
  });
  // i = 0 writes b over the initial a, i = 1 writes a again and so on, so each of the 150 saves
  // changes the content.
  for (int i = 0; i < 150; ++i) {
    ok(call(&velk::files::write_text_file, "write_text_file",
            {{"path", path}, {"text", i % 2 ? a : b}}));
  }
  while (reads.load() < 50) std::this_thread::yield();
  // The wait for 50 reads keeps the zero below from coming out of a reader that hardly ran. The
  // thread must be joined before the locals it captured by reference go out of scope.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(FileCommands, PathsThatNameNoEntryAreRefused) {
  fs::create_directories(at("ws/sub"));
  put("ws/keep.md", "keep");
  std::string ws = at("ws");
  // (The empty path is not absolute and is refused before it is looked at as a name.)
  const std::string refused[] = {ws + "/", ws + "/sub/..", ws + "/."};
  for (const auto& path : refused) {
    EXPECT_EQ(error(call(&velk::files::remove_path, "remove_path", {{"path", path}})),
              path + ": invalid file or folder name");
    EXPECT_EQ(error(call(&velk::files::write_text_file, "write_text_file",
                         {{"path", path}, {"text", ""}})),
              path + ": invalid file or folder name");
    // Either end of a rename can be the bad one, and the message shows both paths whichever it is.
    EXPECT_EQ(error(call(&velk::files::rename_path, "rename_path",
                         {{"from", path}, {"to", at("elsewhere")}})),
              path + " -> " + at("elsewhere") + ": invalid file or folder name");
    EXPECT_EQ(error(call(&velk::files::rename_path, "rename_path",
                         {{"from", at("ws/keep.md")}, {"to", path}})),
              at("ws/keep.md") + " -> " + path + ": invalid file or folder name");
  }
  // The name has to be checked before any folder is made. Creating the path piece by piece would
  // leave ws/new behind, which the last check of this test rules out.
  EXPECT_EQ(error(call(&velk::files::make_dir, "make_dir", {{"path", ws + "/new/.."}})),
            ws + "/new/..: invalid file or folder name");
  EXPECT_EQ(contents("ws/keep.md"), "keep");
  EXPECT_FALSE(fs::exists(at("ws/new")));
}

TEST_F(FileCommands, ListDirListsOneLevelUnsorted) {
  fs::create_directories(at("d/.git/objects"));
  fs::create_directories(at("d/node_modules"));
  fs::create_directories(at("d/sub/node_modules"));
  put("d/.hidden.md", "h");
  put("d/a.md", "abc");
  put("d/data.json", "{}");
  put("d/10:30.md", "");
  fs::create_symlink(at("d/sub"), at("d/link-to-sub"));
  // Lies two levels below the listed folder, so it would give away a listing that descends.
  put("d/sub/node_modules-file/x", "");
  json answer = ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}}));
  // The answer comes in no promised order; the map sorts it by name so that it can be compared
  // with a fixed list.
  std::map<std::string, json> by_name;
  for (const auto& entry : answer) by_name[entry["name"]] = entry;
  std::vector<std::string> names;
  for (const auto& [name, entry] : by_name) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.md", "10:30.md", "a.md", "data.json",
                                             "link-to-sub", "sub"}));
  EXPECT_EQ(by_name["a.md"]["size"], 3);
  EXPECT_EQ(by_name["a.md"]["is_dir"], false);
  // The bound tells milliseconds from seconds: a present-day time counted in seconds is about a
  // thousand times smaller and would fail.
  EXPECT_GT(by_name["a.md"]["mtime"].get<uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(by_name["sub"]["is_dir"], true);
  // A listing describes the link itself, so a link to a folder is no folder here. stat_file
  // follows the link and answers true for the same kind of entry.
  EXPECT_EQ(by_name["link-to-sub"]["is_dir"], false);

  // A regular file named like an ignored folder is listed.
  fs::remove_all(at("d/node_modules"));
  put("d/node_modules", "");
  answer = ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}}));
  EXPECT_NE(answer.dump().find("\"node_modules\""), std::string::npos);

  EXPECT_EQ(error(call(&velk::files::list_dir, "list_dir", {{"path", at("d/a.md")}})),
            at("d/a.md") + ": Not a directory (os error 20)");
  EXPECT_EQ(error(call(&velk::files::list_dir, "list_dir", {{"path", at("none")}})),
            at("none") + ": No such file or directory (os error 2)");
}

// `all` answers everything a copy must account for: hidden and ignored folders, and names
// that are not UTF-8 (shown mangled, marked unreadable), which the plain listing leaves out.
TEST_F(FileCommands, ListDirWithAllListsHiddenFoldersAndMarksNamesThatAreNotUtf8) {
  fs::create_directories(at("d/.git"));
  fs::create_directories(at("d/node_modules"));
  put("d/a.md", "a");
  // E9 opens a three-byte sequence in UTF-8, but a dot follows, so the name is invalid and is
  // shown with U+FFFD in place of that byte.
  put("d/caf\xE9.md", "latin-1 name");
  fs::create_directories(at("d/dir\xFF"));
  auto names_of = [](const json& answer) {
    std::map<std::string, json> rows;
    // Rows are keyed by the displayed name. Two invalid names mangled to the same text would merge
    // into one row, so the fixtures use names that stay distinct.
    for (const auto& entry : answer) rows[entry["name"]] = entry;
    return rows;
  };
  auto plain = names_of(ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}})));
  EXPECT_EQ(plain.size(), 1u);
  EXPECT_TRUE(plain.contains("a.md"));
  auto all = names_of(ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}, {"all", true}})));
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[".git"]["is_dir"], true);
  EXPECT_EQ(all["node_modules"]["is_dir"], true);
  // For a readable name the field is absent, not false.
  EXPECT_FALSE(all["a.md"].contains("unreadable"));
  EXPECT_EQ(all["caf\uFFFD.md"]["unreadable"], true);
  // "latin-1 name" is 12 bytes long, so the size comes from the real entry although its displayed
  // name no longer opens it.
  EXPECT_EQ(all["caf\uFFFD.md"]["size"], 12);
  EXPECT_EQ(all["dir\uFFFD"]["is_dir"], true);
  EXPECT_EQ(all["dir\uFFFD"]["unreadable"], true);
}

TEST_F(FileCommands, MakeDirCreatesParentsAndAcceptsAnExistingFolder) {
  ok(call(&velk::files::make_dir, "make_dir", {{"path", at("a/b/c")}}));
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  // Repeating the call on an existing folder succeeds. A regular file at the target itself gives
  // error 17, and one further up the path gives error 20.
  ok(call(&velk::files::make_dir, "make_dir", {{"path", at("a/b/c")}}));
  put("file.md", "");
  EXPECT_EQ(error(call(&velk::files::make_dir, "make_dir", {{"path", at("file.md")}})),
            at("file.md") + ": File exists (os error 17)");
  EXPECT_EQ(error(call(&velk::files::make_dir, "make_dir", {{"path", at("file.md/x")}})),
            at("file.md/x") + ": Not a directory (os error 20)");
}

TEST_F(FileCommands, RenamePathMovesButNeverReplaces) {
  put("a.md", "A");
  put("b.md", "B");
  fs::create_directories(at("empty"));
  fs::create_directories(at("full"));
  // Whatever stands at the target stays: a note, or a folder (even an empty one, which the
  // system's rename would replace).
  const std::pair<const char*, const char*> clashes[] = {{"a.md", "b.md"}, {"full", "empty"}};
  for (auto [from, to] : clashes) {
    EXPECT_EQ(error(call(&velk::files::rename_path, "rename_path",
                         {{"from", at(from)}, {"to", at(to)}})),
              at(from) + " -> " + at(to) + ": File exists (os error 17)");
    // Both entries must survive a refusal. Checking the source as well catches a move that deleted
    // it before noticing the clash.
    EXPECT_TRUE(fs::exists(at(from)) && fs::exists(at(to))) << from;
  }
  EXPECT_EQ(contents("b.md"), "B");
  ok(call(&velk::files::rename_path, "rename_path", {{"from", at("a.md")}, {"to", at("c.md")}}));
  EXPECT_EQ(contents("c.md"), "A");
  EXPECT_FALSE(fs::exists(at("a.md")));
  // A name renamed onto itself is no clash.
  ok(call(&velk::files::rename_path, "rename_path", {{"from", at("c.md")}, {"to", at("c.md")}}));
  ok(call(&velk::files::rename_path, "rename_path",
          {{"from", at("c.md")}, {"to", at("10:30.md")}}));
  EXPECT_EQ(contents("10:30.md"), "A");
  EXPECT_EQ(error(call(&velk::files::rename_path, "rename_path",
                       {{"from", at("gone.md")}, {"to", at("x.md")}})),
            at("gone.md") + " -> " + at("x.md") + ": No such file or directory (os error 2)");
  // The target's missing folder is not created, unlike in write_text_file and copy_file. A missing
  // source and a missing target folder therefore give the same reason.
  EXPECT_EQ(error(call(&velk::files::rename_path, "rename_path",
                       {{"from", at("10:30.md")}, {"to", at("no/folder.md")}})),
            at("10:30.md") + " -> " + at("no/folder.md") +
                ": No such file or directory (os error 2)");
}

TEST_F(FileCommands, RemovePathRemovesFilesFoldersAndOnlyTheLink) {
  put("tree/a/b.md", "");
  put("10:30.md", "");
  put("target/keep.md", "k");
  fs::create_symlink(at("target"), at("folder-link"));
  fs::create_symlink(at("nowhere"), at("dangling"));
  ok(call(&velk::files::remove_path, "remove_path", {{"path", at("tree")}}));
  ok(call(&velk::files::remove_path, "remove_path", {{"path", at("10:30.md")}}));
  ok(call(&velk::files::remove_path, "remove_path", {{"path", at("folder-link")}}));
  EXPECT_FALSE(fs::exists(at("tree")));
  EXPECT_FALSE(fs::exists(at("10:30.md")));
  // is_symlink looks for the entry itself, while the kept file checked next shows that the removal
  // did not follow the link into its target.
  EXPECT_FALSE(fs::is_symlink(at("folder-link")));
  EXPECT_EQ(contents("target/keep.md"), "k");
  // Called without a root, a link whose target is missing gets the same answer as a missing path,
  // although a link to an existing folder was removed above.
  EXPECT_EQ(error(call(&velk::files::remove_path, "remove_path", {{"path", at("dangling")}})),
            at("dangling") + ": No such file or directory (os error 2)");
}

// With the workspace's root, a removal never reaches through a link on the way: not through
// `.trash -> outside`, not through a linked folder deeper down, and not out by "..".
TEST_F(FileCommands, RemovePathInsideARootRefusesLinksOnTheWay) {
  put("outside/photos/cat.jpg", "jpg");
  put("ws/notes/sub/a.md", "a");
  put("ws/real/b.md", "b");
  fs::create_symlink(at("outside"), at("ws/.trash"));
  fs::create_symlink(at("outside"), at("ws/notes/linked"));
  fs::create_symlink(at("ws"), at("ws-link"));
  const std::string root = at("ws");
  auto remove = [&](const std::string& path, const std::string& base) {
    return call(&velk::files::remove_path, "remove_path", {{"path", path}, {"root", base}});
  };
  // The link named in the reason is the one met on the way down from the root, not the full path.
  // ws/notes/../../outside/photos begins with the root's text, but its two ".." steps climb from
  // notes through ws to the parent, so it counts as outside. The root itself is not inside itself
  // and cannot be removed.
  const std::vector<std::tuple<std::string, std::string>> refused = {
      {at("ws/.trash/photos"), "refusing to remove through the symbolic link " + at("ws/.trash")},
      {at("ws/notes/linked/photos/cat.jpg"),
       "refusing to remove through the symbolic link " + at("ws/notes/linked")},
      {at("ws/notes/../../outside/photos"), "not inside " + root},
      {at("outside/photos"), "not inside " + root},
      {at("ws"), "not inside " + root},
  };
  for (const auto& [path, reason] : refused) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error(remove(path, root)), path + ": " + reason);
    // A trailing slash on the root changes neither the decision nor the text, which shows the root
    // without the slash.
    EXPECT_EQ(error(remove(path, root + "/")), path + ": " + reason);
  }
  EXPECT_EQ(contents("outside/photos/cat.jpg"), "jpg");

  // Inside: folders, files and a link itself (only the link goes); the root itself may be
  // reached through a link.
  ok(remove(at("ws/notes/sub"), root));
  // A link as the last component is allowed, because removing it does not pass through it. The
  // same link was refused above when it stood in the middle of a path.
  ok(remove(at("ws/notes/linked"), root));
  // Here the base is a link and is accepted as given; what counts is links below it. The file
  // removed is the same one as ws/real/b.md.
  ok(remove(at("ws-link/real/b.md"), at("ws-link")));
  ok(remove(at("ws/.trash"), root));
  EXPECT_FALSE(fs::exists(at("ws/notes/sub")));
  EXPECT_FALSE(fs::is_symlink(at("ws/notes/linked")));
  EXPECT_FALSE(fs::exists(at("ws/real/b.md")));
  EXPECT_FALSE(fs::is_symlink(at("ws/.trash")));
  EXPECT_EQ(contents("outside/photos/cat.jpg"), "jpg");
}

TEST_F(FileCommands, ProbesNeverFail) {
  put("f.md", "12345");
  fs::create_directory(at("dir"));
  fs::create_symlink(at("dir"), at("dir-link"));
  // The three probes go through ok, so an error outcome would fail the test: a missing entry has
  // to be expressed as a value, here null.
  auto stat = [&](const std::string& p) {
    return ok(call(&velk::files::stat_file, "stat_file", {{"path", p}}));
  };
  auto presence = [&](const std::string& p) {
    return ok(call(&velk::files::path_presence, "path_presence", {{"path", p}}));
  };
  auto identity = [&](const std::string& p) {
    return ok(call(&velk::files::file_identity, "file_identity", {{"path", p}}));
  };
  EXPECT_EQ(stat(at("missing")), json(nullptr));
  EXPECT_EQ(stat(at("f.md"))["size"], 5);
  EXPECT_EQ(stat(at("f.md"))["is_dir"], false);
  EXPECT_EQ(stat(at("dir-link"))["is_dir"], true);
  EXPECT_EQ(presence(at("f.md")), "exists");
  EXPECT_EQ(presence(at("missing")), "missing");
  // f.md is a regular file, so the system's reason is that it is not a directory. That is kept
  // apart from "missing".
  EXPECT_EQ(presence(at("f.md/x")), "unknown");
  EXPECT_EQ(identity(at("missing")), json(nullptr));
  struct stat st {};
  ASSERT_EQ(::stat(at("dir").c_str(), &st), 0);
  // Device and inode number together identify an entry. The link and the folder it points to give
  // the same text, so two paths to one folder can be recognised as equal.
  std::string expected = "dev:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  EXPECT_EQ(identity(at("dir")), expected);
  EXPECT_EQ(identity(at("dir-link")), expected);

  // A file dated before 1970 reports 0.
  timespec times[2] = {{-1000, 0}, {-1000, 0}};
  // utimensat takes the access time first and the modification time second; both are set alike
  // here.
  ASSERT_EQ(utimensat(AT_FDCWD, at("f.md").c_str(), times, 0), 0);
  EXPECT_EQ(stat(at("f.md"))["mtime"], 0);
  timespec later[2] = {{1'700'000'000, 987'654'321}, {1'700'000'000, 987'654'321}};
  ASSERT_EQ(utimensat(AT_FDCWD, at("f.md").c_str(), later, 0), 0);
  // 1,700,000,000 s become 1,700,000,000,000 ms, and 987,654,321 ns add 987 ms. The remainder is
  // cut off, as rounding would have given 988.
  EXPECT_EQ(stat(at("f.md"))["mtime"], 1'700'000'000'987u);
}

TEST_F(FileCommands, CanonicalizePathResolvesLinks) {
  fs::create_directories(at("real/inner"));
  fs::create_symlink(at("real"), at("alias"));
  // The temporary folder may itself be reached through a link, so the expected prefix is resolved
  // in the same way. Below it alias becomes real, the dot vanishes, and inner/.. cancels out.
  std::string canonical_root = fs::canonical(root_).string();
  EXPECT_EQ(ok(call(&velk::files::canonicalize_path, "canonicalize_path",
                    {{"path", at("alias/./inner/../inner")}})),
            canonical_root + "/real/inner");
  EXPECT_EQ(error(call(&velk::files::canonicalize_path, "canonicalize_path",
                       {{"path", at("missing")}})),
            at("missing") + ": No such file or directory (os error 2)");
}

// A relative path would be resolved against the process's working folder: every file command
// refuses one before touching anything.
TEST_F(FileCommands, RelativePathsAreRefused) {
  fs::path before = fs::current_path();
  // Working inside root_ makes an accepted relative path land where the test can see it. With a.md
  // present there, a read or removal would really succeed if it were not refused.
  fs::current_path(root_);
  // The last column is the key the error must blame: for a rename with an absolute source it is
  // `to`. In read_text_many one relative path refuses the whole call instead of giving null, and
  // an empty path counts as not absolute.
  const std::tuple<Command, const char*, json, const char*> cases[] = {
      {&velk::files::write_text_file, "write_text_file", {{"path", "note.md"}, {"text", "x"}}, "path"},
      {&velk::files::write_file_bytes, "write_file_bytes", {{"path", "./b.bin"}, {"bytes", {1}}}, "path"},
      {&velk::files::make_dir, "make_dir", {{"path", "made"}}, "path"},
      {&velk::files::read_text_file, "read_text_file", {{"path", "a.md"}}, "path"},
      {&velk::files::read_text_many, "read_text_many", {{"paths", {at("a.md"), "a.md"}}}, "paths"},
      {&velk::files::rename_path, "rename_path", {{"from", at("a.md")}, {"to", "moved.md"}}, "to"},
      {&velk::files::remove_path, "remove_path", {{"path", "a.md"}}, "path"},
      {&velk::files::stat_file, "stat_file", {{"path", ""}}, "path"},
  };
  put("a.md", "a");
  for (const auto& [command, name, args, key] : cases) {
    std::string text = error(call(command, name, args));
    EXPECT_TRUE(text.starts_with(std::string("invalid args `") + key + "` for command `" + name +
                                 "`: invalid value: string "))
        << text;
    EXPECT_TRUE(text.ends_with(", expected an absolute path")) << text;
  }
  // The working folder belongs to the whole process. It is put back before TearDown deletes root_,
  // so that later tests do not run in a folder that is gone.
  fs::current_path(before);
  EXPECT_FALSE(fs::exists(at("note.md")));
  EXPECT_FALSE(fs::exists(at("b.bin")));
  EXPECT_FALSE(fs::exists(at("made")));
  EXPECT_FALSE(fs::exists(at("moved.md")));
  EXPECT_EQ(contents("a.md"), "a");
}

TEST_F(FileCommands, TempFileDirIsPrivate) {
  std::string system_temp = at("tmp");
  // The tmp folder does not exist yet, so the call has to create it along with the per-user folder
  // inside.
  auto folder = velk::files::private_temp_dir(system_temp);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  // The effective user id is part of the name, so users sharing one temp folder do not meet in the
  // same subfolder.
  const std::string own_name = "/velk-" + std::to_string(geteuid());
  EXPECT_EQ(*folder, system_temp + own_name);
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(velk::files::private_temp_dir(system_temp).value_or(""), *folder);

  // An existing folder of ours with a loose mode is tightened.
  ::chmod(folder->c_str(), 0777);
  ASSERT_TRUE(velk::files::private_temp_dir(system_temp).has_value());
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // A link planted in its place is refused.
  fs::create_directories(at("other/elsewhere"));
  fs::create_symlink(at("other/elsewhere"), at("other" + own_name));
  // The link is refused even though it leads to a folder of the same user.
  EXPECT_EQ(velk::files::private_temp_dir(at("other")).error(),
            at("other" + own_name) + ": is a symbolic link, not a private folder");

  // The command reads TMPDIR.
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved_value = saved ? saved : "";
  setenv("TMPDIR", system_temp.c_str(), 1);
  auto answer = call(&velk::files::temp_file_dir, "temp_file_dir", json::object());
  // The environment is restored before the answer is checked. A variable that was not set is unset
  // again, since an empty value would not be the same thing.
  if (saved) setenv("TMPDIR", saved_value.c_str(), 1); else unsetenv("TMPDIR");
  EXPECT_EQ(ok(answer), json(system_temp + own_name));
}

TEST_F(FileCommands, TempFileDirRefusesAFolderOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "needs to hand a folder to another user";
  const std::string planted = at("shared/velk-" + std::to_string(geteuid()));
  // The folder gets the right name and mode 0700, which leaves its owner as the one thing to
  // object to. Root could change the owner, but the call refuses instead of taking the folder
  // over.
  fs::create_directories(planted);
  ::chmod(planted.c_str(), 0700);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  EXPECT_EQ(velk::files::private_temp_dir(at("shared")).error(),
            planted + ": belongs to another user");
}

TEST_F(FileCommands, DefaultVaultDirPrefersDocumentsThenHome) {
  using velk::files::default_vault_dir_in;
  fs::create_directories(at("home/Documents"));
  // A regular file offered as the documents folder makes creating Velk below it fail, which drives
  // both the fallback and the error case.
  put("not-a-folder", "");
  auto documents = default_vault_dir_in(at("home/Documents"), at("home"));
  ASSERT_TRUE(documents.has_value());
  EXPECT_EQ(documents->path, at("home/Documents/Velk"));
  EXPECT_EQ(documents->base, "documents");
  EXPECT_TRUE(fs::is_directory(at("home/Documents/Velk")));

  auto home = default_vault_dir_in(std::nullopt, at("home"));
  ASSERT_TRUE(home.has_value());
  EXPECT_EQ(home->path, at("home/Velk"));
  EXPECT_EQ(home->base, "home");

  // The documents folder is given but unusable, so home is tried next. When home is absent too,
  // the reason from the documents attempt is reported; the general message is left for the case
  // with no candidate at all.
  auto fallback = default_vault_dir_in(at("not-a-folder"), at("home"));
  EXPECT_EQ(fallback.value().base, "home");

  EXPECT_EQ(default_vault_dir_in(at("not-a-folder"), std::nullopt).error(),
            at("not-a-folder/Velk") + ": Not a directory (os error 20)");
  EXPECT_EQ(default_vault_dir_in(std::nullopt, std::nullopt).error(),
            "no writable home directory");
}

TEST_F(FileCommands, OpeningHandsOnlyAllowedTargetsToTheLauncher) {
  std::vector<std::string> launched;
  // The replacement records each URI, so nothing is opened on the machine running the tests. It
  // holds launched by reference and stays installed for the whole process until it is reset below,
  // which has to happen before launched goes out of scope.
  velk::files::set_uri_launcher([&](const std::string& uri) -> std::optional<std::string> {
    launched.push_back(uri);
    if (uri.ends_with("broken.pdf")) return "no launcher worked, at least one error";
    return std::nullopt;
  });
  // The upper-case extension shows that matching ignores case.
  put("Report.DOCX", "");
  put("notes.md", "");
  put("broken.pdf", "");
  // Its name has an accepted extension, so the refusal must come from looking at the entry itself.
  // A missing file gets the same reason.
  fs::create_directory(at("folder.pdf"));
  auto open_file = [&](const std::string& p) {
    return call(&velk::files::open_external_file, "open_external_file", {{"path", p}});
  };
  EXPECT_EQ(ok(open_file(at("Report.DOCX"))), json(nullptr));
  EXPECT_EQ(error(open_file(at("notes.md"))), at("notes.md") + ": unsupported extension");
  EXPECT_EQ(error(open_file(at("folder.pdf"))), at("folder.pdf") + ": not a file");
  EXPECT_EQ(error(open_file(at("missing.pdf"))), at("missing.pdf") + ": not a file");
  // The launcher's own text is passed on unchanged, without the path in front.
  EXPECT_EQ(error(open_file(at("broken.pdf"))), "no launcher worked, at least one error");
  EXPECT_EQ(ok(call(&velk::files::open_folder, "open_folder", {{"path", at("new folder")}})),
            json(nullptr));
  EXPECT_TRUE(fs::is_directory(at("new folder")));
  velk::files::set_uri_launcher({});
  // The three are the report, the broken PDF, whose launch was tried and failed, and the folder.
  // The refused paths did not reach the launcher. The space in the folder's name is sent as %20.
  ASSERT_EQ(launched.size(), 3u);
  EXPECT_EQ(launched[0], "file://" + at("Report.DOCX"));
  EXPECT_EQ(launched[2], "file://" + at("new%20folder"));
}

TEST_F(FileCommands, ReadsAndWritesRefuseWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(at("pipe.md").c_str(), 0600), 0);
  fs::create_symlink(at("pipe.md"), at("pipe-link.md"));
  fs::create_symlink("/dev/zero", at("zero.md"));
  const std::pair<Command, const char*> commands[] = {
      {&velk::files::read_text_file, "read_text_file"},
      {&velk::files::read_file_bytes, "read_file_bytes"},
      {&velk::files::read_document, "read_document"},
      {&velk::files::write_text_file, "write_text_file"},
      {&velk::files::write_file_bytes, "write_file_bytes"},
  };
  // Each is answered at once: a pipe without a writer or reader would otherwise hold the
  // call for ever, /dev/zero would fill the memory.
  const std::string fixtures[] = {at("pipe.md"), at("pipe-link.md"), at("zero.md"), "/dev/null"};
  for (const auto& path : fixtures) {
    for (auto [command, name] : commands) {
      // One argument object serves all five commands: it carries both text and bytes, and keys a
      // command does not need cause no error.
      json args = {{"path", path}, {"text", "x"}, {"bytes", {120}}};
      EXPECT_EQ(error(call(command, name, args)), path + ": Not a regular file") << name;
    }
    EXPECT_EQ(ok(call(&velk::files::read_text_many, "read_text_many", {{"paths", {path}}})),
              json::array({nullptr}));
  }
  // The writes must leave the special files in place. Moving a new regular file over the name
  // would have replaced the pipe or the link.
  EXPECT_TRUE(fs::is_fifo(at("pipe.md")));
  EXPECT_TRUE(fs::is_symlink(at("zero.md")));
  // A folder is no regular file either, but it keeps the system's own reason.
  EXPECT_EQ(error(call(&velk::files::read_text_file, "read_text_file", {{"path", root_}})),
            root_ + ": Is a directory (os error 21)");
}

TEST_F(FileCommands, TextReadsRefuseFilesTooLargeForThePage) {
  put("huge.md", "");
  fs::resize_file(at("huge.md"), velk::files::kMaxTextFileBytes + 1);  // sparse: costs nothing
  const std::string refusal = at("huge.md") + ": " + std::string(velk::files::kTooLargeForText);
  EXPECT_EQ(error(call(&velk::files::read_text_file, "read_text_file", {{"path", at("huge.md")}})),
            refusal);
  EXPECT_EQ(error(call(&velk::files::read_document, "read_document", {{"path", at("huge.md")}})),
            refusal);
  // In the batch the oversized file costs only its own entry and does not fail the call.
  EXPECT_EQ(ok(call(&velk::files::read_text_many, "read_text_many",
                    {{"paths", {at("huge.md")}}})),
            json::array({nullptr}));
}

TEST_F(FileCommands, SavingRespectsTheFileItReplaces) {
  ::chmod(root_.c_str(), 0755);
  // Each save runs as the ordinary user and yields either "ok" or the error text; content and
  // ownership are then checked from the parent.
  auto save = [](const std::string& path) {
    return as_ordinary_user([path] {
      return call(&velk::files::write_text_file, "write_text_file",
                  {{"path", path}, {"text", "changed"}});
    });
  };

  // A read-only note of the user's own is not replaced.
  put("read-only.md", "kept");
  // The note is the user's own, so the refusal can rest only on its mode 0444. Moving a new file
  // over it would need rights on the folder and not on the note, so the file's own mode has to be
  // respected separately.
  give_to_ordinary_user(at("read-only.md"));
  ::chmod(at("read-only.md").c_str(), 0444);
  EXPECT_EQ(save(at("read-only.md")), at("read-only.md") + ": Permission denied (os error 13)");
  EXPECT_EQ(contents("read-only.md"), "kept");

  // A folder that cannot be made is the reason given, and nothing is left behind.
  fs::create_directories(at("locked"));
  give_to_ordinary_user(at("locked"));
  ::chmod(at("locked").c_str(), 0555);
  EXPECT_EQ(save(at("locked/new/a.md")),
            at("locked/new/a.md") + ": Permission denied (os error 13)");
  EXPECT_FALSE(fs::exists(at("locked/new")));

  // A writable note in such a folder is still saved, over itself.
  ::chmod(at("locked").c_str(), 0755);
  // The folder was opened for a moment because creating the note needs write permission on it.
  // Closed again, it admits no new file, so the save has to write into the existing one.
  put("locked/mine.md", "old");
  give_to_ordinary_user(at("locked/mine.md"));
  ::chmod(at("locked").c_str(), 0555);
  EXPECT_EQ(save(at("locked/mine.md")), "ok");
  EXPECT_EQ(contents("locked/mine.md"), "changed");

  if (!running_as_root()) return;  // the rest needs files of two users
  // Another user's note in a folder open to all: refused, and its owner stays.
  fs::create_directories(at("shared"));
  ::chmod(at("shared").c_str(), 0777);
  put("shared/theirs.md", "theirs");
  // In a folder open to all, the system would let this user replace the entry, so the refusal has
  // to come from the note not being writable for them.
  EXPECT_EQ(save(at("shared/theirs.md")),
            at("shared/theirs.md") + ": Permission denied (os error 13)");
  EXPECT_EQ(contents("shared/theirs.md"), "theirs");
  struct stat st {};
  ASSERT_EQ(::stat(at("shared/theirs.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);

  // Another user's note open to this user's group is saved over itself: owner and group stay.
  put("shared/group.md", "theirs");
  ::chown(at("shared/group.md").c_str(), 0, kNobody);
  ::chmod(at("shared/group.md").c_str(), 0664);
  // Group write permission is enough to save. The owner checked below shows that the file was
  // written in place: a new one would belong to the saving user instead of user 0.
  EXPECT_EQ(save(at("shared/group.md")), "ok");
  EXPECT_EQ(contents("shared/group.md"), "changed");
  ASSERT_EQ(::stat(at("shared/group.md").c_str(), &st), 0);
  EXPECT_EQ(std::make_tuple(st.st_uid, st.st_gid, st.st_mode & 07777),
            std::make_tuple(0u, kNobody, 0664u));

  // A user who may replace another's note (here root) keeps its owner, group and mode.
  put("nobodys.md", "old");
  give_to_ordinary_user(at("nobodys.md"));
  ::chmod(at("nobodys.md").c_str(), 0640);
  // Called directly and not through save, so it runs as root. A newly created file would start out
  // owned by root, so owner, group and mode have to be carried over.
  ok(call(&velk::files::write_text_file, "write_text_file",
          {{"path", at("nobodys.md")}, {"text", "new"}}));
  ASSERT_EQ(::stat(at("nobodys.md").c_str(), &st), 0);
  EXPECT_EQ(std::make_tuple(st.st_uid, st.st_gid, st.st_mode & 07777),
            std::make_tuple(kNobody, kNobody, 0640u));
  EXPECT_EQ(contents("nobodys.md"), "new");
}

TEST_F(FileCommands, AFailedWriteLeavesNoFoldersBehind) {
  // Each part is three letters long, so no single name is too long. The whole path, 4 + 4 × 1299 =
  // 5200 characters, exceeds the Linux limit of 4096.
  std::string deep = "deep";
  while (deep.size() < 5200) deep += "/abc";
  // 300 characters are over the usual limit of 255 for one name. That case fails at the last
  // component, when fresh/inner could already have been created and would need removing.
  const std::string long_name(300, 'n');
  struct Case {
    Command command;
    const char* name;
    std::string relative;
  };
  const Case cases[] = {
      {&velk::files::write_text_file, "write_text_file", deep + "/n.md"},
      {&velk::files::write_text_file, "write_text_file", "fresh/inner/" + long_name + ".md"},
      {&velk::files::make_dir, "make_dir", deep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error(call(c.command, c.name, {{"path", at(c.relative)}, {"text", "x"}})),
              at(c.relative) + ": File name too long (os error 36)");
    // The first component is enough to check, as a folder left anywhere along the path would need
    // it to exist: "fresh/inner/..." gives "fresh".
    std::string top = c.relative.substr(0, c.relative.find('/'));
    EXPECT_FALSE(fs::exists(at(top))) << c.name << " left " << top;
  }
}

TEST_F(FileCommands, SaveTemporariesAreNeverListedAndRemovedWhenStale) {
  auto age = [&](const std::string& relative, std::chrono::seconds by) {
    fs::last_write_time(at(relative), fs::file_time_type::clock::now() - by);
  };
  // The first two names differ only in their twelve hex digits. The third has the same frame but
  // no hex digits in that place, so it must be treated as a user's file.
  const std::string stale = ".a.md.velk-0123456789ab.tmp";
  const std::string fresh = ".a.md.velk-ba9876543210.tmp";
  const std::string lookalike = ".a.md.velk-not-ours.tmp";
  put("d/a.md", "A");
  for (const auto& name : {stale, fresh, lookalike}) put("d/" + name, "partial");
  age("d/" + stale, std::chrono::hours(2));
  age("d/" + lookalike, std::chrono::hours(2));
  json answer = ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}}));
  std::set<std::string> names;
  for (const auto& entry : answer) names.insert(entry["name"].get<std::string>());
  // The fresh temporary is hidden but kept, the stale one is hidden and deleted by the listing
  // itself, and the lookalike is listed although it is just as old.
  EXPECT_EQ(names, (std::set<std::string>{"a.md", lookalike}));
  EXPECT_FALSE(fs::exists(at("d/" + stale)));
  EXPECT_TRUE(fs::exists(at("d/" + fresh)));  // a save may still be writing it

  // Saving into a folder clears what interrupted saves left there.
  put("e/" + stale, "partial");
  age("e/" + stale, std::chrono::hours(2));
  // The save is for b.md while the leftover carries the name of a.md, so the clean-up covers the
  // folder and not just the note being written.
  ok(call(&velk::files::write_text_file, "write_text_file",
          {{"path", at("e/b.md")}, {"text", "B"}}));
  EXPECT_FALSE(fs::exists(at("e/" + stale)));
}

TEST_F(FileCommands, NamesThatAreNotUtf8AreLeftOutOfListings) {
  put("d/good.md", "");
  // FF and FE occur nowhere in valid UTF-8, so both names are certain to be invalid.
  put("d/bad\xFF.md", "");
  fs::create_directories(at("d/folder\xFE"));
  json answer = ok(call(&velk::files::list_dir, "list_dir", {{"path", at("d")}}));
  // The replace handler matters for the failure message: dumping a name with invalid bytes would
  // otherwise throw and hide the real mismatch.
  ASSERT_EQ(answer.size(), 1u) << answer.dump(-1, ' ', false, json::error_handler_t::replace);
  EXPECT_EQ(answer[0]["name"], "good.md");
}

TEST_F(FileCommands, EachUserHasATempFolderOfTheirOwn) {
  if (!running_as_root()) GTEST_SKIP() << "needs a second user";
  ::chmod(root_.c_str(), 0755);
  std::string system_temp = at("tmp");
  fs::create_directories(system_temp);
  ::chmod(system_temp.c_str(), 01777);
  // Root's folder is made first in the shared temp folder, whose mode 01777 lets anyone create
  // entries but only owners remove their own. The second user must then get a separate folder and
  // not fail on this one.
  ASSERT_TRUE(velk::files::private_temp_dir(system_temp).has_value());
  // The return type is spelled out because the two return statements have different types. The
  // helper reduces the path to "ok", so the folder is looked up on disk by name below.
  std::string theirs = as_ordinary_user([&]() -> CommandOutcome {
    auto folder = velk::files::private_temp_dir(system_temp);
    if (!folder) return std::unexpected(folder.error());
    return json(*folder);
  });
  EXPECT_EQ(theirs, "ok");
  EXPECT_TRUE(fs::is_directory(system_temp + "/velk-" + std::to_string(kNobody)));
}

TEST(SafCommands, AnswerTheDesktopContract) {
  auto call = [](Command command, const char* name, const json& args) {
    return command(CommandArgs(name, &args));
  };
  EXPECT_EQ(std::get<json>(*call(&velk::files::saf_available, "saf_available", {})), false);
  json profile =
      std::get<json>(*call(&velk::files::saf_device_profile, "saf_device_profile", {}));
  unsigned cores = profile["cores"];
  EXPECT_GE(cores, 1u);
  EXPECT_EQ(profile["lowRam"], false);
  EXPECT_EQ(profile["memoryClassMb"], 256);
  // With 8 cores the answer is 4 scan and 3 read workers; with 1 or 2 cores it is 2 of each.
  EXPECT_EQ(profile["scanWorkers"], cores > 2 ? 4 : 2);
  EXPECT_EQ(profile["readWorkers"], cores > 2 ? 3 : 2);

  struct Case {
    Command command;
    const char* name;
    json args;
    std::string error;
  };
  const std::string unavailable(velk::files::kSafUnavailable);
  // Arguments are checked before the missing feature is reported. A maxChars of -1 or an absent
  // key gives the argument error, while the same call with maxChars 10 gets as far as the
  // unavailable text.
  const Case cases[] = {
      {&velk::files::saf_stat, "saf_stat", {{"treeUri", "u"}, {"path", "a.md"}}, unavailable},
      {&velk::files::saf_stat, "saf_stat", {{"path", "a.md"}},
       "invalid args `treeUri` for command `saf_stat`: command saf_stat missing required key "
       "treeUri"},
      {&velk::files::saf_read_text_many, "saf_read_text_many",
       {{"treeUri", "u"}, {"paths", {"a"}}}, unavailable},
      {&velk::files::saf_read_text_slice, "saf_read_text_slice",
       {{"treeUri", "u"}, {"path", "a"}, {"maxChars", -1}},
       "invalid args `maxChars` for command `saf_read_text_slice`: invalid value: integer `-1`, "
       "expected a non-negative integer"},
      {&velk::files::saf_read_text_slice, "saf_read_text_slice",
       {{"treeUri", "u"}, {"path", "a"}, {"maxChars", 10}}, unavailable},
      {&velk::files::saf_rename, "saf_rename", {{"treeUri", "u"}, {"from", "a"}}, 
       "invalid args `to` for command `saf_rename`: command saf_rename missing required key to"},
      {&velk::files::saf_scan_tree, "saf_scan_tree", {{"treeUri", "u"}}, unavailable},
  };
  for (const auto& c : cases) {
    auto outcome = call(c.command, c.name, c.args);
    ASSERT_FALSE(outcome.has_value()) << c.name;
    EXPECT_EQ(outcome.error(), c.error);
  }
}

namespace {

// Reads the folder directly, so it also shows the save temporaries that list_dir leaves out.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

// copy_file: path to path, into missing folders, never over what is there, nothing half made.
TEST_F(FileCommands, CopyFileCopiesPathToPathAndNeverReplaces) {
  // One and a half steps make the copy need more than one round and end on a partial one. The
  // different last byte exposes a lost or misplaced end.
  std::string content(3 * velk::files::kCopyStepBytes / 2, 'a');
  content.back() = 'z';
  put("outside/big.bin", content);
  std::vector<std::pair<uint64_t, uint64_t>> heard;
  json args{{"from", at("outside/big.bin")}, {"to", at("ws/new/big.bin")}};
  CommandArgs command_args("copy_file", &args);
  // Preparing and copying are separate: this call checks the arguments and returns the work, and
  // run does the copying. The arguments and the list that collects progress are kept alive as
  // locals until then.
  auto work = velk::files::copy_file_work(command_args, [&](uint64_t copied, uint64_t total) { heard.emplace_back(copied, total); });
  ASSERT_TRUE(work.has_value()) << work.error();
  ok(work->run());
  EXPECT_EQ(contents("ws/new/big.bin"), content);
  ASSERT_FALSE(heard.empty());
  // The last progress report must show the whole size as both copied and total, so a progress
  // display can reach its end.
  EXPECT_EQ(heard.back(), std::make_pair(uint64_t{content.size()}, uint64_t{content.size()}));
  EXPECT_EQ(names_in(at("ws/new")), std::set<std::string>{"big.bin"});

  put("ws/taken.bin", "mine");
  EXPECT_EQ(error(call(&velk::files::copy_file, "copy_file", {{"from", at("outside/big.bin")}, {"to", at("ws/taken.bin")}})),
            at("outside/big.bin") + " -> " + at("ws/taken.bin") + ": File exists (os error 17)");
  EXPECT_EQ(contents("ws/taken.bin"), "mine");
  EXPECT_EQ(error(call(&velk::files::copy_file, "copy_file", {{"from", "/dev/zero"}, {"to", at("ws/zero.bin")}})),
            "/dev/zero -> " + at("ws/zero.bin") + ": Not a regular file");
  EXPECT_EQ(error(call(&velk::files::copy_file, "copy_file", {{"from", at("missing")}, {"to", at("ws/m/x.bin")}})),
            at("missing") + " -> " + at("ws/m/x.bin") + ": No such file or directory (os error 2)");
  // Neither a temporary file nor the folder made for the failed copy stays behind.
  EXPECT_EQ(names_in(at("ws")), (std::set<std::string>{"new", "taken.bin"}));
}

// Raw-byte answers stop at their cap instead of loading a file of any size.
TEST_F(FileCommands, ReadFileBytesRefusesFilesOverItsCap) {
  put("huge.bin", "");
  // This check is fatal because on a file system that refuses the size the file would stay empty,
  // and the read below would succeed for an unrelated reason.
  ASSERT_EQ(truncate(at("huge.bin").c_str(), static_cast<off_t>(velk::files::kMaxBytesAnswer + 1)), 0);
  EXPECT_EQ(error(call(&velk::files::read_file_bytes, "read_file_bytes", {{"path", at("huge.bin")}})),
            at("huge.bin") + ": file is too large to read into the page (over 256 MiB)");
}

// A value sent as the raw body beside the other arguments: a text's bytes (checked to be
// UTF-8 before anything is written) or a file's bytes.
TEST_F(FileCommands, WritesTakeTheirContentFromARawBody) {
  json args{{"path", at("note.md")}};
  std::vector<uint8_t> text{'h', 0xC3, 0xA9, 0, '\n'};
  // The last two arguments name the key the body stands for and point to its bytes, so args holds
  // only the path. C3 A9 is one two-byte character, and the zero after it must not end the text.
  auto written = velk::files::write_text_file(CommandArgs("write_text_file", &args, "text", &text));
  ok(written);
  EXPECT_EQ(contents("note.md"), std::string("h\xC3\xA9\0\n", 5));

  std::vector<uint8_t> broken{0xFF, 0xFE, 'A'};
  json other{{"path", at("broken.md")}};
  // FF cannot begin a UTF-8 sequence, so the body is refused as an argument error, and the check
  // after it confirms that no file was created.
  EXPECT_EQ(error(velk::files::write_text_file(CommandArgs("write_text_file", &other, "text", &broken))),
            "invalid args `text` for command `write_text_file`: invalid value: expected UTF-8 text");
  EXPECT_FALSE(fs::exists(at("broken.md")));

  std::vector<uint8_t> bytes{0, 255, 7};
  json to{{"path", at("b.bin")}};
  // File bytes are not checked as text: 255 would be invalid UTF-8 but is stored as it is.
  ok(velk::files::write_file_bytes(CommandArgs("write_file_bytes", &to, "bytes", &bytes)));
  EXPECT_EQ(contents("b.bin"), std::string("\0\xFF\x07", 3));
}
