// The checks made before start-up: usable profile folders and the instance lock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/profile_guard.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps parallel runs apart. Tests in one process share the same path, so each
// relies on the destructor of the one before to start with an empty folder.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("velk-profile-" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(ProfileGuard, FoldersAreCreatedOrTheCauseIsNamed) {
  TempDir dir;
  // A regular file stands where a folder is needed, once as the profile folder itself and once as
  // its parent. Both must end in the same system error, number 20.
  std::ofstream(dir.path / "file") << "x";
  struct Case {
    fs::path folder;
    std::string error;  // empty: usable
  };
  const Case cases[] = {
      {dir.path / "new/nested/com.velk.editor", ""},
      {dir.path / "file", "failed to build Velk: the cache folder " + (dir.path / "file").string() +
                              " cannot be used: Not a directory (os error 20)"},
      {dir.path / "file/com.velk.editor", "failed to build Velk: the cache folder " +
                                              (dir.path / "file/com.velk.editor").string() +
                                              " cannot be used: Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    auto checked = velk::framework::check_profile_folder("cache", c.folder);
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      EXPECT_TRUE(fs::is_directory(c.folder));
      EXPECT_TRUE(fs::is_empty(c.folder)) << "the write check leaves nothing behind";
    } else {
      ASSERT_FALSE(checked) << c.folder;
      EXPECT_EQ(checked.error(), c.error);
    }
  }
  if (::geteuid() != 0) {  // the super-user writes anywhere
    fs::create_directories(dir.path / "locked");
    // Without the write bit the folder exists and can be listed, so only an actual attempt to
    // write in it reveals the problem.
    fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    auto locked = velk::framework::check_profile_folder("configuration", dir.path / "locked");
    ASSERT_FALSE(locked);
    EXPECT_NE(locked.error().find("Permission denied (os error 13)"), std::string::npos) << locked.error();
    fs::permissions(dir.path / "locked", fs::perms::owner_all);
  }
}

// Both attempts are made in one process, so the lock has to belong to the open file. A lock owned
// by the process, such as a POSIX fcntl record lock, would be granted a second time.
TEST(ProfileGuard, OnlyOneLaunchHoldsTheLockAndAnUnopenableLockRefuses) {
  TempDir dir;
  auto first = velk::framework::lock_profile(dir.path);
  // On success the result holds a file descriptor that the caller owns. The lock lasts as long as
  // it stays open, and closing it is the way to give the lock up.
  ASSERT_TRUE(first) << first.error();
  auto second = velk::framework::lock_profile(dir.path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "another Velk is already running with the data folder " + dir.path.string() +
                                ", and without a session bus this launch cannot hand its arguments to it");
  ::close(*first);
  auto again = velk::framework::lock_profile(dir.path);  // free once the holder is gone
  ASSERT_TRUE(again) << again.error();
  ::close(*again);

  fs::path other = dir.path / "blocked";
  // Opening a folder for writing fails with error 21 even for the super-user, so this case needs
  // no permission bits. A lock that cannot be opened must stop the launch rather than count as
  // free.
  fs::create_directories(other / ".instance-lock");  // a folder where the lock file belongs
  auto blocked = velk::framework::lock_profile(other);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("cannot take the lock file " + (other / ".instance-lock").string() +
                                          ": Is a directory (os error 21)"))
      << blocked.error();
}
