// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Lossless source files made in code, so that a reader's test starts no
// program: WAV of every coding, AIFF and AIFF-C, Wave64, and FLAC (native
// and in Ogg) through libFLAC's own encoder.
//
// Every writer takes the audio as the bytes the WAV reader delivers for it:
// interleaved, little-endian, 8-bit samples unsigned, floats in IEEE form,
// G.711 as its 8-bit codes. A test can then compare what a reader delivers
// for a container with the very bytes it was made from.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace qm::test {

enum class TCoding { Pcm, Float, MuLaw, ALaw };

// The shape of the audio: channels, frames per second, bits per sample and
// how a sample is coded (G.711 is always 8 bits).
struct TAudioShape {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  TCoding coding = TCoding::Pcm;
  int FrameBytes() const { return channels * bits / 8; }
};

// `frames` frames of a tone per channel (300 Hz, then 170 Hz higher per
// channel) at half of full scale, in `shape`'s coding. G.711 gets every code
// in turn instead, so that each one of the 256 is read at least once.
Bytes ToneBytes(const TAudioShape& shape, int frames);

// A WAV file: format tag 1, 3, 6 or 7, or WAVE_FORMAT_EXTENSIBLE with
// `channelMask` when the mask is not 0.
Bytes MakeWav(const TAudioShape& shape, const Bytes& data, uint32_t channelMask = 0);
// The same as RF64 (or BW64, `marker`): every 32-bit size all ones, the
// true ones in the ds64 chunk.
Bytes MakeRf64(const TAudioShape& shape, const Bytes& data, uint32_t channelMask = 0, const char* marker = "RF64");

struct TAiffOptions {
  bool aifc = false;          // FORM AIFC with a compression type; floats and G.711 are always AIFF-C
  bool littleEndian = false;  // AIFF-C "sowt": the samples stay little-endian
  Bytes id3;                  // an "ID3 " chunk after the sound data, when not empty
};
// An AIFF or AIFF-C file: COMM (the rate as an 80-bit extended float), then
// SSND. Integer samples are big-endian and 8-bit ones signed, as AIFF wants.
Bytes MakeAiff(const TAudioShape& shape, const Bytes& data, const TAiffOptions& options = {});

// A Wave64 file: GUID chunk names, 64-bit sizes that count the 24-byte
// chunk header, every chunk starting on an 8-byte boundary.
Bytes MakeWave64(const TAudioShape& shape, const Bytes& data, const Bytes& listChunkBody = {});

struct TFlacPicture {
  uint32_t type = 3;  // front cover
  std::string mime, description;
  Bytes data;
  uint32_t width = 0, height = 0, depth = 0;
};

// One track of a CUESHEET block: its number and its index points, each an
// index number and a position in sample frames from the start of the audio.
struct TFlacCueTrack {
  int number = 1;
  std::vector<std::pair<int, int64_t>> indices;
};

struct TFlacOptions {
  bool ogg = false;     // FLAC in Ogg rather than a native stream
  int blockSize = 0;    // frames per FLAC frame; 0: libFLAC's default
  int level = 5;        // compression level
  std::vector<std::pair<std::string, std::string>> comments;  // Vorbis comments, in order
  std::vector<TFlacPicture> pictures;
  std::vector<TFlacCueTrack> cueSheet;  // a CUESHEET block when not empty; the lead-out is added
  int leadOutNumber = 170;              // 0: the block has no lead-out (a damaged one)
  int64_t leadOutAt = -1;               // the lead-out's frame; -1: where the audio ends
};
// Encodes `data` (integer PCM in `shape`, 8 to 24 bits) to `path` with
// libFLAC, STREAMINFO's length and MD5 filled in; throws on any failure.
void WriteFlac(const std::string& path, const TAudioShape& shape, const Bytes& data, const TFlacOptions& options = {});

// Every container above, for tables of cases.
enum class TContainer { Wav, Rf64, Wave64, Aiff, Aifc, AifcSowt, Flac, OggFlac };
// Writes `data` to `path` in `container` with the writers' defaults; six
// channels are named as 5.1 where the container carries a channel mask.
void WriteAudioFile(const std::string& path, TContainer container, const TAudioShape& shape, const Bytes& data);

}  // namespace qm::test
