// SPDX-License-Identifier: GPL-3.0-or-later
// PCM throughput of the WAV reader and writer, from and to a file in the
// page cache, with a plain memcpy of the same size beside them.
//   build/bench/wav_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "bench/read_wave_in.h"
#include "wav/wave_out.h"
#include "probe/wave_header_scan.h"

namespace {

// Times transfers of 64 MiB through the WAV reader and writer, with a plain file write and a
// memory copy as yardsticks. The read benchmarks pull whole files that are made under /tmp on
// first use and then reused for the rest of the process, while the write benchmark draws on an
// in-memory input. Generated files, the input's end and the reported rates all rest on this one
// constant, so they change together.
constexpr int64_t kDataBytes = 64 << 20;

std::string TempPath(const char* name) { return std::string("/tmp/qm_bench_") + name; }

const std::string& SourceFile() {
  static const std::string path = [] {
    std::string p = TempPath("source.wav");
    std::ofstream f(p, std::ios::binary);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                     0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    // The RIFF size leaves out its own 8 leading bytes: 44 header bytes plus the data, less 8,
    // gives data + 36.
    qm::wav::Put32(h + 4, kDataBytes + 36);
    qm::wav::Put32(h + 40, kDataBytes);
    f.write(reinterpret_cast<char*>(h), 44);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
    // The 1 MiB block divides the total exactly, so 64 writes match the size in the header;
    // another total must stay a multiple of the block.
    for (int64_t done = 0; done < kDataBytes; done += block.size()) f.write(block.data(), block.size());
    return p;
  }();
  return path;
}

void BM_WaveInRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qm::bench::ReadWholeWave(SourceFile()));
  state.SetBytesProcessed(state.iterations() * kDataBytes);
}
BENCHMARK(BM_WaveInRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 64 MiB of stored audio in each coding the reader delivers: the
// rate is in bytes of input per second, so 24-bit and float compare with
// 16-bit directly. Arguments: format tag, bits per sample.
const std::string& CodingFile(int tag, int bits) {
  static std::map<std::pair<int, int>, std::string> files;
  // The lookup inserts an empty path for a new pair, which marks the file as not yet made. Map
  // references stay valid across later insertions, so returning one is sound.
  std::string& p = files[{tag, bits}];
  if (!p.empty()) return p;
  p = TempPath(("coding_" + std::to_string(tag) + "_" + std::to_string(bits) + ".wav").c_str());
  std::ofstream f(p, std::ios::binary);
  const qm::wav::TPcmHeader pcm = qm::wav::MakePcmHeader(2, 44100, static_cast<uint32_t>(bits), kDataBytes);
  std::vector<uint8_t> h(pcm.begin(), pcm.end());
  // Offset 20 is the format tag of the fmt chunk; only the tag is replaced, the other header
  // fields stay as built for PCM.
  qm::wav::Put16(h.data() + 20, static_cast<uint32_t>(tag));
  f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  std::vector<uint8_t> block(1 << 20);
  if (tag == qm::wav::kTagFloat && bits == 32) {
    for (size_t i = 0; i < block.size() / 4; ++i) {
      // Halving the sine keeps the samples within -0.5 to 0.5, inside the nominal float range of
      // -1 to 1.
      float v = static_cast<float>(std::sin(i * 0.01) * 0.5);
      std::memcpy(block.data() + 4 * i, &v, 4);
    }
  } else {
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
  }
  for (int64_t done = 0; done < kDataBytes; done += static_cast<int64_t>(block.size()))
    f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  return p;
}

void BM_WaveInReadCoding(benchmark::State& state) {
  // Fetched before the loop, so making the file is not timed.
  const std::string& path = CodingFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(qm::bench::ReadWholeWave(path));
  state.SetBytesProcessed(state.iterations() * kDataBytes);
}
BENCHMARK(BM_WaveInReadCoding)
    ->ArgNames({"tag", "bits"})
    ->Args({qm::wav::kTagPCM, 16})
    ->Args({qm::wav::kTagPCM, 24})
    ->Args({qm::wav::kTagFloat, 32})
    ->Args({qm::wav::kTagMuLaw, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Feeds the writer from memory so only the writer's work is measured.
class TZeroInput : public qm::TAudioInput {
 public:
  int32_t BitsPerSample() override { return 16; }
  int32_t Channels() override { return 2; }
  int32_t SampleRate() override { return 44100; }
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    // The request is cut to what is left, so the last read may be short and the next returns 0,
    // which ends the stream.
    int32_t n = static_cast<int32_t>(std::min<int64_t>(BufferSize, kDataBytes - Position));
    std::memset(Buffer, 0x11, n);
    Position += n;
    return n;
  }
  void StartReading() override {
    // Rewinding here lets the same object supply the full 64 MiB again on each run.
    Position = 0;
    Size = kDataBytes;
    Busy = true;
  }
  void FinishReading() override { Busy = false; }
};

void BM_WaveOutWrite(benchmark::State& state) {
  // Declared before the writer, so it is destroyed after it and outlives the pointer the writer
  // was given.
  TZeroInput in;
  qm::TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(TempPath("out.wav"));
  for (auto _ : state) {
    out.Run();
    while (out.Status() != qm::TOutputStatus::Idle) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  state.SetBytesProcessed(state.iterations() * kDataBytes);
  ::unlink(TempPath("out.wav").c_str());
}
// Wall time is used because this thread mostly sleeps while polling, and its CPU time would
// understate the work.
BENCHMARK(BM_WaveOutWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor for any writer: the same bytes written with plain 16 KiB
// write() calls into a new file, as the kernel's page cache takes them.
void BM_PlainFileWrite(benchmark::State& state) {
  std::vector<uint8_t> block(16384, 0x11);
  std::string path = TempPath("plain.raw");
  for (auto _ : state) {
    // Truncating makes each pass start from an empty file, as a new output would.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (int64_t done = 0; done < kDataBytes; done += block.size())
      if (::write(fd, block.data(), block.size()) < 0) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kDataBytes);
  ::unlink(path.c_str());
}
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  // Filling both buffers here touches their pages before timing starts.
  std::vector<uint8_t> src(kDataBytes, 1), dst(kDataBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kDataBytes);
    // Forces the copied bytes to count as observed, so the compiler cannot drop the copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kDataBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
