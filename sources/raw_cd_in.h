// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw CD audio as a disc image holds it: 44100 Hz, 16-bit, stereo, no
// header, in either byte order. Delivered little-endian like every input.

#include <vector>

#include "pipeline/audio_classes.h"

namespace qm {

class TRawCdIn : public TAudioFileIn {
 public:
  static constexpr int32_t kRate = 44100;
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kBits = 16;
  static constexpr int32_t kFrameBytes = 4;

  explicit TRawCdIn(bool bigEndian, TComponent* owner = nullptr) : TAudioFileIn(owner), BigEndian_(bigEndian) {}

  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void OpenFile() override;
  void CloseFile() override;
  bool SeekSample(int64_t Sample) override;

 private:
  // Reads whole frames into `p` (at most `bytes`, a multiple of a frame),
  // little-endian; returns the bytes read.
  int64_t ReadFrames(uint8_t* p, int64_t bytes);

  bool BigEndian_;
  // A frame split by a request shorter than a frame: its bytes from
  // CarryNext_ on are still to be delivered (none when CarryNext_ is a frame).
  uint8_t Carry_[kFrameBytes] = {};
  int32_t CarryNext_ = kFrameBytes;
};

}  // namespace qm
