// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz entry point of the WAV reader: arbitrary bytes become a file, which
// is read whole in whatever container its header names (RIFF, RF64/BW64,
// Wave64, AIFF and AIFF-C) as every coding the reader knows (integer PCM, float,
// A-law and mu-law, their extensible forms, IMA and Microsoft ADPCM, MPEG
// Layer-3 through the codec manager): the format queries, a
// full run, then a run over a range taken from the input with looping.
// Then the writer appends the file's own audio to a copy of it, which
// scans the copy's header as the append path does. Refusals are fine;
// anything else (a crash, an out-of-bounds access, undefined behaviour, a
// leak, a hang) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "readers/wave_in.h"
#include "wav/wave_out.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const char* shm = "/dev/shm";
    std::string tmpl = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/wavfuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
  }();
  return folder;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads one run, in pieces of changing sizes, up to `cap` bytes or a few
// thousand reads (a looping run never ends by itself).
void ReadRun(qm::TWaveIn& in, int64_t cap) {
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

// A writer whose run is taken step by step on the calling thread.
class TSteppedWaveOut : public qm::TWaveOut {
 public:
  using TWaveOut::TWaveOut;
  void StepThroughRun(int maxSteps) {
    Active_ = true;
    for (int steps = 0; steps < maxSteps && WriteChunk(false); ++steps) {
    }
    Active_ = false;
    FinishOutput();
  }
};

void AppendOwnAudio(const std::string& source, const std::string& copy, const uint8_t* data, size_t size,
                    qm::TWavType type) {
  WriteBytes(copy, data, size);
  qm::TComponent owner;
  auto* in = new qm::TWaveIn(&owner);
  in->SetFileName(source);
  auto* out = new TSteppedWaveOut(&owner);
  out->SetInput(in);
  out->SetFileName(copy);
  out->SetFileMode(qm::foAppend);
  out->SetWavType(type);
  out->SetBlockSize(static_cast<uint16_t>(size >= 2 ? (data[0] | data[1] << 8) : 512));
  try {
    out->PrepareOutput();
  } catch (const qm::Exception&) {
    return;  // refused: the input is finished and the copy released
  }
  out->StepThroughRun(64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = Folder() + "/in.wav", copy = Folder() + "/copy.wav";
  WriteBytes(source, data, size);
  // Every byte of a file decodes to at most a few bytes of PCM; looping
  // runs are cut off after a few times the file.
  const int64_t cap = 8 * static_cast<int64_t>(size) + (1 << 20);
  {
    qm::TWaveIn in;
    in.SetFileName(source);
    // Held open, the queries and the first run share one header scan (a
    // scan of bytes that hold no "RIFF" reads 8 KB one byte at a time).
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
      in.SetEndSample(tail[2] & 1 ? -1 : in.StartSample() + (tail[3] << 4));
      // Each restart of a looping run opens the file again, which for MPEG
      // Layer-3 data is a whole conversion: only the other codings loop.
      in.SetLoop((tail[2] & 2) && in.WavType() != qm::wtACM);
      ReadRun(in, cap);
    }
  }
  AppendOwnAudio(source, copy, data, size, size % 2 ? qm::wtDVIADPCM : qm::wtPCM);
  return 0;
}
