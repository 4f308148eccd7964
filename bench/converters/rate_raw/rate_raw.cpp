// SPDX-License-Identifier: GPL-3.0-or-later
// Converts a raw 16-bit PCM file with the rate converter, for instruction
// counts under callgrind beside other resamplers run on the same file.
//
//   rate_raw CHANNELS IN_HZ OUT_HZ in.raw out.raw
//
// OUT_HZ 0 copies the file through the same reads and writes with no
// converter: the run to subtract, so that only the conversion is counted.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/converters/memory_input.h"
#include "converters/audio_converters.h"

namespace {

std::vector<uint8_t> ReadFile(const char* name) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(name, "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: rate_raw CHANNELS IN_HZ OUT_HZ in.raw out.raw\n");
    return 2;
  }
  const int32_t channels = std::atoi(argv[1]), inRate = std::atoi(argv[2]), outRate = std::atoi(argv[3]);
  std::vector<uint8_t> data = ReadFile(argv[4]);
  FILE* out = std::fopen(argv[5], "wb");
  if (data.empty() || !out) {
    std::fprintf(stderr, "rate_raw: cannot read %s or write %s\n", argv[4], argv[5]);
    return 1;
  }
  qm::bench::TMemoryPcmInput source(channels, inRate, std::move(data));
  qm::TRateConverter conv;
  qm::TAudioInput* in = &source;
  if (outRate > 0) {
    conv.SetInput(&source);
    conv.SetOutSampleRate(outRate);
    in = &conv;
  }
  std::vector<uint8_t> buf(16384);  // the encoders' read size
  in->StartReading();
  for (int32_t n; (n = in->ReadData(buf.data(), static_cast<int32_t>(buf.size()))) > 0;)
    std::fwrite(buf.data(), 1, static_cast<size_t>(n), out);
  in->FinishReading();
  conv.SetInput(nullptr);
  return std::fclose(out) == 0 ? 0 : 1;
}
