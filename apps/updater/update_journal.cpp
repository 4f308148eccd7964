#include "apps/updater/update_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/fs/fs.h"

namespace qm {

namespace {

constexpr char kMagic[] = "quillmoor-update-journal 1 ";

std::string Hex16(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// "begin 12": the index after `word`, or -1.
int IndexAfter(std::string_view line, std::string_view word) {
  if (!line.starts_with(word)) return -1;
  line.remove_prefix(word.size());
  int index = -1;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), index);
  return ec == std::errc() && end == line.data() + line.size() && index >= 0 ? index : -1;
}

}  // namespace

TUpdateJournal::~TUpdateJournal() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t TUpdateJournal::Fingerprint(const std::string& manifestPath) {
  std::ifstream in(manifestPath, std::ios::binary);
  if (!in) return 0;
  // FNV-1a over the bytes: a manifest is small, and any edit changes it.
  uint64_t h = 14695981039346656037ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    h ^= static_cast<unsigned char>(*it);
    h *= 1099511628211ull;
  }
  return h;
}

void TUpdateJournal::Open(const std::string& manifestPath) {
  path_ = PathFor(manifestPath);
  fingerprint_ = Fingerprint(manifestPath);
  begun_.clear();
  std::ifstream in(path_, std::ios::binary);
  found_ = static_cast<bool>(in);
  if (!found_) return;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  bool first = true;
  for (size_t nl; (nl = content.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string_view line(content.data() + at, nl - at);
    if (first) {
      matches_ = line == kMagic + Hex16(fingerprint_);
      if (!matches_) return;
      first = false;
    } else if (int i = IndexAfter(line, "begin "); i >= 0) {
      begun_.insert(i);
    }
  }
}

bool TUpdateJournal::Append(const std::string& line) {
  if (fd_ < 0) {
    if (path_.empty()) return false;
    // A journal of another manifest is started afresh.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (matches_ ? 0 : O_TRUNC);
    fd_ = ::open(path_.c_str(), flags, 0644);
    if (fd_ < 0) return false;
    if (!matches_ && !Append(kMagic + Hex16(fingerprint_))) return false;
    matches_ = true;
  }
  std::string text = line + "\n";
  ssize_t n;
  do {
    n = ::write(fd_, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(text.size());
}

bool TUpdateJournal::Begin(int index) {
  begun_.insert(index);
  return Append("begin " + std::to_string(index));
}

void TUpdateJournal::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) fs::DeleteFile(path_);
  matches_ = false;
}

}  // namespace qm
