// The file API: listing, reading, writing under edit locks, conflict copies, raw bytes.
#include <sys/stat.h>

#include "lan_share_support.h"

namespace velk::lan_share::testing {
namespace {

// Each test starts the share itself and pairs the devices it needs. The helpers return replies
// unchecked, because refusals are tested as often as successes.
class FilesTest : public ShareTest {
 protected:
  // Replaces the set-up of ShareTest, which therefore does not run for these tests.
  void SetUp() override {}
  // Taking, renewing and releasing a lock send the same body and differ only in the route.
  Reply lock(const std::string& cookie, const std::string& path, const std::string& route = "/api/locks") {
    return call("POST", route, cookie, json{{"path", path}}.dump());
  }
  // The extra headers let a test add an Origin and so pose as another site.
  Reply put(const std::string& cookie, const std::string& path, const std::string& text,
            uint64_t expected = 0, std::vector<std::pair<std::string, std::string>> extra = {}) {
    return call("PUT", "/api/text", cookie,
                json{{"path", path}, {"text", text}, {"expectedMtime", expected}}.dump(), std::move(extra));
  }
  // Sorted because a directory iterator promises no order, and a comparison with a fixed list
  // would otherwise fail at random.
  std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FilesTest, TreeListsOneLevelSorted) {
  start_on(30);
  for (auto dir : {"B", "a", ".git", "node_modules", "__MACOSX", "__pycache__"})
    fs::create_directories(root / dir);
  write_file("c.md", "c");
  write_file("A.md", "aa");
  write_file("a.exe", "x");
  write_file(".hidden.md", "x");
  write_file("a/inner.md", "i");
  fs::create_symlink(root / "c.md", root / "link.md");
  std::string cookie = pair_device("read");
  json entries = call("GET", "/api/tree", cookie).data()["entries"];
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e["name"]);
  // Folders come first, then files, each group sorted without regard to case. Hidden names, tool
  // folders, the .exe file and the link are left out, and inner.md is missing because only one
  // level is listed.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "A.md", "c.md"}));
  EXPECT_EQ(entries[2]["size"], 2);
  EXPECT_EQ(entries[0]["isDir"], true);
  EXPECT_EQ(entries[0]["size"], 0);
  // The query decodes to ./a/ but the entry's path comes back as a/inner.md, so clients see one
  // spelling whatever they asked for.
  json inner = call("GET", "/api/tree?dir=.%2Fa%2F", cookie).data()["entries"];
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["path"], "a/inner.md");
  Reply not_dir = call("GET", "/api/tree?dir=c.md", cookie);
  EXPECT_EQ(not_dir.status, 400);
  EXPECT_EQ(not_dir.data()["error"], "不是目录");
}

TEST_F(FilesTest, ReadingTextAndBlobs) {
  start_on(31);
  // These four bytes are two Chinese characters in GBK and are not valid UTF-8, so the encoding
  // has to be detected.
  write_file("gbk.md", "\xC4\xE3\xBA\xC3");
  write_file("notes/photo.JPG", "jpeg");
  write_file("evil.svg", "<svg xmlns='http://www.w3.org/2000/svg'><script>alert(1)</script></svg>");
  std::string cookie = pair_device("write");
  json text = call("GET", "/api/text?path=gbk.md", cookie).data();
  EXPECT_EQ(text["text"], "你好");
  EXPECT_EQ(text["encoding"], "GBK");
  // The size counts the bytes on disk. The same text takes six bytes in UTF-8.
  EXPECT_EQ(text["size"], 4);
  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  // Paths that are absolute, climb upwards or contain a NUL are refused as illegal before the file
  // is looked for. A folder gives 400 as text but 500 as a blob, where the system's own error is
  // passed on.
  for (const Case& c : {Case{"/api/text?path=notes", 400, "不是文件"},
                        Case{"/api/text?path=missing.md", 404, "文件不存在"},
                        Case{"/api/text?path=%2Fetc%2Fpasswd", 400, "非法路径"},
                        Case{"/api/text?path=..%2Fx", 400, "非法路径"},
                        Case{"/api/text?path=a%00b", 400, "非法路径"},
                        Case{"/api/blob?path=notes", 500, "Is a directory (os error 21)"}}) {
    Reply r = call("GET", c.target, cookie);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.data()["error"], c.error) << c.target;
  }
  // The upper-case extension must still yield the JPEG type.
  Reply blob = call("GET", "/api/blob?path=notes%2Fphoto.JPG", cookie);
  EXPECT_EQ(blob.body, "jpeg");
  EXPECT_EQ(blob.header("content-type"), "image/jpeg");
  EXPECT_EQ(blob.header("cache-control"), "private, max-age=60");
  Reply svg = call("GET", "/api/blob?path=evil.svg", cookie);
  EXPECT_EQ(svg.header("content-type"), "image/svg+xml");
  // An SVG can carry scripts. The sandbox policy keeps them from running when the file is opened
  // as a page of its own, where it would otherwise share the origin of the API.
  EXPECT_EQ(svg.header("content-security-policy"), "sandbox");

  // A GBK note is written back as UTF-8.
  ASSERT_EQ(lock(cookie, "gbk.md").status, 200);
  ASSERT_EQ(put(cookie, "gbk.md", "你好").status, 200);
  EXPECT_EQ(read_file(root / "gbk.md"), "你好");
  EXPECT_EQ(call("GET", "/api/text?path=gbk.md", cookie).data()["encoding"], "UTF-8");
}

TEST_F(FilesTest, WritesNeedTheLockPermissionAndOurOrigin) {
  start_on(32);
  write_file("notes/a.md", "old");
  std::string writer = pair_device("write", "writer");
  advance(std::chrono::seconds(60));
  std::string other = pair_device("write", "other");
  advance(std::chrono::seconds(60));
  std::string reader = pair_device("read", "reader");

  // Write permission alone is not enough: without a lock the write is answered with 409, while a
  // device that may only read gets 403.
  Reply unlocked = put(writer, "notes/a.md", "new");
  EXPECT_EQ(unlocked.status, 409);
  EXPECT_EQ(unlocked.data()["error"], "请先取得编辑锁");
  EXPECT_EQ(lock(reader, "notes/a.md").data()["error"], "该设备是只读权限");
  EXPECT_EQ(put(reader, "notes/a.md", "x").status, 403);
  EXPECT_EQ(lock(writer, "missing.md").status, 404);  // no lock, so no new files

  Reply locked = lock(writer, "notes/a.md");
  // The reply tells the client how many seconds it has to renew the lock. The expiry steps further
  // down rest on these 120 seconds.
  EXPECT_EQ(locked.body, R"({"expiresIn":120,"ok":true})");
  // Another spelling of the same path is the same lock.
  for (auto path : {"notes/a.md", "./notes//a.md", "notes\\a.md"}) {
    // Locks have to be kept by normalized path. If ./notes//a.md or notes\a.md counted as another
    // file, two devices could edit the same note at once.
    Reply taken = lock(other, path);
    EXPECT_EQ(taken.status, 409) << path;
    EXPECT_EQ(taken.data()["error"], "另一台设备正在编辑") << path;
    EXPECT_EQ(put(other, path, "x").status, 409) << path;
    EXPECT_EQ(lock(other, path, "/api/locks/renew").status, 409) << path;
  }
  // Cross-site writes.
  EXPECT_EQ(put(writer, "notes/a.md", "x", 0, {{"Origin", "http://evil.test"}}).data()["error"],
            "跨站请求被拒绝");
  // This request is written out with a valid cookie but without the x-velk-request header. A page
  // on another site cannot add such a header without the server's consent, so its absence is
  // reason enough to refuse.
  Reply no_header = raw(request_text("PUT", "/api/text",
                                     {{"Host", host()}, {"Cookie", "velk_lan=" + writer},
                                      {"Content-Type", "application/json"}},
                                     json{{"path", "notes/a.md"}, {"text", "x"}}.dump()));
  EXPECT_EQ(no_header.status, 403);
  EXPECT_EQ(read_file(root / "notes/a.md"), "old");

  Reply written = put(writer, "notes/a.md", "new", 0, {{"Origin", "http://" + host()}});
  ASSERT_EQ(written.status, 200) << written.body;
  EXPECT_EQ(written.data()["size"], 3);
  EXPECT_EQ(read_file(root / "notes/a.md"), "new");
  // Exactly one event, although several writes were tried: refused ones must not tell the host
  // that a file changed. The payload is JSON, hence the inner quotes.
  EXPECT_EQ(payloads("velk:lan-share-changed"), std::vector<std::string>{"\"notes/a.md\""});
  // A new file beside it needs its own lock; a file in a missing folder is refused.
  EXPECT_EQ(put(writer, "notes/b.md", "b").status, 409);
  EXPECT_EQ(put(writer, "nowhere/b.md", "b").data()["error"], "目录不存在");

  // Expiry: renew works on a lapsed lock nobody took; 120 s after, the other device wins.
  advance(std::chrono::seconds(130));
  EXPECT_EQ(lock(writer, "notes/a.md", "/api/locks/renew").status, 200);
  // The renewal started a new period of 120 seconds. After 119 the lock still holds, and one
  // second later it is free, so the end of the period itself counts as expired.
  advance(std::chrono::seconds(119));
  EXPECT_EQ(lock(other, "notes/a.md").status, 409);
  advance(std::chrono::seconds(1));
  EXPECT_EQ(lock(other, "notes/a.md").status, 200);
  EXPECT_EQ(lock(writer, "notes/a.md", "/api/locks/renew").data()["error"], "另一台设备正在编辑");
  // Release by someone else changes nothing.
  EXPECT_EQ(lock(writer, "notes/a.md", "/api/locks/release").body, R"({"ok":true})");
  EXPECT_EQ(lock(writer, "notes/a.md").status, 409);
  EXPECT_EQ(lock(other, "notes/a.md", "/api/locks/release").status, 200);
  // A released lock is gone and cannot be renewed, unlike the lapsed one above, which was still on
  // record for its holder. The device has to ask for a new lock.
  EXPECT_EQ(lock(writer, "notes/a.md", "/api/locks/renew").data()["error"], "编辑锁已过期");

  // The host lock: reads and writes 423, release still answers.
  EXPECT_EQ(lock(writer, "notes/a.md").status, 200);
  // While the host is locked, a device with a valid cookie and edit lock is refused as well, with
  // 423 rather than 401, so it need not pair again.
  state->set_host_locked(true);
  EXPECT_EQ(put(writer, "notes/a.md", "x").status, 423);
  EXPECT_EQ(call("GET", "/api/text?path=notes%2Fa.md", writer).data()["error"], "主机已锁定");
  EXPECT_EQ(call("GET", "/api/tree", writer).status, 423);
  EXPECT_EQ(lock(writer, "notes/a.md", "/api/locks/release").body, R"({"ok":true})");
  state->set_host_locked(false);

  // Switched to read by the host: the next write is refused.
  std::string writer_id;
  // Kept in a named variable so that the device list outlives the loop that walks it.
  const json status = json::parse(state->status().dump());
  for (auto& d : status["devices"])
    if (d["name"] == "writer") writer_id = d["id"];
  // The change applies to the cookie already in use, without a new pairing.
  ASSERT_TRUE(state->set_device_permission(writer_id, "read").has_value());
  EXPECT_EQ(lock(writer, "notes/a.md").data()["error"], "该设备是只读权限");
  // Revoking all: every lock goes, no device can write.
  EXPECT_EQ(lock(other, "notes/a.md").status, 200);
  state->revoke_all();
  EXPECT_TRUE(state->status()["readOnly"]);
  // The status is 401 and not 409, because the device itself is no longer known, whatever lock it
  // held.
  EXPECT_EQ(put(other, "notes/a.md", "x").status, 401);
  EXPECT_EQ(read_file(root / "notes/a.md"), "new");
}

TEST_F(FilesTest, ConflictCopies) {
  start_on(33);
  write_file("notes/plan.md", "host text");
  write_file("README", "readme");
  std::string cookie = pair_device("write");
  json read = call("GET", "/api/text?path=notes%2Fplan.md", cookie).data();
  // A time that differs from the file's own stands for a version the phone read before the host's
  // last change.
  const uint64_t seen = read["mtime"].get<uint64_t>() - 1000;  // the host changed it since
  ASSERT_EQ(lock(cookie, "notes/plan.md").status, 200);
  Reply first = put(cookie, "notes\\plan.md", "phone text", seen);
  EXPECT_EQ(first.status, 409);
  // The phone's text goes to a copy beside the note, named with the time of the test clock, and
  // the host's text stays as it was. The path in the answer uses forward slashes although the
  // request used a backslash.
  EXPECT_EQ(first.body, R"({"conflictPath":"notes/plan (冲突 2026-03-01 081502).md","error":"conflict"})");
  EXPECT_EQ(read_file(root / "notes/plan (冲突 2026-03-01 081502).md"), "phone text");
  EXPECT_EQ(read_file(root / "notes/plan.md"), "host text");
  // A second conflict within the same second finds the first name taken and gets the suffix -1.
  EXPECT_EQ(put(cookie, "notes/plan.md", "again", seen).data()["conflictPath"],
            "notes/plan (冲突 2026-03-01 081502-1).md");
  // Without a folder part, and for a name without an extension.
  ASSERT_EQ(lock(cookie, "README").status, 200);
  // A name without an extension gets .md, so that the copy can be opened as a note.
  EXPECT_EQ(put(cookie, "README", "r", 1).data()["conflictPath"], "README (冲突 2026-03-01 081502).md");
  // expectedMtime 0 skips the test.
  EXPECT_EQ(put(cookie, "notes/plan.md", "forced", 0).status, 200);
  EXPECT_EQ(read_file(root / "notes/plan.md"), "forced");
  // Only the forced write changed an existing note. The conflict copies made before it raised no
  // event.
  EXPECT_TRUE(payloads("velk:lan-share-changed").size() == 1);

  // All 100 names taken: nothing written, 500.
  system_seconds += 1;
  // Moving the clock by one second gives a stem not used so far. The loop then occupies the plain
  // name and the suffixes -1 to -99, which are all the names that are tried.
  for (int i = 0; i < 100; ++i) {
    std::string suffix = i == 0 ? "" : "-" + std::to_string(i);
    write_file("notes/plan (冲突 2026-03-01 081503" + suffix + ").md", "taken");
  }
  const size_t before = folder_names(root / "notes").size();
  Reply full = put(cookie, "notes/plan.md", "lost?", 1);
  EXPECT_EQ(full.status, 500);
  EXPECT_EQ(full.data()["error"], "File exists (os error 17)");
  // With no free name the text must not replace an existing copy, and the failed attempt must not
  // leave a temporary file behind.
  EXPECT_EQ(folder_names(root / "notes").size(), before);
}

TEST_F(FilesTest, AFileThatIsNotTextIsNeverSavedOver) {
  start_on(70);
  // The length is given because the text contains NUL bytes, and a string built from the literal
  // alone would end at the first one. The 20 bytes include the literal's closing NUL.
  std::string noise("\x89PNG\0\0\x01\x02 binary\0\xff\xfe\0", 20);
  write_file("photo.md", noise);
  write_file("note.md", "text");
  std::string cookie = pair_device("write");
  ASSERT_EQ(lock(cookie, "photo.md").status, 200);
  // Both ways of writing are tried: 0 would otherwise overwrite without asking, and 1 would
  // otherwise make a conflict copy. The folder listing below confirms that no copy was made
  // either.
  for (uint64_t expected : {uint64_t{0}, uint64_t{1}}) {
    Reply refused = put(cookie, "photo.md", "typed on a phone", expected);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(read_file(root / "photo.md"), noise);
  }
  EXPECT_EQ(folder_names(root), (std::vector<std::string>{"note.md", "photo.md"}));
  ASSERT_EQ(lock(cookie, "note.md").status, 200);
  EXPECT_EQ(put(cookie, "note.md", "edited").status, 200);
  EXPECT_EQ(read_file(root / "note.md"), "edited");
}

TEST_F(FilesTest, WritesStayInsideTheFolder) {
  start_on(34);
  fs::path outside = root.parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.md") << "safe";
  // Three ways out of the shared folder: a linked folder, a link to an existing file, and a link
  // whose target does not exist yet. Writing through the last one would create a file outside.
  fs::create_directory_symlink(outside, root / "out");
  fs::create_symlink(outside / "victim.md", root / "victim.md");
  fs::create_symlink(outside / "created.md", root / "dangling.md");
  write_file("ro.md", "read only");
  chmod((root / "ro.md").c_str(), 0444);
  std::string cookie = pair_device("write");
  for (auto path : {"out/victim.md", "victim.md", "dangling.md"}) {
    // Any 4xx will do for the lock, since the reason may differ between the links. The write
    // itself must be 403.
    EXPECT_EQ(lock(cookie, path).status / 100, 4) << path;
    Reply r = put(cookie, path, "owned");
    EXPECT_EQ(r.status, 403) << path << r.body;
  }
  EXPECT_EQ(read_file(outside / "victim.md"), "safe");
  EXPECT_FALSE(fs::exists(outside / "created.md"));
  // A file the user may not write is not replaced.
  ASSERT_EQ(lock(cookie, "ro.md").status, 200);
  // The super-user is not bound by the mode bits, so the refusal can be tested only as another
  // user.
  if (geteuid() != 0) {
    // Replacing a file by rename needs write access to the folder alone, so the file's own mode
    // has to be respected separately.
    EXPECT_EQ(put(cookie, "ro.md", "changed").status, 500);
    EXPECT_EQ(read_file(root / "ro.md"), "read only");
  }
  // A PUT keeps the file's mode.
  write_file("mode.md", "m");
  chmod((root / "mode.md").c_str(), 0640);
  ASSERT_EQ(lock(cookie, "mode.md").status, 200);
  ASSERT_EQ(put(cookie, "mode.md", "changed").status, 200);
  struct stat st {};
  stat((root / "mode.md").c_str(), &st);
  // The mask removes the file type bits. A replacement created with default permissions would
  // normally show a different mode here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace velk::lan_share::testing
