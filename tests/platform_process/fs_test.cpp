// The updater's file operations: a copy replaces its destination in one
// step and keeps the permission bits; a failed copy changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs/fs.h"
#include "platform/streams/streams.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(Fs, CopyReplacesTheDestinationAndKeepsPermissionBits) {
  TempDir dir;
  for (mode_t mode : {0755, 0600, 0644}) {
    WriteText(dir / "from", std::string(300000, 'n') + std::to_string(mode));
    ::chmod((dir / "from").c_str(), mode);
    WriteText(dir / "to", "old");
    ASSERT_TRUE(fs::CopyFile(dir / "from", dir / "to"));
    EXPECT_EQ(ReadText(dir / "to"), ReadText(dir / "from"));
    EXPECT_EQ(ModeOf(dir / "to"), mode);
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // no temporary file left
  }
}

TEST(Fs, FailedCopyLeavesTheDestinationWhole) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* why;
    std::string from, to;
  } cases[] = {
      {"origin missing", dir / "none", dir / "to"},
      {"origin is a folder", dir / "folder", dir / "to"},
      {"origin empty name", "", dir / "to"},
      {"destination folder missing", dir / "to", dir / "nowhere/to"},
      {"destination is a folder", dir / "to", dir / "folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteText(dir / "to", "old content");
    EXPECT_FALSE(fs::CopyFile(c.from, c.to));
    EXPECT_EQ(ReadText(dir / "to"), "old content");
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
  }
}

TEST(Fs, CopyAcrossFileSystems) {
  // /dev/shm is a memory file system on Linux: a copy from there cannot be a rename.
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  std::string from = "/dev/shm/qm-fs-test-" + std::to_string(::getpid());
  WriteText(from, std::string(3 << 20, 'x'));
  ::chmod(from.c_str(), 0750);
  bool renamed = fs::RenameFile(from, dir / "moved");
  if (renamed) {
    EXPECT_FALSE(test::Exists(from));
  } else {
    EXPECT_TRUE(fs::CopyFile(from, dir / "moved"));
    EXPECT_TRUE(fs::DeleteFile(from));
  }
  EXPECT_EQ(ReadText(dir / "moved").size(), 3u << 20);
  EXPECT_EQ(ModeOf(dir / "moved"), 0750u);
}

TEST(Fs, RenameMovesOnlyRegularFiles) {
  TempDir dir;
  WriteText(dir / "a", "a");
  WriteText(dir / "b", "b");
  EXPECT_TRUE(fs::RenameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(test::Exists(dir / "a"));
  EXPECT_EQ(ReadText(dir / "b"), "a");
  std::filesystem::create_directory(dir / "folder");
  EXPECT_FALSE(fs::RenameFile(dir / "folder", dir / "c"));
  std::filesystem::create_symlink(dir / "b", dir / "link");
  EXPECT_FALSE(fs::RenameFile(dir / "link", dir / "d"));
  EXPECT_FALSE(fs::RenameFile(dir / "none", dir / "e"));
}

TEST(Fs, DeleteAndRemoveDirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir / "full");
  WriteText(dir / "full/f", "x");
  EXPECT_FALSE(fs::RemoveDirectory(dir / "full"));
  EXPECT_TRUE(fs::DeleteFile(dir / "full/f"));
  EXPECT_FALSE(fs::DeleteFile(dir / "full/f"));
  EXPECT_TRUE(fs::RemoveDirectory(dir / "full"));
  EXPECT_FALSE(FileExists(dir.Path()));  // a folder is no file
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace qm
