// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The FLAC suite's fixture: one second of a 300 Hz tone, 8 kHz mono 16-bit,
// in frames of 576 samples, with a title, an artist and three encoder
// fields (ENCODER, encoded-by, ENCODING).

#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace qm::test {

inline const std::string kFlacFixture = std::string(QM_SOURCE_DIR) + "/tests/data/flac/tagged_tone.flac";
inline constexpr int64_t kFixtureFrames = 8000;

// Sets STREAMINFO's total sample count: the low 36 bits of the 8 bytes that
// start 18 bytes into the file (after "fLaC", the block header, the block
// sizes and the frame sizes).
inline void SetDeclaredFrames(Bytes& file, uint64_t frames) {
  constexpr size_t kAt = 18;
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v = v << 8 | file[kAt + i];
  v = (v & ~((uint64_t{1} << 36) - 1)) | frames;
  for (size_t i = 0; i < 8; ++i) file[kAt + 7 - i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace qm::test
