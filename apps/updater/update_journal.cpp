// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/updater/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/record_fields.h"
#include "platform/fs/atomic_replace.h"
#include "platform/fs/fs.h"

namespace qm {

namespace {

constexpr std::string_view kMagic = "quillmoor-update-journal 2";

// "WORD a\tb": the two values after `word`, when the line is one.
std::optional<std::pair<std::string, std::string>> PairAfter(std::string_view line, std::string_view word) {
  // The word passed in carries its trailing space, so the first value starts right after it.
  if (!line.starts_with(word)) return std::nullopt;
  line.remove_prefix(word.size());
  size_t tab = line.find('\t');
  // Exactly one tab is required: a line with none or with two is not taken as a record.
  if (tab == std::string_view::npos || line.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{UnescapeField(line.substr(0, tab)), UnescapeField(line.substr(tab + 1))};
}

}  // namespace

TUpdateJournal::~TUpdateJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void TUpdateJournal::Open(const std::string& manifestPath, const std::string& name, const std::string& version) {
  path_ = PathFor(manifestPath);
  // Name and version are both part of the header, so a journal left by another version of the same
  // program does not match.
  header_ = std::string(kMagic) + " " + EscapeField(name) + "\t" + EscapeField(version);
  Read();
}

void TUpdateJournal::OpenFile(const std::string& journalPath) {
  path_ = journalPath;
  header_.clear();  // any update's
  Read();
}

// Rebuilds the state from the file. Only lines ended by a newline count, and keep_ stops after the
// last of them: a 40-byte header line, "done" with its newline and a torn "beg" give 45. On a
// header that does not match, it returns with keep_ at 0 and no records.
void TUpdateJournal::Read() {
  earlier_.clear();
  done_.reset();
  matches_ = false;
  keep_ = 0;
  std::optional<std::string> content;
  fs::ReadFileContents(path_, content);
  found_ = content.has_value();
  if (!found_) return;
  size_t at = 0;
  for (size_t nl; (nl = content->find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string_view line(content->data() + at, nl - at);
    if (at == 0) {
      matches_ = header_.empty() ? line.starts_with(std::string(kMagic) + " ") : line == header_;
      if (!matches_) return;
    } else if (auto begun = PairAfter(line, "begin ")) {
      // A move counts as begun until a "failed" line takes it back: begin, failed, begin leaves 1.
      // "moved" and "folder" lines change no count but still advance keep_.
      ++earlier_[*begun];
    } else if (auto failed = PairAfter(line, "failed ")) {
      --earlier_[*failed];
    } else if (line == "done") {
      done_.emplace(std::nullopt);
    } else if (line.starts_with("done\t")) {
      done_.emplace(UnescapeField(line.substr(5)));
    }
    keep_ = nl + 1;
  }
}

// Each recorded move can be claimed once, so a pair listed twice in the manifest needs two open
// "begin" records.
bool TUpdateJournal::TakeEarlierMove(const std::string& origin, const std::string& destination) {
  auto it = earlier_.find({origin, destination});
  if (it == earlier_.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

bool TUpdateJournal::Append(const std::string& line) {
  // The file is opened by the first record written, so reading a journal never creates or changes
  // one. After OpenFile the header is empty and nothing can be appended.
  if (fd_ < 0) {
    if (path_.empty() || header_.empty()) return false;
    // A journal of another update is started afresh; a torn last record of
    // ours is cut off, so that the next one starts on a line of its own.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (matches_ ? 0 : O_TRUNC), 0644);
    if (fd_ < 0) return false;
    // The nested Append finds fd_ already set and goes straight to the write, so the header
    // becomes the first line. If either preparation fails, the descriptor is closed and the next
    // call tries again from the start.
    if (matches_ ? ::ftruncate(fd_, static_cast<off_t>(keep_)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0
                 : !Append(header_)) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    matches_ = true;
    found_ = true;
  }
  std::string text = line + "\n";
  ssize_t n;
  do {
    n = ::write(fd_, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  // A short write counts as failure, since the record on disk would be torn.
  return n == static_cast<ssize_t>(text.size());
}

bool TUpdateJournal::Begin(const std::string& origin, const std::string& destination) {
  return Append("begin " + EscapeField(origin) + "\t" + EscapeField(destination));
}

bool TUpdateJournal::Moved(const std::string& origin, const std::string& destination) {
  return Append("moved " + EscapeField(origin) + "\t" + EscapeField(destination));
}

bool TUpdateJournal::Failed(const std::string& origin, const std::string& destination) {
  return Append("failed " + EscapeField(origin) + "\t" + EscapeField(destination));
}

bool TUpdateJournal::Folder(const std::string& path) { return Append("folder " + EscapeField(path)); }

bool TUpdateJournal::MarkDone(const std::optional<std::string>& execute) {
  // The tab tells "no program to run" from an empty command: nullopt writes "done", an empty
  // string writes "done" and a tab, and Read restores the same difference.
  bool ok = Append(execute ? "done\t" + EscapeField(*execute) : std::string("done"));
  if (ok) done_.emplace(execute);
  return ok;
}

void TUpdateJournal::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) fs::DeleteFile(path_);
  // With the match cleared, a later Append truncates whatever is at the path and writes a new
  // header.
  matches_ = false;
  found_ = false;
}

}  // namespace qm
