// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One whole run of a WAV reader over a file, as an output would pull it:
// StartReading, ReadData in 16 KiB requests until 0, FinishReading.
// Returns the PCM bytes delivered.

#include <string>
#include <vector>

#include "readers/wave_in.h"

namespace qm::bench {

inline int64_t ReadWholeWave(const std::string& path) {
  static std::vector<uint8_t> buffer(TWaveIn::kBufferSize);
  TWaveIn in;
  in.SetFileName(path);
  in.StartReading();
  int64_t pcmBytes = 0;
  while (int32_t n = in.ReadData(buffer.data(), static_cast<int32_t>(buffer.size()))) pcmBytes += n;
  in.FinishReading();
  return pcmBytes;
}

}  // namespace qm::bench
