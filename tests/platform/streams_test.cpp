// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>

#include "platform/streams/streams.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

// Checks the stream classes against real files, pipes, sockets and device nodes. The plain file
// and memory streams come first, then TPendingFileStream, which writes out of sight until Commit
// puts the result at its name, then TForwardStream, which only moves ahead on a descriptor it is
// given. The OpenOutputStream tests show how the kind of node at a name selects between replacing
// it and writing through it. Many tests close a stream by ending an inner scope before they look
// at the outcome.
TEST(FileStream, CreateEmptiesAnExistingFileAndReadsBack) {
  TempDir dir;
  test::WriteText(dir / "f", "old content");
  {
    TFileStream s(dir / "f", fmCreate);
    s.WriteBuffer("abc", 3);
    s.SetPosition(0);
    char buf[8] = {};
    // Read may return less than asked: 8 wanted, 3 there. Had the old text survived, this would
    // give 8 bytes, "abc cont". The zeroed buffer ends the string for the next check.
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
      // Reached only when the constructor did not throw. Failures to open and to create are both
      // caught through EStreamError.
      ADD_FAILURE() << c.why;
    } catch (const EStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.why;
    }
  }
}

TEST(FileStream, ExclusiveAccessRefusesASecondExclusiveOpen) {
  TempDir dir;
  test::WriteText(dir / "f", "x");
  // Has to stay open during the next line, as the refusal depends on this stream still holding the
  // file.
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
  // Unlike Read, ReadBuffer takes the whole count or raises: the file has 2 bytes and 3 are asked
  // for.
  EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

TEST(MemoryStream, WritesGrowSeeksClampAndAdoptTakesBytes) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  // Two back from the end of 5 bytes is position 3, so the read below gets "lo" and stops at the
  // end.
  m.Seek(-2, TSeekOrigin::soEnd);
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 4), 2);
  EXPECT_STREQ(buf, "lo");
  // A position past the end is kept: the size is 5, the next byte lands at offset 10, and the size
  // becomes 11.
  m.SetPosition(10);
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.Size(), 11);
  // Replaces the whole content and rewinds, so neither the old 11 bytes nor the old position
  // remain.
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
    // Commit does not end the stream. These bytes go on after "new" in the file now at the name
    // and need no second Commit.
    s.WriteBuffer("er", 2);  // still the same file
  }
  EXPECT_EQ(test::ReadText(dir / "f"), "newer");
  {
    // Goes out of scope without a Commit, so its bytes vanish and the name keeps "newer", with no
    // stray file in the folder.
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
  // The commit puts the new file in place of the link itself. Writing through the link would have
  // changed "target" instead.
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
      // The constructor itself must raise, so a caller learns of an unusable name before producing
      // any data.
      TPendingFileStream s(c.path);
      ADD_FAILURE() << c.why;
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << c.why;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// Standard output may be a pipe: the stream counts what it wrote, lets a
// writer "seek" only to where it is, and never reads.
TEST(ForwardStream, WritesForwardAndRefusesToGoBack) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  {
    TForwardStream s(ends[1], "standard output");
    EXPECT_FALSE(s.CanSeek());
    s.WriteBuffer("abc", 3);
    s.Seek(0, TSeekOrigin::soEnd);  // where a writer that appends goes: here
    s.WriteBuffer("de", 2);
    // A pipe has no position to ask for, so this is the stream's own count: 3 + 2 = 5. Size gives
    // the same figure.
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    EXPECT_THROW(s.SetPosition(0), EStreamError);
    EXPECT_THROW(s.SetSize(2), EWriteError);
    char c;
    EXPECT_THROW(s.Read(&c, 1), EReadError);
  }
  char got[8] = {};
  // The five bytes wait in the pipe's buffer, so one thread can write first and read later. The
  // read asks for 8 and returns with the 5 that are there.
  EXPECT_EQ(read(ends[0], got, sizeof got), 5);
  EXPECT_STREQ(got, "abcde");
  EXPECT_NE(fcntl(ends[1], F_GETFD), -1) << "the stream does not own the descriptor";
  close(ends[0]);
  close(ends[1]);
}

// A reader that has gone is a write error, as a full disk is; the default
// SIGPIPE action would otherwise end the whole process here.
TEST(ForwardStream, AGoneReaderOrAFullDiskIsAWriteError) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // With no reader left, a write to ends[1] fails with EPIPE and raises SIGPIPE.
  close(ends[0]);
  // Every write to /dev/full fails with ENOSPC. Where the device cannot be opened, the descriptor
  // is -1 and the loop skips that case.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  struct Case { int fd; const char* reason; };
  // These are parts of the messages the stream raises, so a change of wording there has to be made
  // here too.
  const Case cases[] = {{ends[1], "le lecteur du tube est parti"}, {full, "plus de place sur le disque"}};
  for (const Case& c : cases) {
    if (c.fd < 0) continue;
    TForwardStream s(c.fd, "standard output");
    try {
      s.WriteBuffer("x", 1);
      ADD_FAILURE() << c.reason;
    } catch (const EWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  sigset_t pending;
  // A SIGPIPE that was merely blocked during the write would still be pending and would strike
  // once unblocked.
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no signal left waiting";
  close(ends[1]);
  if (full >= 0) close(full);
}

// What a name that is a device, a pipe, a socket or a descriptor of ours
// gets: the bytes, in order, and the node stays what it was. Replacing
// such a node (root may rename over /dev/null) breaks every other user.
TEST(OutputStream, DevicesPipesSocketsAndDescriptorsAreWrittenThroughAndStay) {
  TempDir dir;
  const bool root = geteuid() == 0;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  if (root) {
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "sock").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Once the socket listens, a connect can complete before accept is called, so the writer and the
  // reader thread may start in either order.
  ASSERT_EQ(listen(listener, 1), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);

  struct Case {
    std::string name;
    std::function<int()> reader;  // the descriptor the bytes come out of; -1: none to read
    const char* why;
  } cases[] = {
      {dir / "fifo", [&] { return open((dir / "fifo").c_str(), O_RDONLY | O_CLOEXEC); }, "a FIFO's reader gets the stream"},
      {dir / "sock", [&] { return accept(listener, nullptr, nullptr); }, "a socket is connected to"},
      {"/dev/fd/" + std::to_string(ends[1]), [&] { return dup(ends[0]); }, "our own descriptor, by its name"},
      {dir / "null", [] { return -1; }, "a character device is written, not replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.name == dir / "null" && !root) {
      std::printf("skipped: mknod needs root\n");
      continue;
    }
    // lstat looks at the node itself and does not follow links, so a node swapped for another
    // shows up in the comparison below.
    struct stat before {};
    lstat(c.name.c_str(), &before);
    // The reader needs its own thread: opening a FIFO normally blocks until the other end is
    // opened too, so doing both in turn on one thread would hang. The lambda holds c by reference,
    // which is fine because got is waited for, by get or by its destructor, before the iteration
    // ends.
    std::future<std::string> got = std::async(std::launch::async, [&] {
      const int fd = c.reader();
      std::string text;
      char buffer[64];
      // Reads until end of file, which comes only when every write end is closed. A reader that
      // returned -1 skips the loop and yields an empty text.
      for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
      if (fd >= 0) close(fd);
      return text;
    });
    {
      // The inner scope destroys the stream, and with it the connection to the FIFO or socket, so
      // that the reader can reach end of file.
      std::unique_ptr<TStream> s = OpenOutputStream(c.name);
      EXPECT_EQ(dynamic_cast<TPendingFileStream*>(s.get()), nullptr);
      EXPECT_FALSE(s->CanSeek());
      s->WriteBuffer("abc", 3);
    }
    if (c.name.rfind("/dev/fd/", 0) == 0) {
      EXPECT_NE(fcntl(ends[1], F_GETFD), -1) << "the process keeps its own descriptor";
      // The test's own write end keeps the pipe open after the stream is gone. Without this close,
      // got.get() below would wait forever. It also explains why only ends[0] is closed at the
      // end.
      close(ends[1]);
    }
    if (c.name != dir / "null") {
      EXPECT_EQ(got.get(), "abc");
    }
    struct stat after {};
    // The /dev/fd name disappears with the descriptor closed above, so there is no node left to
    // compare.
    if (c.name.rfind("/dev/fd/", 0) != 0) {
      ASSERT_EQ(lstat(c.name.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
  }
  // The exact list also shows that no temporary file was left beside the nodes.
  EXPECT_EQ(test::FolderNames(dir.Path()), (root ? std::vector<std::string>{"fifo", "null", "sock"}
                                                 : std::vector<std::string>{"fifo", "sock"}));
  close(listener);
  close(ends[0]);
}

TEST(OutputStream, ADiskOrAFolderIsRefusedAndALinkToAPipeIsReplacedAsAName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  std::vector<std::string> refused{dir / "folder"};
  // Making a block device needs root and can fail even then, so the disk joins the list only if it
  // was really created. A size of 2 below means just that.
  if (geteuid() == 0 && mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) refused.push_back(dir / "disk");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_THROW(OpenOutputStream(name), EFCreateError);
  }
  if (refused.size() == 2) {
    EXPECT_TRUE(std::filesystem::is_block_file(dir / "disk"));
  }

  std::unique_ptr<TStream> s = OpenOutputStream(dir / "link");
  auto* pending = dynamic_cast<TPendingFileStream*>(s.get());
  // Stops the test here if another kind of stream came back, as pending is used below.
  ASSERT_NE(pending, nullptr) << "a link planted at the name is replaced, never followed";
  s->WriteBuffer("new", 3);
  pending->Commit();
  EXPECT_EQ(test::ReadText(dir / "link"), "new");
  // The FIFO the link pointed to is untouched; only the link gave way to a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));
}

// A pipe made at the name while the new file was written is not replaced
// by the commit either.
TEST(OutputStream, APipeThatAppearedBeforeTheCommitIsKept) {
  TempDir dir;
  TPendingFileStream s(dir / "f");
  s.WriteBuffer("new", 3);
  // mkfifo fails if the name is taken, so its success also shows that the uncommitted file is not
  // yet at the name. The constructor saw no pipe, which leaves Commit to detect it.
  ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0);
  EXPECT_THROW(s.Commit(), EWriteError);
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "f"));
}

TEST(FileExists, OnlyForRegularFiles) {
  TempDir dir;
  // An empty file still counts as existing; the content plays no part.
  test::WriteText(dir / "f", "");
  EXPECT_TRUE(FileExists(dir / "f"));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_FALSE(FileExists(dir / "missing"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace qm
