// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Microsoft ADPCM for WAVE files: one block at a time, one or two channels.
//
// Block of BlockAlign bytes:
//
//   mono   stereo          width  content
//   0      0 (ch 0), 1     1      predictor index: the coefficient pair used
//   1      2, 4            2      initial delta, signed
//   3      6, 8            2      sample1 (the newer sample), signed
//   5      10, 12          2      sample2 (the older sample), signed
//   7      14              rest   4-bit codes, high nibble first; in stereo
//                                 the high nibble is channel 0, the low one
//                                 channel 1
//
// The block's first two samples of each channel are sample2 then sample1;
// every code after them yields one more sample. The coefficient pairs come
// from the file's fmt chunk, not from a built-in table: `coefficients`
// below holds them as they lie there, pair i at [2i] (weighs sample1) and
// [2i + 1] (weighs sample2), in 1/256.
//
// Samples cross this interface as 16-bit signed little-endian bytes, the
// way they lie in the reader's byte buffer. Nothing here allocates.

#include <array>
#include <cstdint>

namespace qm {

// State of one channel, loaded from the block header and carried from code
// to code within the block.
struct TMSChannel {
  uint8_t PredictorIndex = 0;
  int16_t Delta = 0;
  int16_t Sample1 = 0;
  int16_t Sample2 = 0;
};

inline constexpr int kMSMaxCoefficients = 32;
inline constexpr int kMSHeaderBytesPerChannel = 7;
// Delta never falls below this after an update.
inline constexpr int16_t kMSMinDelta = 16;

// Delta scale (in 1/256), indexed by the 4-bit code.
inline constexpr std::array<int16_t, 16> kMSAdaptationTable = {
    230, 230, 230, 230, 307, 409, 512, 614,  // codes 0-7
    768, 614, 512, 409, 307, 230, 230, 230,  // codes 8-15
};

// Code bytes that a block of `samplesPerBlock` samples per channel reads
// after its headers: (samplesPerBlock - 2) div 2 for mono, samplesPerBlock
// - 2 for stereo; -1 when samplesPerBlock < 2 or channels is not 1 or 2.
int32_t MSCodeBytes(int32_t samplesPerBlock, int32_t channels);

// Reads the block headers of `channels` (1 or 2) channels into `state`.
// False when a predictor index is not below `coefficientCount`.
bool LoadMSHeader(const uint8_t* block, int32_t channels, int32_t coefficientCount, TMSChannel* state);

// Decodes a mono block's codes at Src (the block after its 7-byte header)
// into Dest: sample2, sample1, then two samples per code byte for
// MSCodeBytes(samplesPerBlock, 1) bytes. Returns the samples written.
int32_t DecodeMSMono(const uint8_t* Src, uint8_t* Dest, int32_t samplesPerBlock, TMSChannel& state,
                     const int16_t* coefficients);

// The stereo form: Src after the 14-byte header, one frame per code byte
// for MSCodeBytes(samplesPerBlock, 2) bytes after the two header frames.
// Returns the frames written (samplesPerBlock).
int32_t DecodeMSStereo(const uint8_t* Src, uint8_t* Dest, int32_t samplesPerBlock, TMSChannel (&state)[2],
                       const int16_t* coefficients);

}  // namespace qm
