// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw CD audio as a disc image holds it: 44100 Hz, 16-bit, stereo, no
// header, in either byte order. Delivered little-endian like every input.

#include <array>
#include <span>

#include "pipeline/audio_classes.h"

namespace qm {

class TRawCdIn : public TAudioFileIn {
 public:
  static constexpr int32_t kRate = 44100;
  static constexpr int32_t kChannels = 2;
  static constexpr int32_t kBits = 16;
  static constexpr int32_t kFrameBytes = 4;
  static constexpr int32_t kBufferSize = 16384;  // a whole number of frames

  explicit TRawCdIn(bool bigEndian, TComponent* owner = nullptr) : TAudioFileIn(owner), BigEndian_(bigEndian) {}

 protected:
  void OpenSource() override;
  void CloseSource() override;
  bool SeekSource(int64_t Sample) override;
  // Whole frames only: a frame cut by the end of the file is not audio.
  std::span<const uint8_t> ReadBlock() override;

 private:
  bool BigEndian_;
  std::array<uint8_t, kBufferSize> Buffer_{};
};

}  // namespace qm
