// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// IMA (DVI) ADPCM for WAVE files: one block at a time, one or two channels.
//
// Block of BlockAlign bytes, c channels (c = 1 or 2):
//
//   offset  width  content
//   0       2      channel 0 predictor, signed 16-bit little-endian
//   2       1      channel 0 step index (0..88)
//   3       1      reserved (written as 0, ignored when read)
//   4       4      stereo only: channel 1 predictor, step index, reserved
//   4c      rest   4-bit codes
//
// Mono codes: each byte holds two consecutive codes, low nibble first.
// Stereo codes come in groups of 8 bytes: 4 bytes of channel 0 (8 codes),
// then 4 bytes of channel 1 (8 codes), each byte again low nibble first.
//
// A block of n code bytes decodes to 2n + 1 samples (mono) or n + 1 frames
// (stereo); the first sample of each channel is its header predictor.
//
// Samples cross this interface as 16-bit signed little-endian bytes, the
// way they lie in the reader's and writer's byte buffers. Nothing here
// allocates; the caller owns every buffer.

#include <array>
#include <cstdint>

namespace qm {

// State of one channel, carried from code to code within a block. The step
// index also carries from block to block while encoding.
struct TIMAChannel {
  int16_t Predictor = 0;
  uint8_t StepIndex = 0;
};

inline constexpr int kIMAMaxStepIndex = 88;
inline constexpr int kIMAHeaderBytesPerChannel = 4;

// Quantiser step sizes, indexed by the step index.
inline constexpr std::array<int16_t, kIMAMaxStepIndex + 1> kIMAStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,     // 0-9
    19,    21,    23,    25,    28,    31,    34,    37,    41,    45,     // 10-19
    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,    // 20-29
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,    // 30-39
    337,   371,   408,   449,   494,   544,   598,   658,   724,   796,    // 40-49
    876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,   // 50-59
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,   // 60-69
    5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,  // 70-79
    15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,         // 80-88
};

// Step index change, indexed by the 4-bit code (the sign bit 8 plays no part).
inline constexpr std::array<int8_t, 16> kIMAIndexTable = {
    -1, -1, -1, -1, 2, 4, 6, 8,  // codes 0-7
    -1, -1, -1, -1, 2, 4, 6, 8,  // codes 8-15
};

// Samples per channel that one block of `blockAlign` bytes holds; 0 when
// the block is not larger than its headers or the channel count is not 1 or 2.
int32_t IMAFramesPerBlock(int32_t blockAlign, int32_t channels);

// Reads the block headers of `channels` (1 or 2) channels into `state`.
// False when a step index lies beyond the step table: such a block cannot
// be decoded.
bool LoadIMAHeader(const uint8_t* block, int32_t channels, TIMAChannel* state);

// Decodes the `codeBytes` code bytes at Src (the block after its 4-byte
// header) into 2 * codeBytes + 1 samples at Dest; returns that count.
int32_t DecodeIMAMono(const uint8_t* Src, uint8_t* Dest, int32_t codeBytes, TIMAChannel& state);

// Decodes the `codeBytes` code bytes at Src (the block after its 8-byte
// header) into codeBytes + 1 interleaved frames at Dest; returns that
// count. A last group of fewer than 8 bytes reads as if zero-padded;
// nothing beyond Src + codeBytes is read.
int32_t DecodeIMAStereo(const uint8_t* Src, uint8_t* Dest, int32_t codeBytes, TIMAChannel (&state)[2]);

// Encodes one mono block of `blockSize` bytes (blockSize >= 4) into Block:
// the header from `state`, then 2 * (blockSize - 4) samples read from
// Samples. The caller sets state.Predictor to the block's first sample
// beforehand and passes the samples after it; the final step index stays
// in `state` for the next block.
void EncodeIMAMono(const uint8_t* Samples, uint8_t* Block, int32_t blockSize, TIMAChannel& state);

// The stereo form: blockSize - 8 interleaved frames read from Frames
// (blockSize >= 8), the predictors set by the caller from the block's first
// frame, which is not part of Frames. A code area that is not a whole
// number of 8-byte groups gets code 0 where its bytes would lie beyond the
// block, as the decoder reads it.
void EncodeIMAStereo(const uint8_t* Frames, uint8_t* Block, int32_t blockSize, TIMAChannel (&state)[2]);

}  // namespace qm
