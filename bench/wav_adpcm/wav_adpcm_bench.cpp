// SPDX-License-Identifier: GPL-3.0-or-later
// ADPCM decoding throughput, in bytes of PCM delivered per second:
// - ReadWaveIn: a whole run through TWaveIn (file reads, block decoding,
//   copying out in 16384-byte reads), as an output pulls it;
// - DecodeBlocks: the block decoders alone over the data chunk in memory.
// The files come from the folder QM_ADPCM_BENCH_DIR (ima_mono.wav,
// ima_stereo.wav, ms_mono.wav, ms_stereo.wav; missing ones are skipped);
// compare_tools.sh makes 20-minute ones and sets it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers/wave_in.h"
#include "bench/read_wave_in.h"
#include "wav/ima_adpcm.h"
#include "wav/ms_adpcm.h"

namespace {

void ReadWaveIn(benchmark::State& state, const std::string& path) {
  int64_t pcmBytes = 0;
  for (auto _ : state) pcmBytes = qm::bench::ReadWholeWave(path);
  if (pcmBytes == 0) state.SkipWithError("the file delivered no PCM");
  state.SetBytesProcessed(state.iterations() * pcmBytes);
  state.counters["pcm_MB"] = static_cast<double>(pcmBytes) / 1e6;
}

// The fields of the file that the decoders need, and its data chunk.
struct TBlocks {
  int tag = 0, channels = 0, blockAlign = 0, samplesPerBlock = 0;
  std::vector<int16_t> coefficients;
  std::vector<uint8_t> data;
};

TBlocks LoadBlocks(const std::string& path) {
  qm::TWaveIn in;
  in.SetFileName(path);
  in.OpenFile();
  TBlocks b;
  b.tag = in.WavType();
  b.channels = in.CachedChannels;
  bool ima = in.WavType() == qm::wtDVIADPCM;
  b.blockAlign = ima ? in.IMABlockAlign : in.MSBlockAlign;
  b.samplesPerBlock = ima ? in.IMASamplesPerBlock : in.MSSamplesPerBlock;
  b.coefficients.assign(in.Coefficients.begin(), in.Coefficients.end());
  int32_t dataOffset = in.DataOffset;
  in.CloseFile();
  std::ifstream f(path, std::ios::binary);
  f.seekg(dataOffset);
  b.data.assign(std::istreambuf_iterator<char>(f), {});
  b.data.resize(b.data.size() / b.blockAlign * b.blockAlign);
  return b;
}

void DecodeBlocks(benchmark::State& state, const std::string& path) {
  const TBlocks b = LoadBlocks(path);
  std::vector<uint8_t> out(qm::TWaveIn::kBufferSize);
  const int c = b.channels;
  int64_t pcmBytes = 0;
  for (auto _ : state) {
    pcmBytes = 0;
    for (size_t at = 0; at < b.data.size(); at += b.blockAlign) {
      const uint8_t* block = b.data.data() + at;
      int32_t frames = 0;
      if (b.tag == qm::wtDVIADPCM) {
        qm::TIMAChannel st[2];
        if (!qm::LoadIMAHeader(block, c, st)) break;
        int32_t codeBytes = b.blockAlign - 4 * c;
        frames = c == 2 ? qm::DecodeIMAStereo(block + 8, out.data(), codeBytes, st)
                        : qm::DecodeIMAMono(block + 4, out.data(), codeBytes, st[0]);
      } else {
        qm::TMSChannel st[2];
        if (!qm::LoadMSHeader(block, c, static_cast<int32_t>(b.coefficients.size() / 2), st)) break;
        frames = c == 2 ? qm::DecodeMSStereo(block + 14, out.data(), b.samplesPerBlock, st, b.coefficients.data())
                        : qm::DecodeMSMono(block + 7, out.data(), b.samplesPerBlock, st[0], b.coefficients.data());
      }
      benchmark::DoNotOptimize(out.data());
      pcmBytes += frames * 2 * c;
    }
  }
  state.SetBytesProcessed(state.iterations() * pcmBytes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* dir = std::getenv("QM_ADPCM_BENCH_DIR");
  if (dir == nullptr) {
    std::fprintf(stderr, "QM_ADPCM_BENCH_DIR is not set (bench/wav_adpcm/compare_tools.sh sets it)\n");
    return 1;
  }
  for (const char* name : {"ima_mono", "ima_stereo", "ms_mono", "ms_stereo"}) {
    std::string path = std::string(dir) + "/" + name + ".wav";
    if (!std::filesystem::exists(path)) continue;
    benchmark::RegisterBenchmark((std::string("ReadWaveIn/") + name).c_str(), ReadWaveIn, path)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark((std::string("DecodeBlocks/") + name).c_str(), DecodeBlocks, path)
        ->Unit(benchmark::kMillisecond)->MinTime(2);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
