// SPDX-License-Identifier: GPL-3.0-or-later
// Reading speed of each source reader, in decoded bytes per second: one
// minute of stereo 16-bit noise at 44100 Hz as WAV, AIFF (big-endian: the
// byte-order step) and FLAC (libFLAC), each read whole through the reader
// the factory picks, as an output pulls it. bench/sources_read.sh sets the
// FLAC figure beside `flac -d` on the same file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "readers/reader_factory.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string tmpl = "/tmp/qm-sources-bench.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    const std::string wav = tmpl + "/noise.wav";
    // Noise a little below full scale: FLAC's worst case, as music is.
    const std::string make = "sox -D -n -r 44100 -c 2 -b 16 " + wav + " synth 60 pinknoise gain -3 && sox " + wav +
                             " -t aiff " + tmpl + "/noise.aiff && sox " + wav + " " + tmpl + "/noise.flac";
    if (std::system(make.c_str()) != 0) std::abort();
    return tmpl;
  }();
  return folder;
}

int64_t ReadWhole(const std::string& path) {
  static std::vector<uint8_t> buffer(16384);
  qm::TComponent owner;
  qm::TAudioFileIn* in = qm::CreateSourceReader(owner, path);
  in->StartReading();
  int64_t bytes = 0;
  while (int32_t n = in->ReadData(buffer.data(), static_cast<int32_t>(buffer.size()))) bytes += n;
  in->FinishReading();
  return bytes;
}

void BM_ReadSource(benchmark::State& state, const char* name) {
  const std::string path = Folder() + "/" + name;
  int64_t bytes = 0;
  for (auto _ : state) bytes += ReadWhole(path);
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(BM_ReadSource, wav, "noise.wav")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadSource, aiff, "noise.aiff")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadSource, flac, "noise.flac")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
