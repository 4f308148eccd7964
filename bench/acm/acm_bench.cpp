// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a WAV file that holds MPEG Layer-3 data, as a run sees it:
// StartReading (the frames counted), ReadData decoding to the end,
// FinishReading.
// Reports PCM bytes per second and the process's peak memory against the
// decoded PCM size. The file comes from QM_ACM_BENCH_WAV; compare_mpg123.sh
// makes a 20-minute one and sets it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/read_wave_in.h"
#include "readers/wave_in.h"

namespace {

// The process's peak resident memory in bytes (VmHWM).
double PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  return 0;
}

void ConvertMp3Wav(benchmark::State& state) {
  const char* path = std::getenv("QM_ACM_BENCH_WAV");
  if (path == nullptr) {
    state.SkipWithError("QM_ACM_BENCH_WAV is not set (bench/acm/compare_mpg123.sh sets it)");
    return;
  }
  int64_t pcmBytes = 0;
  for (auto _ : state) {
    pcmBytes = qm::bench::ReadWholeWave(path);
    if (pcmBytes == 0) {
      state.SkipWithError("the file delivered no PCM");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * pcmBytes);
  const double peak = PeakResidentBytes();
  state.counters["pcm_MB"] = static_cast<double>(pcmBytes) / 1e6;
  state.counters["peak_rss_MB"] = peak / 1e6;
  state.counters["peak_over_pcm"] = peak / static_cast<double>(pcmBytes);
}
BENCHMARK(ConvertMp3Wav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
