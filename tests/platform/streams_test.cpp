#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/streams/streams.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

TEST(FileStream, CreateEmptiesAnExistingFileAndReadsBack) {
  TempDir dir;
  test::WriteText(dir / "f", "old content");
  {
    TFileStream s(dir / "f", fmCreate);
    s.WriteBuffer("abc", 3);
    s.SetPosition(0);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3);
    EXPECT_STREQ(buf, "abc");
  }
  EXPECT_EQ(test::ReadText(dir / "f"), "abc");
}

TEST(FileStream, OpenErrorsNameTheFile) {
  TempDir dir;
  struct Case { std::string path; unsigned mode; const char* why; };
  const Case cases[] = {
      {dir / "missing", fmOpenRead, "no such file"},
      {dir.Path(), fmOpenRead, "a folder is not a file"},
      {dir / "no/such/folder", fmCreate, "parent folder missing"},
  };
  for (const auto& c : cases) {
    try {
      TFileStream s(c.path, c.mode);
      ADD_FAILURE() << c.why;
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.why;
    }
  }
}

TEST(FileStream, ExclusiveAccessRefusesASecondExclusiveOpen) {
  TempDir dir;
  test::WriteText(dir / "f", "x");
  TFileStream first(dir / "f", fmOpenReadWrite | fmShareExclusive);
  EXPECT_THROW(TFileStream(dir / "f", fmOpenReadWrite | fmShareExclusive), EFOpenError);
  TFileStream reader(dir / "f", fmOpenRead);  // a plain open is not refused
  EXPECT_EQ(reader.Size(), 1);
}

TEST(FileStream, ReadBufferPastTheEndRaises) {
  TempDir dir;
  test::WriteText(dir / "f", "ab");
  TFileStream s(dir / "f", fmOpenRead);
  char buf[4];
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

TEST(MemoryStream, WritesGrowSeeksClampAndAdoptTakesBytes) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  m.Seek(-2, TSeekOrigin::soEnd);
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 4), 2);
  EXPECT_STREQ(buf, "lo");
  m.SetPosition(10);
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.Size(), 11);
  m.Adopt({1, 2, 3});
  EXPECT_EQ(m.Size(), 3);
  EXPECT_EQ(m.Position(), 0);
}

TEST(PendingFileStream, TheNameKeepsItsOldFileUntilCommit) {
  TempDir dir;
  test::WriteText(dir / "f", "old");
  {
    TPendingFileStream s(dir / "f");
    s.WriteBuffer("new", 3);
    EXPECT_EQ(test::ReadText(dir / "f"), "old");
    EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"f"}) << "nothing else is visible while writing";
    s.Commit();
    EXPECT_EQ(test::ReadText(dir / "f"), "new");
    s.WriteBuffer("er", 2);  // still the same file
  }
  EXPECT_EQ(test::ReadText(dir / "f"), "newer");
  {
    TPendingFileStream dropped(dir / "f");
    dropped.WriteBuffer("lost", 4);
  }
  EXPECT_EQ(test::ReadText(dir / "f"), "newer");
  EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"f"});
}

TEST(PendingFileStream, ALinkAtTheNameIsReplacedAndItsTargetKept) {
  TempDir dir;
  test::WriteText(dir / "target", "kept");
  std::filesystem::create_symlink(dir / "target", dir / "f");
  TPendingFileStream s(dir / "f");
  s.WriteBuffer("new", 3);
  s.Commit();
  EXPECT_EQ(test::ReadText(dir / "target"), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "f"));
  EXPECT_EQ(test::ReadText(dir / "f"), "new");
}

TEST(PendingFileStream, NamesThatCannotTakeAFileRaiseBeforeAnyWrite) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  struct Case { std::string path; const char* why; };
  const Case cases[] = {
      {dir / "folder", "a folder is not replaced by a file"},
      {dir / "missing/f", "the folder does not exist"},
  };
  for (const Case& c : cases) {
    try {
      TPendingFileStream s(c.path);
      ADD_FAILURE() << c.why;
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.why;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(FileExists, OnlyForRegularFiles) {
  TempDir dir;
  test::WriteText(dir / "f", "");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace qm
