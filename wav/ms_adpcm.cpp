// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/ms_adpcm.h"

#include <algorithm>

#include "wav/pcm16.h"

namespace qm {

namespace {

// A channel's working state in registers for one block.
struct Channel {
  int32_t coef1, coef2;
  int32_t delta;
  int32_t sample1, sample2;

  Channel(const TMSChannel& s, const int16_t* coefficients)
      : coef1(coefficients[2 * s.PredictorIndex]),
        coef2(coefficients[2 * s.PredictorIndex + 1]),
        delta(s.Delta),
        sample1(s.Sample1),
        sample2(s.Sample2) {}

  void Save(TMSChannel& s) const {
    s.Delta = static_cast<int16_t>(delta);
    s.Sample1 = static_cast<int16_t>(sample1);
    s.Sample2 = static_cast<int16_t>(sample2);
  }

  // Decodes one code and returns the sample.
  int32_t Step(uint32_t code) {
    // The weighted sum is a 32-bit quantity: it wraps, as it would in a
    // 32-bit register, in the one case (both terms -32768 * -32768) that
    // exceeds it. The division truncates toward zero.
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(sample1 * coef1) + static_cast<uint32_t>(sample2 * coef2));
    int32_t p = sum / 256 + delta * (static_cast<int32_t>(code << 28) >> 28);
    // Out-of-range predictions are rare in real audio: a branch keeps the
    // clamp off the sample-to-sample dependency chain.
    if (static_cast<uint32_t>(p + 32768) > 65535u) [[unlikely]]
      p = p < 0 ? -32768 : 32767;
    // The new delta is (delta * factor) div 256 stored as a signed 16-bit
    // value, then held at its floor. Within the 16-bit range flooring (>> 8)
    // ends where truncating does: they differ only for a negative product,
    // whose quotient goes to the floor either way. Outside it (a large
    // delta, or a large negative one from a block header) the exact
    // quotient wraps.
    int32_t d = delta * kMSAdaptationTable[code] >> 8;
    if (static_cast<uint32_t>(d + 32768) > 65535u) [[unlikely]]
      d = static_cast<int16_t>(delta * kMSAdaptationTable[code] / 256);
    delta = std::max<int32_t>(d, kMSMinDelta);
    sample2 = sample1;
    sample1 = p;
    return p;
  }
};

}  // namespace

int32_t MSCodeBytes(int32_t samplesPerBlock, int32_t channels) {
  if (samplesPerBlock < 2 || channels < 1 || channels > 2) return -1;
  return channels == 1 ? (samplesPerBlock - 2) / 2 : samplesPerBlock - 2;
}

bool LoadMSHeader(const uint8_t* block, int32_t channels, int32_t coefficientCount, TMSChannel* state) {
  for (int32_t c = 0; c < channels; ++c) {
    if (block[c] >= coefficientCount) return false;
    state[c].PredictorIndex = block[c];
    state[c].Delta = LoadS16(block + channels + 2 * c);
    state[c].Sample1 = LoadS16(block + 3 * channels + 2 * c);
    state[c].Sample2 = LoadS16(block + 5 * channels + 2 * c);
  }
  return true;
}

int32_t DecodeMSMono(const uint8_t* Src, uint8_t* Dest, int32_t samplesPerBlock, TMSChannel& state,
                     const int16_t* coefficients) {
  Channel ch(state, coefficients);
  StoreS16(Dest, ch.sample2);
  StoreS16(Dest + 2, ch.sample1);
  uint8_t* out = Dest + 4;
  int32_t bytes = MSCodeBytes(samplesPerBlock, 1);
  for (int32_t i = 0; i < bytes; ++i, out += 4) {
    uint32_t b = Src[i];
    StoreS16(out, ch.Step(b >> 4));
    StoreS16(out + 2, ch.Step(b & 15u));
  }
  ch.Save(state);
  return 2 + 2 * bytes;
}

int32_t DecodeMSStereo(const uint8_t* Src, uint8_t* Dest, int32_t samplesPerBlock, TMSChannel (&state)[2],
                       const int16_t* coefficients) {
  Channel left(state[0], coefficients), right(state[1], coefficients);
  StoreS16(Dest, left.sample2);
  StoreS16(Dest + 2, right.sample2);
  StoreS16(Dest + 4, left.sample1);
  StoreS16(Dest + 6, right.sample1);
  uint8_t* out = Dest + 8;
  int32_t bytes = MSCodeBytes(samplesPerBlock, 2);
  for (int32_t i = 0; i < bytes; ++i, out += 4) {
    uint32_t b = Src[i];
    StoreS16(out, left.Step(b >> 4));
    StoreS16(out + 2, right.Step(b & 15u));
  }
  left.Save(state[0]);
  right.Save(state[1]);
  return 2 + bytes;
}

}  // namespace qm
