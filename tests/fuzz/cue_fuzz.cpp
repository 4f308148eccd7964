// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz entry point of the cue sheet reader and the album plan: arbitrary
// bytes become a sheet in a folder that also holds small images (a WAV of
// 44100 Hz stereo 16-bit, a raw CD image of the same length, and a WAV of
// another format, so mixed formats within a track come up). The album is
// planned through the readers the programs use, and every planned track is
// read to its end through its track input. Refusals are fine; a crash, an
// out-of-bounds access, undefined behaviour, a leak or a hang is a fault,
// and so are a planned track with no audio (the converter takes every
// planned track to have at least one stretch) and a track whose input
// delivers more than its planned length.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "cue/cue_album.h"
#include "readers/reader_factory.h"

namespace {

void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A tone, not silence: the plan's silence check then reads the whole
// stretch it looks at instead of stopping at the first block.
std::vector<uint8_t> Tone(int frames, int channels, int bits) {
  std::vector<uint8_t> pcm;
  for (int i = 0; i < frames; ++i) {
    const double s = std::sin(i * 0.0627) * 0.5;
    for (int c = 0; c < channels; ++c) {
      if (bits == 8)
        pcm.push_back(static_cast<uint8_t>(128 + s * 127));
      else
        Put(pcm, static_cast<uint16_t>(static_cast<int16_t>(s * 32767)), 2);
    }
  }
  return pcm;
}

std::vector<uint8_t> Wave(int rate, int channels, int bits, const std::vector<uint8_t>& pcm) {
  std::vector<uint8_t> w;
  const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
  for (char c : std::string("RIFF")) w.push_back(static_cast<uint8_t>(c));
  Put(w, static_cast<uint32_t>(36 + pcm.size()), 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
  Put(w, 16, 4);
  Put(w, 1, 2);
  Put(w, static_cast<uint32_t>(channels), 2);
  Put(w, static_cast<uint32_t>(rate), 4);
  Put(w, static_cast<uint32_t>(rate) * align, 4);
  Put(w, align, 2);
  Put(w, static_cast<uint32_t>(bits), 2);
  for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
  Put(w, static_cast<uint32_t>(pcm.size()), 4);
  w.insert(w.end(), pcm.begin(), pcm.end());
  return w;
}

// The folder and its images, made once per process. One second of CD audio
// is 75 sheet frames, so index times up to 00:01:00 fall inside.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* shm = "/dev/shm";
    std::string tmpl = std::string(access(shm, W_OK) == 0 ? shm : "/tmp") + "/cuefuzz.XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    const std::vector<uint8_t> cd = Tone(44100, 2, 16);
    const std::vector<uint8_t> wav = Wave(44100, 2, 16, cd);
    const std::vector<uint8_t> other = Wave(22050, 1, 8, Tone(11025, 1, 8));
    WriteBytes(tmpl + "/img.wav", wav.data(), wav.size());
    WriteBytes(tmpl + "/img.bin", cd.data(), cd.size());
    WriteBytes(tmpl + "/other.wav", other.data(), other.size());
    return tmpl;
  }();
  return folder;
}

std::unique_ptr<qm::TAudioFileIn> OpenSource(const std::string& path) { return qm::CreateSourceReader(path); }

// Reads the track to its end in pieces of changing sizes; the images are
// small, so a run past `cap` bytes can only be a reader that never ends.
void ReadTrack(const qm::cue::TCueAlbumTrack& track) {
  static uint8_t buffer[20000];
  const int32_t pieces[] = {16384, 1, 333, 20000, 2, 4};
  auto in = qm::cue::MakeTrackInput(track, OpenSource);
  const int64_t frameBytes = static_cast<int64_t>(in->Channels()) * (in->BitsPerSample() / 8);
  in->TotalTime();
  in->StartReading();
  int64_t total = 0;
  const int64_t cap = 64 << 20;
  for (size_t k = 0; total < cap; ++k) {
    const int32_t n = in->ReadData(buffer, pieces[k % 6]);
    if (n <= 0) break;
    total += n;
  }
  in->FinishReading();
  // The plan promised this many frames; more is a wrong track boundary.
  if (frameBytes > 0 && total > track.Frames * frameBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string sheet = Folder() + "/a.cue";
  WriteBytes(sheet, data, size);
  qm::cue::TCueAlbumOptions options;
  options.OpenReader = OpenSource;
  qm::cue::TCueAlbum album;
  try {
    album = qm::cue::LoadCueAlbum(sheet, options);
  } catch (const std::exception&) {
    return 0;  // refused, naming its line
  }
  for (const auto& track : album.Tracks) {
    if (track.Sources.empty() || track.Frames <= 0) std::abort();
    try {
      ReadTrack(track);
    } catch (const std::exception&) {
      // A reader that gives up on damage raises; that is a report, not a fault.
    }
  }
  return 0;
}
