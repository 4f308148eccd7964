// Fuzz entry point of the cue sheet reader: arbitrary bytes become a sheet
// beside a one-second WAV image (and the same audio raw, for BINARY and
// MOTOROLA), which is recognised, read, planned and checked as the programs
// do, then every planned track is read whole from its image. Refusals are
// fine; anything else (a crash, an out-of-bounds access, undefined
// behaviour, a leak, a hang, a track that delivers another length than
// planned) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cue/cue_album.h"

namespace {

constexpr int kRate = 44100;

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// The folder with its images, made once: a.wav (16-bit stereo, a ramp that
// is never digital silence), b.bin the same samples raw.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* shm = "/dev/shm";
    std::string tmpl = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/cuefuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    std::string pcm;
    for (int i = 0; i < kRate * 2; ++i) {
      const auto s = static_cast<uint16_t>(i * 37 + 1);
      pcm += static_cast<char>(s & 0xFF);
      pcm += static_cast<char>(s >> 8);
    }
    std::string wav = "RIFF";
    Put32(wav, static_cast<uint32_t>(36 + pcm.size()));
    wav += "WAVEfmt ";
    Put32(wav, 16);
    wav += std::string("\x01\x00\x02\x00", 4);
    Put32(wav, kRate);
    Put32(wav, kRate * 4);
    wav += std::string("\x04\x00\x10\x00", 4);
    wav += "data";
    Put32(wav, static_cast<uint32_t>(pcm.size()));
    WriteBytes(tmpl + "/a.wav", wav + pcm);
    WriteBytes(tmpl + "/b.bin", pcm);
    return tmpl;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sheet = Folder() + "/disc.cue";
  WriteBytes(sheet, std::string(reinterpret_cast<const char*>(data), size));
  qm::cue::LooksLikeCueSheet(sheet);
  qm::cue::TCueAlbum album;
  try {
    album = qm::cue::LoadCueAlbum(sheet);
  } catch (const std::exception&) {
    return 0;  // refused: fine
  }
  std::vector<uint8_t> block(16384);
  for (const auto& t : album.Tracks) {
    auto in = qm::cue::MakeTrackInput(t);
    in->StartReading();
    int64_t total = 0;
    for (int32_t n; (n = in->ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;) total += n;
    in->FinishReading();
    // Every track was planned inside its files, which nothing changes here.
    if (total != t.Frames * 4 || in->ReadReport().EndedEarly) std::abort();
  }
  return 0;
}
