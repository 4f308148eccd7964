// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File and memory streams.
//
// A stream is a byte sequence with a position. Read and Write move at most
// the given count and return what they moved; ReadBuffer and WriteBuffer
// move exactly the count or raise EReadError / EWriteError. Whoever creates
// a stream frees it, and freeing a file stream closes its file.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/exception.h"
#include "platform/fs/fs.h"
#include "platform/fs/temporary.h"

namespace qm {

class EStreamError : public Exception { using Exception::Exception; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t size) = 0;
  // False for a stream that only goes forward: a writer that patches what it
  // wrote earlier (sizes in a header) must leave it as first written.
  virtual bool CanSeek() const { return true; }

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from `source` at its position (all of it from the
  // start when count is 0); returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// Open modes, combined with |.
enum : unsigned {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,  // an exclusive advisory lock (flock) for the stream's life
  fmCreate = 0xFF00,          // create or empty the file, then read and write
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError (or EFCreateError for fmCreate) naming the file and
  // the system's reason when the file cannot be opened.
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }

 protected:
  // A stream on no file yet; AdoptHandle gives it one.
  explicit TFileStream(const std::string& fileName) : fileName_(fileName) {}
  // Takes over an open descriptor; the stream closes it.
  void AdoptHandle(int fd) { fd_ = fd; }
  // Closes the descriptor now; the stream has none until AdoptHandle.
  void CloseHandle();

 private:
  std::string fileName_;
  int fd_ = -1;
};

// A new file that takes its name only when it is complete. It is written in
// the name's folder without being reachable under the name (unnamed where
// the file system allows, else under a hidden name); Commit() then puts it
// in place in one step. Until then whatever has the name stays as it was;
// a stream freed uncommitted, or a process killed, leaves nothing behind
// (a hidden name may remain after a kill where no unnamed file is possible).
// A link at the name is replaced by the file, never written through.
class TPendingFileStream : public TFileStream {
 public:
  // Raises EFCreateError naming the file and the system's reason when the
  // folder cannot take a new file or the name is a folder.
  explicit TPendingFileStream(const std::string& fileName);
  ~TPendingFileStream() override;

  // Gives the file its name. Raises EWriteError naming the file when it
  // cannot; the stream then stays uncommitted. Writing may go on afterwards
  // (it lands in the named file).
  void Commit();
  bool Committed() const { return committed_; }

  // Sets the finished file aside until Reopen or Commit, holding no open
  // descriptor meanwhile (an album of a thousand files waits under the
  // limit of open files): it gets a name in the holding folder of its
  // folder (fs::HoldingFolderIn). Raises EWriteError naming the file when
  // it cannot; the stream is then as it was. Size() still answers.
  void Park();
  // Opens a parked file again for reading and writing, at its start.
  // Raises EFOpenError naming the file.
  void Reopen();
  bool Parked() const { return holding_ != nullptr && Handle() < 0; }
  int64_t Size() override;

 private:
  std::string tempName_;  // the hidden name, when the file has one
  bool committed_ = false;
  std::shared_ptr<fs::THoldingFolder> holding_;  // where a parked file waits
};

// A descriptor written forward only (standard output, a device, a pipe): a pipe or terminal cannot seek, and a file the shell opened may be
// appending or shared, so its offsets are not ours to move. Position and
// Size count the bytes written; a seek that lands where the stream already
// is succeeds, any other raises, and so does reading. A reader that has
// gone (a closed pipe) makes the write fail with EPIPE; it never ends the
// process by signal.
class TForwardStream : public TStream {
 public:
  // `name` is what errors call the destination ("standard output").
  // `owned`: the stream closes `fd` when it goes.
  TForwardStream(int fd, std::string name, bool owned = false) : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~TForwardStream() override;
  TForwardStream(const TForwardStream&) = delete;
  TForwardStream& operator=(const TForwardStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return written_; }
  void SetSize(int64_t size) override;
  bool CanSeek() const override { return false; }

 private:
  int fd_;
  std::string name_;
  bool owned_ = false;
  int64_t written_ = 0;
};

// The stream a new output named `fileName` is written to, as the name asks
// (fs::OutputPlaceOf): a TPendingFileStream for a new or regular file, or a
// link (replaced as a name, its target untouched); a TForwardStream for the
// places that are written through and never replaced: a copy of this
// process's descriptor for /dev/stdout, /dev/stderr, /dev/fd/N, a character
// device or FIFO opened for writing (a FIFO waits for its reader), a socket
// connected to. Raises EFCreateError naming the file and the reason for a
// block device, a folder, or a place that cannot be opened.
std::unique_ptr<TStream> OpenOutputStream(const std::string& fileName);

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }
  void SetSize(int64_t size) override;

  void Clear() { data_.clear(); pos_ = 0; }
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);
  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  // Takes the bytes over without copying them; the position goes to 0.
  void Adopt(std::vector<uint8_t>&& bytes) { data_ = std::move(bytes); pos_ = 0; }
  // Hands the bytes over without copying them; the stream is left empty.
  std::vector<uint8_t> Release() {
    std::vector<uint8_t> bytes;
    bytes.swap(data_);
    pos_ = 0;
    return bytes;
  }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

}  // namespace qm
