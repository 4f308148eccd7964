// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer: a copy replaces its destination in one step and keeps
// the permission bits; a failed copy changes nothing; only this layer's own
// temporaries, and only those of a maker that is gone, are ever removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/fs/atomic_replace.h"
#include "platform/fs/fs.h"
#include "platform/fs/temporary.h"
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

// Beside the temporaries of this layer: a killed maker's (removed), a live
// maker's (kept while it holds it), and names of users and other programs
// that look alike (never touched).
TEST(Fs, OnlyTemporariesWhoseMakerIsGoneAreRemoved) {
  TempDir dir;
  const std::string folder = dir.Path();
  const std::string abandoned[] = {".qm-tmp.a.txt.Xy12ab", ".qm-tmp..000000", ".qm-tmp.song.OGG.AbCdEf"};
  const std::string others[] = {".a.txt.backup",  ".mimeapps.list.backup", ".a.txt.Xy12ab", ".qm-copy-Xy12ab",
                                ".qm-tmp.a.txt.Xy12a", ".qm-tmp.a.txt.Xy_2ab", "qm-tmp.a.txt.Xy12ab", "a.txt"};
  std::string liveName;
  int live = fs::CreateTemporaryBeside(dir / "b.txt", liveName);  // (looks through the folder, empty yet)
  ASSERT_GE(live, 0);
  EXPECT_TRUE(fs::IsTemporaryName(std::filesystem::path(liveName).filename().string())) << liveName;
  for (const auto& name : abandoned) WriteText(dir / name, "half");
  for (const auto& name : others) WriteText(dir / name, "mine");

  EXPECT_EQ(fs::RemoveAbandonedTemporaries(folder), 3);
  for (const auto& name : abandoned) EXPECT_FALSE(test::Exists(dir / name)) << name;
  for (const auto& name : others) EXPECT_EQ(ReadText(dir / name), "mine") << name;
  EXPECT_TRUE(test::Exists(liveName));
  ::close(live);  // its maker is gone now
  EXPECT_EQ(fs::RemoveAbandonedTemporaries(folder), 1);
  EXPECT_FALSE(test::Exists(liveName));

  // A folder is looked through once per process.
  EXPECT_EQ(fs::CleanFolderOnce(folder), 0);
  WriteText(dir / abandoned[0], "half");
  EXPECT_EQ(fs::CleanFolderOnce(folder), 0);
  EXPECT_TRUE(test::Exists(dir / abandoned[0]));
}

TEST(Fs, ATemporaryNameFitsBesideTheLongestName) {
  TempDir dir;
  std::string name;
  int fd = fs::CreateTemporaryBeside(dir / std::string(255, 'n'), name);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_LE(std::filesystem::path(name).filename().string().size(), 255u);
  ::close(fd);
}

// A replacement: the first one in a folder removes what a killed run of the
// same output left (whether /proc is there or not, the name decides), and
// the new file keeps the permission bits of the one it replaces.
TEST(Fs, AReplacementTakesThePlaceOfTheOldFileAndItsLeftOvers) {
  TempDir dir;
  WriteText(dir / ".qm-tmp.out.OGG.k1LLed", "a killed run's part");
  WriteText(dir / ".out.OGG.backup", "mine");
  mode_t mask = ::umask(0);
  ::umask(mask);
  for (mode_t mode : {0444, 0750, 0}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(dir / "out.OGG");
    if (mode) {
      WriteText(dir / "out.OGG", "old");
      ::chmod((dir / "out.OGG").c_str(), mode);
    }
    std::string temp;
    int fd = fs::CreateReplacement(dir / "out.OGG", temp);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(test::Exists(dir / ".qm-tmp.out.OGG.k1LLed"));
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ASSERT_TRUE(fs::CommitReplacement(fd, temp, dir / "out.OGG"));
    ::close(fd);
    EXPECT_EQ(ReadText(dir / "out.OGG"), "new");
    EXPECT_EQ(ModeOf(dir / "out.OGG"), mode ? mode : 0666 & ~mask);
  }
  EXPECT_EQ(ReadText(dir / ".out.OGG.backup"), "mine");
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

TEST(Fs, ReplacedContentsKeepTheModeAndLeaveNoTemporary) {
  TempDir dir;
  WriteText(dir / "list", "old");
  ::chmod((dir / "list").c_str(), 0600);
  WriteText(dir / ".list.backup", "mine");
  EXPECT_EQ(fs::ReplaceFileContents(dir / "list", "new"), "");
  EXPECT_EQ(ReadText(dir / "list"), "new");
  EXPECT_EQ(ModeOf(dir / "list"), 0600u);
  EXPECT_EQ(fs::RemoveStaleTemporaries(dir / "list"), 0);
  EXPECT_EQ(ReadText(dir / ".list.backup"), "mine");
  EXPECT_EQ(EntriesIn(dir.Path()), 2u);
}

}  // namespace
}  // namespace qm
