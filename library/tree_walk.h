// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The listing of a folder argument: every regular file under it with its
// stamp, read by one listing of each folder and a stat per entry (no file
// is opened). Links are followed, each folder is listed once however many
// links reach it (so a loop ends), and the folders given as `skip` (a
// destination inside the tree) and the record folders are never entered.

#include <string>
#include <vector>

#include "library/file_stamp.h"

namespace qm::library {

struct TWalkedFile {
  std::string Rel;  // relative to the folder argument, '/'-separated
  TFileStamp Stamp;
};

struct TTreeListing {
  std::vector<TWalkedFile> Files;  // sorted by Rel, so every run sees one order
  // Folders that could not be listed: "path: reason".
  std::vector<std::string> Problems;
};

TTreeListing ListTree(const std::string& root, const std::vector<std::string>& skip);

}  // namespace qm::library
