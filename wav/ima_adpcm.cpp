// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/ima_adpcm.h"

#include <algorithm>
#include <cstring>

#include "wav/pcm16.h"

namespace qm {

namespace {

// One code's whole effect, looked up by (step index * 16 + code): the
// signed predictor change in the upper 21 bits, the next step index * 16
// in the lower 11. One load per code keeps the step index chain, the
// decoder's critical path, as short as it can be.
constexpr int kNextShift = 11;
constexpr int32_t kNextMask = (1 << kNextShift) - 1;

constexpr std::array<int32_t, (kIMAMaxStepIndex + 1) * 16> MakeStepCodeTable() {
  std::array<int32_t, (kIMAMaxStepIndex + 1) * 16> table{};
  for (int index = 0; index <= kIMAMaxStepIndex; ++index) {
    for (int code = 0; code < 16; ++code) {
      int32_t step = kIMAStepTable[index];
      int32_t diff = step >> 3;
      if (code & 4) diff += step;
      if (code & 2) diff += step >> 1;
      if (code & 1) diff += step >> 2;
      if (code & 8) diff = -diff;
      int next = std::clamp(index + kIMAIndexTable[code], 0, kIMAMaxStepIndex);
      table[index * 16 + code] = diff * (1 << kNextShift) + next * 16;
    }
  }
  return table;
}

constexpr auto kStepCode = MakeStepCodeTable();
static_assert(kIMAMaxStepIndex * 16 <= kNextMask, "next index field too narrow");

// The decoded predictor never goes below -32767.
constexpr int32_t kPredictorMin = -32767;
constexpr int32_t kPredictorMax = 32767;

// Applies one code to a channel's predictor and step offset (index * 16).
inline int32_t Step(int32_t& predictor, uint32_t& offset, uint32_t code) {
  int32_t e = kStepCode[offset + code];
  predictor = std::clamp(predictor + (e >> kNextShift), kPredictorMin, kPredictorMax);
  offset = static_cast<uint32_t>(e & kNextMask);
  return predictor;
}

// Chooses the code that brings the predictor closest to x, then applies it.
inline uint32_t EncodeOne(int32_t x, int32_t& predictor, uint32_t& offset) {
  int32_t step = kIMAStepTable[offset >> 4];
  int32_t d = x - predictor;
  uint32_t code = 0;
  if (d < 0) {
    code = 8;
    d = -d;
  }
  if (d >= step) {
    code |= 4;
    d -= step;
  }
  if (d >= step >> 1) {
    code |= 2;
    d -= step >> 1;
  }
  if (d >= step >> 2) code |= 1;
  Step(predictor, offset, code);
  return code;
}

// Decodes the 8 codes of 4 bytes for one channel into every other sample
// slot of Dest (frame stride 4 bytes).
inline void DecodeStereoRun(const uint8_t* src, uint8_t* dest, int32_t& p, uint32_t& off) {
  for (int k = 0; k < 4; ++k) {
    StoreS16(dest + 8 * k, Step(p, off, src[k] & 15u));
    StoreS16(dest + 8 * k + 4, Step(p, off, src[k] >> 4));
  }
}

}  // namespace

int32_t IMAFramesPerBlock(int32_t blockAlign, int32_t channels) {
  if (channels < 1 || channels > 2) return 0;
  int32_t codeBytes = blockAlign - kIMAHeaderBytesPerChannel * channels;
  if (codeBytes < 0) return 0;
  return channels == 1 ? 2 * codeBytes + 1 : codeBytes + 1;
}

bool LoadIMAHeader(const uint8_t* block, int32_t channels, TIMAChannel* state) {
  for (int32_t c = 0; c < channels; ++c) {
    const uint8_t* h = block + kIMAHeaderBytesPerChannel * c;
    if (h[2] > kIMAMaxStepIndex) return false;
    state[c].Predictor = LoadS16(h);
    state[c].StepIndex = h[2];
  }
  return true;
}

int32_t DecodeIMAMono(const uint8_t* Src, uint8_t* Dest, int32_t codeBytes, TIMAChannel& state) {
  int32_t p = state.Predictor;
  uint32_t off = state.StepIndex * 16u;
  StoreS16(Dest, p);
  uint8_t* out = Dest + 2;
  for (int32_t i = 0; i < codeBytes; ++i, out += 4) {
    uint32_t b = Src[i];
    StoreS16(out, Step(p, off, b & 15u));
    StoreS16(out + 2, Step(p, off, b >> 4));
  }
  state.Predictor = static_cast<int16_t>(p);
  state.StepIndex = static_cast<uint8_t>(off >> 4);
  return 2 * codeBytes + 1;
}

int32_t DecodeIMAStereo(const uint8_t* Src, uint8_t* Dest, int32_t codeBytes, TIMAChannel (&state)[2]) {
  int32_t p0 = state[0].Predictor, p1 = state[1].Predictor;
  uint32_t off0 = state[0].StepIndex * 16u, off1 = state[1].StepIndex * 16u;
  StoreS16(Dest, p0);
  StoreS16(Dest + 2, p1);
  // Frame i + 1 holds code i of each channel; 8 frames per group of 8 bytes.
  uint8_t* out = Dest + 4;
  int32_t groups = codeBytes / 8;
  for (int32_t g = 0; g < groups; ++g, Src += 8, out += 32) {
    // The two channels' chains are independent; decoding them side by side
    // lets the processor overlap them.
    for (int k = 0; k < 4; ++k) {
      uint32_t b0 = Src[k], b1 = Src[4 + k];
      StoreS16(out + 8 * k, Step(p0, off0, b0 & 15u));
      StoreS16(out + 8 * k + 2, Step(p1, off1, b1 & 15u));
      StoreS16(out + 8 * k + 4, Step(p0, off0, b0 >> 4));
      StoreS16(out + 8 * k + 6, Step(p1, off1, b1 >> 4));
    }
  }
  int32_t rest = codeBytes - groups * 8;
  if (rest > 0) {
    // A short last group: its codes still count, read from zero padding.
    uint8_t tail[8] = {};
    std::memcpy(tail, Src, static_cast<size_t>(rest));
    uint8_t frames[8 * 4];
    DecodeStereoRun(tail, frames, p0, off0);
    DecodeStereoRun(tail + 4, frames + 2, p1, off1);
    std::memcpy(out, frames, static_cast<size_t>(rest) * 4);
  }
  state[0] = {static_cast<int16_t>(p0), static_cast<uint8_t>(off0 >> 4)};
  state[1] = {static_cast<int16_t>(p1), static_cast<uint8_t>(off1 >> 4)};
  return codeBytes + 1;
}

void EncodeIMAMono(const uint8_t* Samples, uint8_t* Block, int32_t blockSize, TIMAChannel& state) {
  std::memset(Block, 0, static_cast<size_t>(blockSize));
  StoreS16(Block, state.Predictor);
  Block[2] = state.StepIndex;
  int32_t p = state.Predictor;
  uint32_t off = state.StepIndex * 16u;
  for (int32_t i = 0; i < blockSize - kIMAHeaderBytesPerChannel; ++i, Samples += 4) {
    uint32_t lo = EncodeOne(LoadS16(Samples), p, off);
    uint32_t hi = EncodeOne(LoadS16(Samples + 2), p, off);
    Block[kIMAHeaderBytesPerChannel + i] = static_cast<uint8_t>(lo | hi << 4);
  }
  state.Predictor = static_cast<int16_t>(p);
  state.StepIndex = static_cast<uint8_t>(off >> 4);
}

void EncodeIMAStereo(const uint8_t* Frames, uint8_t* Block, int32_t blockSize, TIMAChannel (&state)[2]) {
  std::memset(Block, 0, static_cast<size_t>(blockSize));
  int32_t p[2];
  uint32_t off[2];
  for (int c = 0; c < 2; ++c) {
    StoreS16(Block + kIMAHeaderBytesPerChannel * c, state[c].Predictor);
    Block[kIMAHeaderBytesPerChannel * c + 2] = state[c].StepIndex;
    p[c] = state[c].Predictor;
    off[c] = state[c].StepIndex * 16u;
  }
  // Code i of a channel goes to byte (b div 4) * 8 + b mod 4 of its half of
  // the group, b = i div 2. A code whose byte would fall beyond the block (a
  // code area that is not a whole number of groups) is taken as 0, the
  // value the decoder reads there, so encoder and decoder stay in step.
  int32_t codes = blockSize - 2 * kIMAHeaderBytesPerChannel;
  for (int32_t i = 0; i < codes; ++i, Frames += 4) {
    int32_t b = i / 2;
    int32_t at = (b / 4) * 8 + b % 4 + 2 * kIMAHeaderBytesPerChannel;
    int shift = (i & 1) * 4;
    for (int c = 0; c < 2; ++c) {
      int32_t pos = at + 4 * c;
      if (pos < blockSize) {
        Block[pos] |= static_cast<uint8_t>(EncodeOne(LoadS16(Frames + 2 * c), p[c], off[c]) << shift);
      } else {
        Step(p[c], off[c], 0);
      }
    }
  }
  for (int c = 0; c < 2; ++c) state[c] = {static_cast<int16_t>(p[c]), static_cast<uint8_t>(off[c] >> 4)};
}

}  // namespace qm
