// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fixtures for the ADPCM tests: ADPCM WAV files built in memory, a test
// signal, reading a whole run, and decoding a file with the real tools.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"
#include "wav/wave_out.h"

namespace qm::test {

// The fmt fields of an ADPCM file.
struct TAdpcmFormat {
  uint16_t tag = 17;  // 17 IMA, 2 Microsoft
  int channels = 1;
  int rate = 22050;
  int blockAlign = 256;
  int samplesPerBlock = 505;
  int bits = 4;
  // Microsoft ADPCM: the pairs as stored (coef1, coef2, coef1, ...); the
  // count written is the size / 2 unless `coefficientCount` >= 0.
  std::vector<int16_t> coefficients;
  int coefficientCount = -1;
};

inline TAdpcmFormat Ima(int channels, int rate, int blockAlign, int samplesPerBlock, int bits = 4) {
  TAdpcmFormat f;
  f.channels = channels;
  f.rate = rate;
  f.blockAlign = blockAlign;
  f.samplesPerBlock = samplesPerBlock;
  f.bits = bits;
  return f;
}

inline TAdpcmFormat Ms(int channels, int rate, int blockAlign, int samplesPerBlock, std::vector<int16_t> coefficients,
                       int coefficientCount = -1) {
  TAdpcmFormat f = Ima(channels, rate, blockAlign, samplesPerBlock);
  f.tag = 2;
  f.coefficients = std::move(coefficients);
  f.coefficientCount = coefficientCount;
  return f;
}

// The seven pairs every Microsoft ADPCM encoder writes.
std::vector<int16_t> StandardMSCoefficients();

// RIFF/WAVE bytes: fmt, fact (with `factFrames`) and data around `data`.
Bytes MakeAdpcmWav(const TAdpcmFormat& format, uint32_t factFrames, const Bytes& data);

// 16-bit PCM encoded into IMA ADPCM blocks with our encoder, the last
// block padded with zero samples, and the frames it holds per block.
Bytes EncodeIMABlocks(const std::vector<int16_t>& pcm, int channels, int blockAlign);

// Sine plus noise, then a stretch of full-scale square wave that drives
// the predictors into their limits.
std::vector<int16_t> TestSignal(int channels, int rate, int frames);

// Reads one whole run, `piece` bytes per ReadData call (cycled).
std::vector<int16_t> ReadAllS16(TWaveIn& in, const std::vector<int32_t>& pieces = {16384});

// Signal-to-noise ratio of `got` against `want` over their common length, dB.
double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got);

// The file decoded to 16-bit samples by ffmpeg / by sox.
std::vector<int16_t> DecodeWithFfmpeg(const std::string& path);
std::vector<int16_t> DecodeWithSox(const std::string& path);

// Runs an output and waits until it is idle again.
void RunToIdle(TAudioOutput& out);

// Writes `pcm` (16-bit) to `path` through a TWaveOut and returns the
// message of the failure it reported, empty when none.
struct TWriteOptions {
  TWavType type = wtDVIADPCM;
  int channels = 1;
  int rate = 22050;
  int bits = 16;
  uint16_t blockSize = 512;
  TFileOutputMode mode = foRewrite;
  bool sizeUnknown = false;
};
std::string WriteWithWaveOut(const std::string& path, const Bytes& pcm, const TWriteOptions& options);

inline TWriteOptions WriteOptions(TWavType type, int channels, int rate = 22050, uint16_t blockSize = 512,
                                  int bits = 16, TFileOutputMode mode = foRewrite) {
  TWriteOptions o;
  o.type = type;
  o.channels = channels;
  o.rate = rate;
  o.blockSize = blockSize;
  o.bits = bits;
  o.mode = mode;
  return o;
}

}  // namespace qm::test
