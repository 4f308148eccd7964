// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What tells that a file changed without opening it: its size and its
// modification time, read by stat (links followed).

#include <cstdint>
#include <optional>
#include <string>

namespace qm::library {

struct TFileStamp {
  int64_t Size = 0;
  int64_t MtimeNs = 0;  // nanoseconds since the epoch
  bool operator==(const TFileStamp&) const = default;
};

// The stamp of the regular file `path` (a link to one counts); nothing for
// a missing file, a folder or a device.
std::optional<TFileStamp> StampOf(const std::string& path);

// An output still is the file this program wrote when its size is the same
// and its time is within two seconds: FAT keeps times to two seconds, and a
// copy of the destination onto such a card must not lose the record.
bool SameOutput(const TFileStamp& recorded, const TFileStamp& found);

}  // namespace qm::library
