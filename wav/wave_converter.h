// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TWaveConverter turns the MPEG Layer-3 data of a WAV file into a PCM WAV
// image in memory, through the codec manager, in one pass.
//
// Use, on one thread:
//   LoadCompressedData(file)   contents := the data chunk's body
//   acmFormatSuggest(SourceFormat() -> TargetFormat())  (the caller)
//   ConvertToPCM()             contents := the decoded PCM
//   WritePCMImage(image)       image := 44-byte PCM header + the PCM
// The PCM is decoded straight into the buffer that becomes the image, so a
// conversion holds at most the compressed data plus the PCM, never two
// copies of the PCM.

#include <array>
#include <cstdint>

#include "platform/acm/acm.h"
#include "platform/streams/streams.h"

namespace qm {

class TWaveConverter : public TMemoryStream {
 public:
  static constexpr uint32_t kFormatAreaSize = 129;

  // Asks the codec manager for the largest format record; both format areas
  // start zero-filled.
  TWaveConverter();

  // Takes the first fmt chunk's body into SourceFormat() (at most 129
  // bytes; a shorter body than 18 bytes is followed by zeros) and the first
  // data chunk's body as the contents; a data chunk cut short by the end of
  // the file gives the bytes that are there. The chunks are found by the
  // readers' one chunk walk (probe/wave_header_scan.h), which looks for the
  // container's header within the first 8 KiB; nothing is loaded when it
  // finds none. The own position ends at 0.
  void LoadCompressedData(TStream& Source);

  // Converts the contents into PCM of TargetFormat(), which acmFormatSuggest
  // must have filled; on success the contents are the decoded PCM, exactly
  // as long as the codec decoded, and SourceFormat() holds the PCM format.
  // Returns 0, or the first non-zero result of a codec-manager call
  // (ACMERR_NOTPOSSIBLE as well when the PCM would not fit a WAV file's
  // 32-bit signed sizes). The contents are unchanged on failure.
  MMRESULT ConvertToPCM();

  // Hands the PCM over to Dest as a complete PCM WAV image (the 44-byte
  // header, then the PCM), replacing what Dest held; Dest's position is 0.
  // The bytes are moved, not copied: the converter is empty afterwards.
  void WritePCMImage(TMemoryStream& Dest);

  uint32_t MaxFormatSize() const { return MaxFormatSize_; }
  // The format records, as the codec manager reads and writes them.
  WAVEFORMATEX* SourceFormat() { return reinterpret_cast<WAVEFORMATEX*>(SourceFormat_.data()); }
  WAVEFORMATEX* TargetFormat() { return reinterpret_cast<WAVEFORMATEX*>(TargetFormat_.data()); }

 private:
  uint32_t MaxFormatSize_ = 0;
  std::array<uint8_t, kFormatAreaSize> SourceFormat_{};
  std::array<uint8_t, kFormatAreaSize> TargetFormat_{};
};

}  // namespace qm
