// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/mirror_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/atomic_replace.h"
#include "platform/fs/fs.h"
#include "platform/fs/temporary.h"

namespace qm::library {

namespace {

// Takes one destination folder under lock, then puts finished outputs there together with a record
// of them. Open makes the folders, gets the locks and opens the record for appending; after
// Attach, Copy and Record add each unit to that file at once and to the attached state in memory.
// Delete changes only the files on disk and that state, so its effect reaches the record when
// Finish writes the whole state out. Most failures come back as text built from errno.
std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// The returned descriptor is the lock: it holds until closed, and O_CLOEXEC keeps a program
// started meanwhile from inheriting it and holding on.
int OpenLock(const std::string& path, int how) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, how | LOCK_NB) != 0) {
    // close may change errno, and Open tells a busy lock from a real error by it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// write may take fewer bytes than offered, so the rest is offered again until none is left. False
// leaves errno for the caller's message.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// recordFile_ is built from stateFolder_, so the header must keep declaring stateFolder_ first.
// Share 2 of 4 records in "etat.2-4", a whole run in "etat".
TMirrorWriter::TMirrorWriter(const std::string& folder, const std::optional<TShard>& shard)
    : folder_(folder), shard_(shard), stateFolder_(folder + "/" + kStateFolder),
      recordFile_(stateFolder_ + (shard ? "/etat." + shard->Name() : "/etat")) {}

std::unique_ptr<TMirrorWriter> TMirrorWriter::Open(const std::string& folder, const std::optional<TShard>& shard,
                                                   std::string& refusal, bool& busy) {
  busy = false;
  // As rsync makes its destination: the last level only.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    refusal = Reason(folder, errno);
    return nullptr;
  }
  // From here on an early return destroys the writer, whose destructor closes whatever was opened,
  // so a share refused its own lock also gives up the shared one.
  std::unique_ptr<TMirrorWriter> w(new TMirrorWriter(folder, shard));
  if (::mkdir(w->stateFolder_.c_str(), 0777) != 0 && errno != EEXIST) {
    refusal = Reason(w->stateFolder_, errno);
    return nullptr;
  }
  const std::string lock = w->stateFolder_ + "/verrou";
  w->lockFd_ = OpenLock(lock, shard ? LOCK_SH : LOCK_EX);
  if (w->lockFd_ >= 0 && shard) w->shareLockFd_ = OpenLock(lock + "." + shard->Name(), LOCK_EX);
  if (w->lockFd_ < 0 || (shard && w->shareLockFd_ < 0)) {
    busy = errno == EWOULDBLOCK;
    refusal = busy ? std::string() : Reason(lock, errno);
    return nullptr;
  }
  // A killed run's half-written record goes; its appended lines stay.
  fs::RemoveAbandonedTemporaries(w->stateFolder_);
  // O_APPEND sends each write to the end of the file whatever the offset; read access is for the
  // pread below.
  w->appendFd_ = ::open(w->recordFile_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (w->appendFd_ < 0) {
    refusal = Reason(w->recordFile_, errno);
    return nullptr;
  }
  // A line a killed run left without its end would join the next one.
  if (const off_t end = ::lseek(w->appendFd_, 0, SEEK_END); end > 0) {
    char last = '\n';
    if (::pread(w->appendFd_, &last, 1, end - 1) == 1 && last != '\n') w->Append("\n");
  }
  return w;
}

TMirrorWriter::~TMirrorWriter() {
  // The record is closed before the locks are let go.
  for (int fd : {appendFd_, shareLockFd_, lockFd_})
    if (fd >= 0) ::close(fd);
}

std::string TMirrorWriter::RelOf(const std::string& path) const {
  const std::string& d = folder_;
  // The '/' test keeps a sibling out: with folder "/m/lib", "/m/lib/A/x" gives "A/x", but
  // "/m/library/x" comes back whole.
  if (path.size() > d.size() && path.compare(0, d.size(), d) == 0 && path[d.size()] == '/')
    return path.substr(d.size() + 1);
  return path;
}

void TMirrorWriter::Append(const std::string& text) {
  // A failed append only costs a conversion again next time.
  (void)WriteAll(appendFd_, text.data(), text.size());
}

std::string TMirrorWriter::MakeFolder(const std::string& folder) {
  const std::string rel = RelOf(folder);
  // An unchanged path is the destination itself or lies outside it, so there are no levels to
  // remember.
  if (rel == folder) return fs::IsFolder(folder) ? std::string() : fs::MakeFolders(folder);
  // Level by level from the destination, so each level this call makes is
  // known; a level another run removes meanwhile is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool vanished = false;
    for (size_t end = 0; end != std::string::npos && !vanished;) {
      // For "A/B" this makes "A", then finds no further slash and makes "A/B", where npos both
      // takes the whole of rel and ends the loop.
      end = rel.find('/', end + 1);
      const std::string level = rel.substr(0, end);
      if (::mkdir((folder_ + "/" + level).c_str(), 0777) == 0) {
        destination_->State.PutFolder(level);
        Append(TMirrorState::FolderText(level));
      } else if (errno == ENOENT) {
        vanished = true;
      } else if (errno != EEXIST) {
        return Reason(folder_ + "/" + level, errno);
      }
    }
    if (!vanished) return {};
  }
  return Reason(folder, ENOENT);
}

std::string TMirrorWriter::Copy(const TLibraryUnit& unit) {
  const std::string& to = unit.Outputs.at(0);
  if (std::string why = MakeFolder(fs::FolderOf(to)); !why.empty()) return why;
  const int in = ::open(unit.Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Reason(unit.Source, errno);
  // Taken before the first read, so the access time given to the copy is the one from before this
  // copy.
  struct stat st{};
  ::fstat(in, &st);
  std::string temp;
  const int out = fs::CreateReplacement(to, temp);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return Reason(to, e);
  }
  std::string failure;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 bytes is the end of the source: it leaves the loop with failure still empty.
    if (n < 0) failure = Reason(unit.Source, errno);
    else if (n > 0 && !WriteAll(out, buffer, static_cast<size_t>(n))) failure = Reason(to, errno);
    if (n <= 0 || !failure.empty()) break;
  }
  ::close(in);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would move the time again, and before the commit, so the
  // output appears with its final time.
  if (failure.empty() && ::futimens(out, times) != 0) failure = Reason(to, errno);
  if (failure.empty() && !fs::CommitReplacement(out, temp, to)) failure = Reason(to, errno);
  if (!failure.empty()) fs::DiscardReplacement(temp);
  ::close(out);
  if (!failure.empty()) return failure;
  // Must follow the commit: Record takes the stamp of the file now standing at the output path.
  return Record(unit, kCopyDigest, {to});
}

std::string TMirrorWriter::Record(const TLibraryUnit& unit, const std::string& digest,
                                  const std::vector<std::string>& outputs) {
  TUnitRecord r{unit.Key, unit.Kind, digest, unit.Inputs, {}};
  for (const std::string& path : outputs) {
    const std::optional<TFileStamp> stamp = StampOf(path);
    // Returns before anything is appended or put, so a unit missing one output is not recorded at
    // all.
    if (!stamp) return Reason(path, ENOENT);
    r.Outputs.push_back({RelOf(path), *stamp});
  }
  Append(TMirrorState::UnitText(r));
  // The move empties r, so its text has to be appended first.
  destination_->State.Put(std::move(r));
  return {};
}

bool TMirrorWriter::Delete(const TLibraryDeletion& deletion, std::string& reason) {
  const std::optional<TFileStamp> now = StampOf(deletion.Path);
  // A file already gone or with another stamp than the planned one is left alone, with reason
  // untouched.
  if (!now || !SameOutput(deletion.Stamp, *now)) return false;
  if (!fs::DeleteFile(deletion.Path)) {
    reason = Reason(deletion.Path, errno);
    return false;
  }
  destination_->State.ForgetOrphan(deletion.Rel);
  // The key is copied out and used after the loop, so that the units are not changed while they
  // are being walked.
  std::string owner;
  for (const auto& [key, unit] : destination_->State.Units())
    for (const TRecordOutput& o : unit.Outputs)
      if (o.Rel == deletion.Rel) owner = key;
  // A unit whose one output goes is gone; one of several keeps the others
  // recorded, and they go too as its other deletions come.
  if (!owner.empty()) destination_->State.DropOutput(owner, deletion.Rel);
  // The folders this program made and this leaves empty go, from the deepest.
  for (std::string rel = deletion.Rel;;) {
    // "A/B/x" tries "A/B", then "A", and stops when no slash is left, so the destination itself is
    // never removed.
    const size_t slash = rel.rfind('/');
    if (slash == std::string::npos) break;
    rel.resize(slash);
    // The first level not made by this program, or not removable because something is still in it,
    // also ends the climb.
    if (!destination_->State.MadeFolder(rel) || !fs::RemoveDirectory(folder_ + "/" + rel)) break;
    destination_->State.ForgetFolder(rel);
  }
  return true;
}

void TMirrorWriter::CleanFolder(const std::string& folder) { fs::CleanFolderOnce(folder); }

std::string TMirrorWriter::Finish() {
  // A share writes only the albums it holds, leaving the others to their own shares' records.
  const std::string text =
      shard_ ? destination_->State.Text([&](const std::string& album) { return shard_->Holds(album); })
             : destination_->State.Text();
  // The full record must be in place before the shares' files go; on failure they stay.
  if (std::string why = fs::ReplaceFileContents(recordFile_, text); !why.empty()) return why;
  if (!shard_) {
    // The shares' records are folded into this one now.
    if (DIR* d = ::opendir(stateFolder_.c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, "etat.", 5) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
      ::closedir(d);
    }
  }
  return {};
}

}  // namespace qm::library
