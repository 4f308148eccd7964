// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz entry point of the FLAC reader: arbitrary bytes become a file that
// the factory looks at and TFlacIn reads whole through libFLAC (native or
// Ogg, whatever the bytes say): the format queries, a full run, then a run
// from a sample taken from the input, looping. Refusals and damage reports
// are fine; a crash, an out-of-bounds access, undefined behaviour, a leak
// or a hang is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "readers/flac_in.h"
#include "readers/reader_factory.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const char* shm = "/dev/shm";
    std::string tmpl = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/flacfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return folder;
}

// One run in pieces of changing sizes, up to `cap` bytes (a looping run
// never ends by itself).
void ReadRun(qm::TAudioFileIn& in, int64_t cap) {
  static uint8_t buffer[20000];
  const int32_t pieces[] = {16384, 1, 333, 20000, 2};
  in.StartReading();
  int64_t total = 0;
  for (size_t k = 0; total < cap && k < 5000; ++k) {
    int32_t n = in.ReadData(buffer, pieces[k % 5]);
    if (n == 0) break;
    total += n;
  }
  in.FinishReading();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/in.flac";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  qm::sources::ProbeSource(path);
  // A FLAC frame may decode to far more PCM than its bytes (a constant
  // subframe of 65535 samples takes a few bytes): the cap bounds the time.
  const int64_t cap = 64 * static_cast<int64_t>(size) + (4 << 20);
  qm::TFlacIn in;
  in.SetFileName(path);
  in.OpenFile();
  in.BitsPerSample();
  in.Channels();
  in.SampleRate();
  in.TotalTime();
  ReadRun(in, cap);
  in.CloseFile();
  if (size >= 4) {
    const uint8_t* tail = data + size - 4;
    in.SetStartSample(tail[0] | (tail[1] & 0x3F) << 8);
    in.SetLoop(tail[2] & 2);
    ReadRun(in, cap);
  }
  return 0;
}
