// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "library/mirror_state.h"
#include "platform/fs/temporary.h"

namespace qm::library {

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

}  // namespace

// Lists the regular files below a root with their sizes and times, walking folders from a stack of
// relative paths instead of recursing. The set of device and inode pairs holds the skipped
// folders, the root and each folder found so far, so one reached again by a link is not queued
// twice. A folder that cannot be opened becomes a problem and the walk goes on, so callers must
// look at Problems to know whether the list is whole.
TTreeListing ListTree(const std::string& root, const std::vector<std::string>& skip) {
  TTreeListing listing;
  std::set<TFolderId> seen;
  for (const std::string& s : skip) {
    struct stat st{};
    // A skipped folder that does not exist yet has no identity to store, and nothing to list
    // either.
    if (::stat(s.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
  }
  struct stat top{};
  if (::stat(root.c_str(), &top) != 0) {
    listing.Problems.push_back(root + ": " + std::strerror(errno));
    return listing;
  }
  // A skipped folder given as the root itself is still listed: the outputs
  // then go beside their sources.
  seen.insert({top.st_dev, top.st_ino});
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string rel = std::move(pending.back());
    pending.pop_back();
    const std::string path = rel.empty() ? root : root + "/" + rel;
    DIR* d = ::opendir(path.c_str());
    if (!d) {
      listing.Problems.push_back(path + ": " + std::strerror(errno));
      continue;
    }
    const int fd = ::dirfd(d);
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(d)) {
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (fs::IsTemporaryName(name)) continue;
      struct stat st{};
      // Flags of 0 follow links, so a link is judged and stamped by its target.
      if (::fstatat(fd, name, &st, 0) != 0) continue;  // a dangling link
      const std::string child = rel.empty() ? name : rel + "/" + name;
      if (S_ISDIR(st.st_mode)) {
        if (std::strcmp(name, kStateFolder) == 0) continue;
        // Marked as seen when queued, not when opened, so two links to one folder in the same
        // listing queue it once.
        if (seen.insert({st.st_dev, st.st_ino}).second) folders.push_back(child);
      } else if (S_ISREG(st.st_mode)) {
        // Whole nanoseconds: 2 s and 5 ns give 2000000005.
        listing.Files.push_back({child, {static_cast<int64_t>(st.st_size),
                                         static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec}});
      }
    }
    ::closedir(d);
    pending.insert(pending.end(), folders.begin(), folders.end());
  }
  // readdir promises no order. Paths compare as bytes, so "A-1" comes before "A/1".
  std::sort(listing.Files.begin(), listing.Files.end(),
            [](const TWalkedFile& a, const TWalkedFile& b) { return a.Rel < b.Rel; });
  return listing;
}

}  // namespace qm::library
