// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the rate converter at the MP3 pipeline's setting: 16-bit
// stereo 44100 Hz to 11025 Hz, Blackman window, 30 taps. Bytes counted are
// source bytes, so the figure compares with other resamplers' input rates.
//
//   build/bench/converters_bench --benchmark_filter=RateConverter

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/converters/memory_input.h"
#include "converters/audio_converters.h"

namespace qm {
namespace {

std::vector<uint8_t> Music(int32_t channels, int32_t rate, int32_t seconds) {
  std::vector<int16_t> s(static_cast<size_t>(rate) * seconds * channels);
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i / channels) / rate;
    s[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 440 * t) + 6000 * std::sin(2 * M_PI * 3520 * t + i % channels));
  }
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

void BM_RateConverter(benchmark::State& state) {
  const auto channels = static_cast<int32_t>(state.range(0));
  const auto inRate = static_cast<int32_t>(state.range(1));
  const auto outRate = static_cast<int32_t>(state.range(2));
  qm::bench::TMemoryPcmInput source(channels, inRate, Music(channels, inRate, 10));
  TRateConverter conv;
  conv.SetInput(&source);
  conv.SetOutSampleRate(outRate);
  conv.SetKernelWidth(30);
  conv.SetFilterWindow(fwBlackman);
  std::vector<uint8_t> out(16384);  // the MP3 writer's read size
  int64_t bytes = 0;
  for (auto _ : state) {
    conv.StartReading();
    while (conv.ReadData(out.data(), static_cast<int32_t>(out.size())) > 0) {
    }
    benchmark::DoNotOptimize(out.data());
    bytes += source.Size;
    conv.FinishReading();
  }
  conv.SetInput(nullptr);
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_RateConverter)
    ->ArgNames({"ch", "in", "out"})
    ->Args({2, 44100, 11025})  // the MP3 pipeline; target >= 500 MB/s
    ->Args({1, 44100, 11025})
    ->Args({2, 22050, 44100})
    ->Args({2, 44100, 48000})
    ->Args({2, 48000, 44100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qm

BENCHMARK_MAIN();
