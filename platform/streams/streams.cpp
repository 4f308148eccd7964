// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/streams/streams.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/system_error_text.h"

namespace qm {

namespace {
// Every text here may reach a person through a converter: French, with the
// file named between guillemets as the programs' other lines do.
std::string Reason() { return SystemErrorText(errno); }
std::string Quoted(const std::string& name) { return "« " + name + " »"; }
// Reason() reads errno at the moment of the call, so these two must run right after the failed
// system call, before a close or another call can overwrite it.
std::string CannotCreate(const std::string& name) { return "Impossible de créer le fichier " + Quoted(name) + " : " + Reason(); }
std::string CannotOpen(const std::string& name) { return "Impossible d'ouvrir le fichier " + Quoted(name) + " : " + Reason(); }
constexpr const char* kReadError = "Erreur de lecture";
constexpr const char* kWriteError = "Erreur d'écriture";
}  // namespace

void TStream::ReadBuffer(void* buffer, int64_t count) {
  // A count of zero or less does nothing and never reaches Read. On a short read the bytes that
  // did arrive are already in the buffer when this throws.
  if (count > 0 && Read(buffer, count) != count) throw EReadError(kReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError(kWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 means the whole source, so a caller that computes a length must handle an empty
  // one itself. A negative count copies nothing and returns 0.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char buf[65536];
  int64_t done = 0;
  // Copies in blocks of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. If the source
  // ends early ReadBuffer throws, and the blocks already written stay in this stream.
  while (done < count) {
    int64_t n = std::min<int64_t>(sizeof buf, count - done);
    source.ReadBuffer(buf, n);
    WriteBuffer(buf, n);
    done += n;
  }
  return done;
}

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  int flags = O_CLOEXEC;
  // Masking with 0xFF00 lets fmCreate be combined with low flags: 0xFF10 still gives 0xFF00 and
  // counts as a create.
  if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    // Only the two low bits choose the access, so the share flag does not disturb it: 0x0012 & 0x3
    // is 2, read and write. The unused value 3 falls to read only.
    switch (mode & 0x3) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  bool creating = (flags & O_CREAT) != 0;
  fd_ = ::open(fileName.c_str(), flags, 0666);
  if (fd_ < 0) {
    std::string msg = creating ? CannotCreate(fileName) : CannotOpen(fileName);
    if (creating) throw EFCreateError(msg);
    throw EFOpenError(msg);
  }
  struct stat st {};
  // Opening a folder read-only succeeds on Linux, so it has to be refused here. The destructor
  // does not run when a constructor throws, hence the explicit close.
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Impossible d'ouvrir " + Quoted(fileName) + " : c'est un dossier");
  }
  if ((mode & fmShareExclusive) && mode != fmCreate) {
    // LOCK_NB makes a file locked elsewhere fail at once instead of waiting. The lock belongs to
    // the open descriptor and goes when that is closed.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      // The message is built before the close, which could change errno.
      std::string msg = CannotOpen(fileName);
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError(msg);
    }
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

void TFileStream::CloseHandle() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 keeps the destructor from closing the number again, when it might already belong to
  // another file. Parked() also relies on it.
  fd_ = -1;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  char* p = static_cast<char*>(buffer);
  int64_t done = 0;
  // One read may return less than asked, so the loop goes on until the count is met or the file
  // ends. With 60 bytes left, a request for 100 returns 60; a signal that interrupts the call only
  // causes a retry.
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EReadError(std::string(kReadError) + " : " + Reason());
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(std::string(kWriteError) + " : " + Reason());
    }
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) throw EStreamError("Erreur de positionnement : " + Reason());
  return r;
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw EStreamError("Erreur de taille : " + Reason());
  return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0) throw EWriteError(std::string(kWriteError) + " : " + Reason());
  // ftruncate leaves the offset alone. Without this, cutting a file to 40 bytes while at position
  // 100 would make the next write leave a gap of zeros from 40 to 100.
  if (Position() > size) SetPosition(size);
}

TPendingFileStream::TPendingFileStream(const std::string& fileName) : TFileStream(fileName) {
  // The base starts with no descriptor, so a failure here leaves nothing for its destructor to
  // close. tempName_ stays empty when the file has no name, which Park later tests.
  int fd = fs::CreateReplacement(fileName, tempName_);
  if (fd < 0) throw EFCreateError(CannotCreate(fileName));
  AdoptHandle(fd);
}

TPendingFileStream::~TPendingFileStream() {
  // This body runs before holding_ is released and before the base closes the descriptor, so a
  // parked file is discarded while its holding folder is still held.
  if (!committed_) fs::DiscardReplacement(tempName_);
}

void TPendingFileStream::Commit() {
  if (committed_) return;
  // A parked file can be committed without Reopen: Handle() is then -1 and tempName_ tells where
  // it waits. On failure committed_ stays false, so the destructor still discards the file.
  if (!fs::CommitReplacement(Handle(), tempName_, FileName()))
    throw EWriteError(CannotCreate(FileName()));
  committed_ = true;
}

void TPendingFileStream::Park() {
  if (committed_ || Parked()) return;
  auto fail = [&](int error) {
    throw EWriteError("Cannot create file \"" + FileName() + "\". " + std::strerror(error));
  };
  std::shared_ptr<fs::THoldingFolder> holding = fs::HoldingFolderIn(fs::FolderOf(FileName()));
  if (!holding) fail(errno);
  const std::string parked = holding->NewName();
  if (tempName_.empty()) {
    // An unnamed file is given its name through the descriptor that holds it.
    const std::string self = "/proc/self/fd/" + std::to_string(Handle());
    // AT_SYMLINK_FOLLOW links the open file behind the /proc entry instead of the entry itself.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, parked.c_str(), AT_SYMLINK_FOLLOW) != 0) fail(errno);
  } else if (::rename(tempName_.c_str(), parked.c_str()) != 0) {
    fail(errno);
  }
  // The members change only once the file has its new name, so a failure above leaves the stream
  // as it was, descriptor included. A stream parked again after Reopen has a name already and
  // takes the rename branch.
  tempName_ = parked;
  holding_ = std::move(holding);
  CloseHandle();
}

void TPendingFileStream::Reopen() {
  if (!Parked()) return;
  // O_NOFOLLOW refuses a symbolic link found at the parked name. The new descriptor starts at
  // offset 0, wherever the stream stood before Park.
  const int fd = ::open(tempName_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + FileName() + "\". " + Reason());
  AdoptHandle(fd);
}

int64_t TPendingFileStream::Size() {
  // Without a descriptor the size is asked by path: the final name once committed, the parked name
  // before that.
  if (Handle() >= 0) return TFileStream::Size();
  struct stat st {};
  if (::stat((committed_ ? FileName() : tempName_).c_str(), &st) != 0)
    throw EStreamError("Stream size error: " + Reason());
  return st.st_size;
}

std::unique_ptr<TStream> OpenOutputStream(const std::string& fileName) {
  // This always throws; the return type only lets the callers write it as a return statement.
  auto refuse = [&](const std::string& reason) -> std::unique_ptr<TStream> {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
  };
  int descriptor = -1;
  switch (fs::OutputPlaceOf(fileName, &descriptor)) {
    case fs::TOutputPlace::NewFile:
      return std::make_unique<TPendingFileStream>(fileName);
    case fs::TOutputPlace::Folder:
      return refuse("Is a directory");
    case fs::TOutputPlace::BlockDevice:
      return refuse("Is a block device");
    // The copy gets the lowest free number from 3 up, so it cannot land on standard input, output
    // or error if one of those is closed.
    case fs::TOutputPlace::Descriptor: {
      // A copy, so that closing the stream leaves the process's own descriptor open.
      const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
      if (fd < 0) return refuse(Reason());
      return std::make_unique<TForwardStream>(fd, fileName, true);
    }
    case fs::TOutputPlace::Device:
      break;
  }
  struct stat st {};
  // A socket cannot be opened with open(), so it is connected to instead. lstat looks at the name
  // itself and does not follow a link.
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, which the memcpy below copies too, so a length
    // equal to the size of sun_path is already too long.
    if (fileName.size() >= sizeof address.sun_path) return refuse(std::strerror(ENAMETOOLONG));
    std::memcpy(address.sun_path, fileName.c_str(), fileName.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return refuse(Reason());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const std::string reason = Reason();
      ::close(fd);
      return refuse(reason);
    }
    return std::make_unique<TForwardStream>(fd, fileName, true);
  }
  // No O_CREAT and no O_TRUNC: a node that went meanwhile is not made a
  // file, and a device is not emptied.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse(Reason());
  // The check is made on the opened descriptor, because the node may have been replaced since the
  // name was classified. Anything but a character device or FIFO is refused.
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return refuse(std::strerror(EEXIST));
  }
  return std::make_unique<TForwardStream>(fd, fileName, true);
}

TForwardStream::~TForwardStream() {
  if (owned_) ::close(fd_);
}

int64_t TForwardStream::Read(void*, int64_t) {
  throw EReadError(std::string(kReadError) + " : " + name_ + " est en écriture seule");
}

namespace {
// Holds SIGPIPE back in the calling thread for one write: a reader that has
// gone then shows as EPIPE, and the signal it raised is taken back so that
// it never reaches the process later.
class TPipeSignalHold {
 public:
  TPipeSignalHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    sigset_t pending;
    sigpending(&pending);
    // Read after the signal is blocked. Pending SIGPIPEs do not add up, so if one was already
    // waiting, taking one back would remove that earlier one.
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~TPipeSignalHold() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TPipeSignalHold(const TPipeSignalHold&) = delete;
  TPipeSignalHold& operator=(const TPipeSignalHold&) = delete;

  // After EPIPE: drops the SIGPIPE this write raised, not one that was there before.
  void TakeBackSignal() {
    if (pendingBefore_) return;
    const timespec now{0, 0};
    // The zero timeout makes this a poll: it takes a waiting signal or returns at once. It must
    // happen before the destructor restores the mask, which would deliver the signal.
    while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_{};
  sigset_t saved_{};
  bool pendingBefore_ = false;
};
}  // namespace

int64_t TForwardStream::Write(const void* buffer, int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  TPipeSignalHold hold;
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      if (error == EPIPE) hold.TakeBackSignal();
      // TakeBackSignal may change errno, and Reason() has to report the error of the write.
      errno = error;
      throw EWriteError(std::string(kWriteError) + " : " + Reason());
    }
    done += n;
  }
  written_ += done;
  return done;
}

int64_t TForwardStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The end and the current position are the same here. After 120 bytes, Seek(0, soEnd) returns
  // 120 and Seek(100, soBeginning) raises; Position() works because it asks for no move.
  const int64_t target = origin == TSeekOrigin::soBeginning ? offset : written_ + offset;
  if (target != written_) throw EStreamError("Erreur de positionnement : " + name_ + " se lit dans l'ordre seulement");
  return written_;
}

void TForwardStream::SetSize(int64_t size) {
  if (size != written_) throw EWriteError(std::string(kWriteError) + " : " + name_ + " ne peut changer de taille");
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie past the end, which makes the difference negative. With 10 bytes,
  // position 8 and count 5 give 2, and position 15 gives 0. The inner max keeps the upper bound
  // from falling below 0, as clamp requires.
  int64_t n = std::clamp<int64_t>(Size() - pos_, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Writing past the end fills the gap with zeros: 4 bytes, position 10 and count 3 give 13 bytes,
  // with 4 to 9 zero.
  if (pos_ + count > Size()) data_.resize(static_cast<size_t>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : Size();
  // A target before the start becomes 0 instead of raising as a file stream does. There is no
  // upper limit; the data grows only on a later write.
  pos_ = std::max<int64_t>(0, base + offset);
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  pos_ = std::min(pos_, Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(f.Size()));
  // The bytes are read into a separate vector, so a failed open or read leaves this stream's
  // contents and position untouched.
  f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Adopt(std::move(bytes));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  // Writes all the data whatever the current position, and does not move it.
  f.WriteBuffer(data_.data(), Size());
}

}  // namespace qm
