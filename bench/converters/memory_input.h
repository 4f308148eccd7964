// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 16-bit PCM source held in memory, handed out as fast as memcpy allows,
// so that a benchmark counts the converter and not the reading.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pipeline/audio_classes.h"

namespace qm::bench {

class TMemoryPcmInput : public TAudioInput {
 public:
  TMemoryPcmInput(int32_t channels, int32_t rate, std::vector<uint8_t> data)
      : channels_(channels), rate_(rate), data_(std::move(data)) {}
  int32_t BitsPerSample() override { return 16; }
  int32_t Channels() override { return channels_; }
  int32_t SampleRate() override { return rate_; }
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    const auto n = static_cast<int32_t>(std::min<int64_t>(BufferSize, static_cast<int64_t>(data_.size()) - Position));
    std::memcpy(Buffer, data_.data() + Position, static_cast<size_t>(n));
    Position += n;
    return n;
  }
  void StartReading() override {
    Position = 0;
    Size = static_cast<int64_t>(data_.size());
    Busy = true;
  }
  void FinishReading() override { Busy = false; }

 private:
  int32_t channels_, rate_;
  std::vector<uint8_t> data_;
};

}  // namespace qm::bench
