// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/file_stamp.h"

#include <sys/stat.h>

namespace qm::library {

std::optional<TFileStamp> StampOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Seconds are widened to 64 bits before scaling: 1 s and 5 ns give 1000000005.
  return TFileStamp{static_cast<int64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool SameOutput(const TFileStamp& recorded, const TFileStamp& found) {
  constexpr int64_t kFatStep = 2'000'000'000;
  const int64_t d = recorded.MtimeNs - found.MtimeNs;
  // Both limits are included: a recorded 10 s matches a found 12 s, but not one nanosecond more.
  // Different sizes fail whatever the times.
  return recorded.Size == found.Size && d <= kFatStep && d >= -kFatStep;
}

}  // namespace qm::library
