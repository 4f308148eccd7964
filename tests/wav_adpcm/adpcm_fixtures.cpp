// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/wav_adpcm/adpcm_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tests/support/pcm_source.h"
#include "wav/ima_adpcm.h"

namespace qm::test {

// Builds the inputs of the ADPCM tests and reads the results back. A generated signal is cut into
// IMA blocks, the blocks are wrapped in a WAV image, and the file is decoded by TWaveIn or by an
// external tool into 16-bit samples that SnrDb can compare. WriteWithWaveOut goes the other way
// and has a TWaveOut write the file from PCM in memory.
std::vector<int16_t> StandardMSCoefficients() { return {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232}; }

// Fields are written as given, without checks, so that tests can build headers a reader must
// refuse. The fmt body is assembled first because its size precedes it in the file.
Bytes MakeAdpcmWav(const TAdpcmFormat& f, uint32_t factFrames, const Bytes& data) {
  Bytes fmt;
  Put16(fmt, f.tag);
  Put16(fmt, static_cast<uint32_t>(f.channels));
  Put32(fmt, static_cast<uint32_t>(f.rate));
  // The division comes first and drops the remainder: 22050 / 505 = 43, times 256 gives 11008. The
  // lower bound of 1 lets a test declare 0 samples per block without dividing by zero.
  Put32(fmt, static_cast<uint32_t>(f.rate / std::max(f.samplesPerBlock, 1) * f.blockAlign));
  Put16(fmt, static_cast<uint32_t>(f.blockAlign));
  Put16(fmt, static_cast<uint32_t>(f.bits));
  bool ms = f.tag == 2;
  // Size of the extension that follows: two 16-bit fields plus the coefficients for Microsoft, 4 +
  // 2 * 14 = 32 with the standard pairs. It follows the coefficients really present, even when the
  // declared count differs.
  Put16(fmt, ms ? static_cast<uint32_t>(4 + 2 * f.coefficients.size()) : 2);
  Put16(fmt, static_cast<uint32_t>(f.samplesPerBlock));
  if (ms) {
    int count = f.coefficientCount >= 0 ? f.coefficientCount : static_cast<int>(f.coefficients.size() / 2);
    Put16(fmt, static_cast<uint32_t>(count));
    for (int16_t c : f.coefficients) Put16(fmt, static_cast<uint16_t>(c));
  }
  Bytes b;
  PutId(b, "RIFF");
  // Counts everything after this field: the WAVE id, the fmt header and body, the whole 12-byte
  // fact chunk, then the data header and bytes.
  Put32(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 12 + 8 + data.size()));
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, static_cast<uint32_t>(fmt.size()));
  b.insert(b.end(), fmt.begin(), fmt.end());
  PutId(b, "fact");
  Put32(b, 4);
  Put32(b, factFrames);
  PutId(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes EncodeIMABlocks(const std::vector<int16_t>& pcm, int channels, int blockAlign) {
  const int perBlock = IMAFramesPerBlock(blockAlign, channels);
  const size_t frames = pcm.size() / channels;
  Bytes out;
  Bytes block(blockAlign);
  // Kept outside the loop, so that state other than Predictor can carry over from one block to the
  // next.
  TIMAChannel state[2];
  for (size_t start = 0; start < frames; start += perBlock) {
    // Zeros fill whatever the signal does not reach: 1000 frames at 505 per block leave 10 zero
    // frames in the second block.
    std::vector<int16_t> chunk(static_cast<size_t>(perBlock) * channels, 0);
    for (size_t i = 0; i < chunk.size() && start * channels + i < pcm.size(); ++i) chunk[i] = pcm[start * channels + i];
    Bytes bytes = S16ToBytes(chunk);
    // The block's first frame serves as the predictor, so the encoder is handed the samples from
    // the second frame on, 4 bytes further in stereo and 2 in mono.
    for (int c = 0; c < channels; ++c) state[c].Predictor = chunk[c];
    if (channels == 2) EncodeIMAStereo(bytes.data() + 4, block.data(), blockAlign, state);
    else EncodeIMAMono(bytes.data() + 2, block.data(), blockAlign, state[0]);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

std::vector<int16_t> TestSignal(int channels, int rate, int frames) {
  std::vector<int16_t> s;
  // A fixed seed gives the same signal on every run.
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v;
      if (i < frames * 3 / 4) {
        noise = noise * 1664525u + 1013904223u;
        double n = (static_cast<int32_t>(noise >> 16) - 32768) / 32768.0;
        // The peak stays below 0.55 of full scale, and channels differ in pitch (440 and 770 Hz),
        // so swapped channels show up.
        v = 0.45 * std::sin(2 * M_PI * (440.0 + 330.0 * c) * i / rate) + 0.1 * n;
      } else {
        // Half a period lasts rate / 500 + c frames, 44 and 45 at 22050 Hz, so the channels drift
        // apart. The rate must be at least 500, or channel 0 divides by zero.
        v = ((i / (rate / 500 + c)) % 2) ? 1.0 : -1.0;
      }
      s.push_back(static_cast<int16_t>(std::clamp(std::lround(v * 32767), -32768l, 32767l)));
    }
  }
  return s;
}

std::vector<int16_t> ReadAllS16(TWaveIn& in, const std::vector<int32_t>& pieces) {
  return BytesToS16(ReadRun(in, pieces));
}

double SnrDb(const std::vector<int16_t>& want, const std::vector<int16_t>& got) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
    signal += double(want[i]) * want[i];
    noise += (double(want[i]) - got[i]) * (double(want[i]) - got[i]);
  }
  // The floor keeps identical signals from dividing by zero. A length mismatch does not show here
  // and needs its own check.
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

namespace {
std::vector<int16_t> Decoded(const RunResult& r, const std::string& tool) {
  // A non-fatal check, since fatal ones cannot be used in a function that returns a value.
  EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
  return BytesToS16(Bytes(r.out.begin(), r.out.end()));
}
}  // namespace

std::vector<int16_t> DecodeWithFfmpeg(const std::string& path) {
  return Decoded(Run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"}), "ffmpeg");
}

std::vector<int16_t> DecodeWithSox(const std::string& path) {
  // -D: sox would otherwise dither its 16-bit output.
  return Decoded(Run({"sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"}), "sox");
}

void RunToIdle(TAudioOutput& out) {
  ASSERT_NE(RunToEnd(out), kRunNeverEnded);
  ASSERT_EQ(out.Status(), TOutputStatus::Idle);
}

std::string WriteWithWaveOut(const std::string& path, const Bytes& pcm, const TWriteOptions& o) {
  TComponent owner;
  auto* in = new TMemoryInput(&owner, pcm, 3000, o.bits, o.channels, o.rate);
  in->sizeUnknown = o.sizeUnknown;
  auto* out = new TWaveOut(&owner);
  out->SetWavType(o.type);
  out->SetBlockSize(o.blockSize);
  out->SetFileMode(o.mode);
  out->SetInput(in);
  out->SetFileName(path);
  std::string failure;
  out->OnThreadException = [&](TComponent*, const std::exception& e) { failure = e.what(); };
  // The handler writes to a local variable, so the text is read only after the wait for the run's
  // end.
  RunToIdle(*out);
  return failure;
}

}  // namespace qm::test
