// SPDX-License-Identifier: GPL-3.0-or-later
// Every lossless container a ripping suite leaves, read through the reader
// the factory picks: the same audio as the plain WAV it was made from,
// byte for byte, whatever the container, its byte order or its sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "readers/flac_in.h"
#include "readers/reader_factory.h"
#include "tests/support/audio_files.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"

namespace qm {
namespace {

using namespace test;

struct TRead {
  int32_t bits = 0, channels = 0, rate = 0;
  int64_t size = 0;
  uint32_t mask = 0;
  bool recognised = false, supported = false;
  Bytes pcm;
  TReadReport report;
};

// Opens `path` as a converter does (factory, then the reader it picks) and
// reads one whole run in odd piece sizes.
TRead ReadSource(const std::string& path, sources::TSourceFormat expected) {
  TComponent owner;
  EXPECT_EQ(sources::ProbeSource(path).Format, expected) << path;
  TAudioFileIn* in = CreateSourceReader(owner, path);
  TFileInHold hold(*in);
  TRead r;
  r.recognised = in->FormatRecognised();
  r.supported = in->FormatSupported();
  if (!r.recognised || !r.supported) return r;
  r.bits = in->BitsPerSample();
  r.channels = in->Channels();
  r.rate = in->SampleRate();
  r.mask = in->ChannelMask();
  r.size = in->Size;
  r.pcm = ReadRun(*in, kOddSizes);
  r.report = in->ReadReport();
  return r;
}

class Containers : public testing::Test {
 protected:
  TempDir dir;
};

// The same audio in each container: the reader delivers exactly what it
// delivers for the plain WAV of the same samples. The names are chosen to
// mislead: the header decides, never the extension. The rates vary so that
// AIFF's 80-bit rate is read for more than one exponent, and the frame
// count is odd so that 8-bit mono needs its pad byte.
TEST_F(Containers, EachContainerDeliversTheSameAudioAsItsWav) {
  using enum TContainer;
  struct Case {
    const char* why;
    TAudioShape shape;
    TContainer kind;
    const char* name;
    sources::TSourceFormat format;
  };
  using enum TCoding;
  const std::vector<Case> cases = {
      {"RF64 16-bit stereo", {2, 44100, 16, Pcm}, Rf64, "a.aif", sources::TSourceFormat::Rf64},
      {"RF64 of 24-bit 5.1", {6, 48000, 24, Pcm}, Rf64, "b.wav", sources::TSourceFormat::Rf64},
      {"Wave64 16-bit stereo", {2, 44100, 16, Pcm}, Wave64, "c.wav", sources::TSourceFormat::Wave64},
      {"Wave64 of floats, odd-sized data padded to 8 bytes", {1, 22050, 32, Float}, Wave64, "d.w64", sources::TSourceFormat::Wave64},
      {"AIFF 16-bit, big-endian", {2, 44100, 16, Pcm}, Aiff, "e.wav", sources::TSourceFormat::Aiff},
      {"AIFF 8-bit: signed in AIFF, unsigned in WAV; odd SSND padded", {1, 8000, 8, Pcm}, Aiff, "f.aiff", sources::TSourceFormat::Aiff},
      {"AIFF 24-bit 5.1", {6, 96000, 24, Pcm}, Aiff, "g.aiff", sources::TSourceFormat::Aiff},
      {"AIFF 32-bit", {2, 11025, 32, Pcm}, Aiff, "h.aiff", sources::TSourceFormat::Aiff},
      {"AIFF-C NONE: AIFF's samples in an AIFF-C", {2, 44100, 16, Pcm}, Aifc, "i.aiff", sources::TSourceFormat::Aiff},
      {"AIFF-C sowt: little-endian inside", {2, 44100, 16, Pcm}, AifcSowt, "j.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C fl32", {2, 44100, 32, Float}, Aifc, "k.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C fl64", {1, 44100, 64, Float}, Aifc, "l.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C mu-law, every code", {1, 8000, 8, MuLaw}, Aifc, "m.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C A-law, every code", {2, 8000, 8, ALaw}, Aifc, "n.aifc", sources::TSourceFormat::Aiff},
      {"FLAC 16-bit stereo", {2, 44100, 16, Pcm}, Flac, "o", sources::TSourceFormat::Flac},
      {"FLAC 24-bit 5.1", {6, 48000, 24, Pcm}, Flac, "p.wav", sources::TSourceFormat::Flac},
      {"FLAC 8-bit mono", {1, 22050, 8, Pcm}, Flac, "q.flac", sources::TSourceFormat::Flac},
      {"FLAC in Ogg", {2, 44100, 16, Pcm}, OggFlac, "r.ogg", sources::TSourceFormat::OggFlac},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Bytes audio = ToneBytes(c.shape, 13231);
    const std::string wav = dir / (std::string(c.name) + "-src.wav"), out = dir / c.name;
    WriteFile(wav, MakeWav(c.shape, audio));
    WriteAudioFile(out, c.kind, c.shape, audio);
    const TRead want = ReadSource(wav, sources::TSourceFormat::Riff);
    const TRead got = ReadSource(out, c.format);
    ASSERT_TRUE(got.recognised && got.supported);
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.rate, want.rate);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.pcm.size(), want.pcm.size());
    EXPECT_TRUE(got.pcm == want.pcm) << "the samples differ";
    EXPECT_EQ(got.report.DamagedBlocks, 0);
    EXPECT_FALSE(got.report.EndedEarly);
    EXPECT_FALSE(got.report.ChecksumFailed);
  }
}

// FLAC names its speakers by channel count; the pipelines take them as a
// WAV channel mask (5.1: front pair, centre, LFE, back pair).
TEST_F(Containers, FlacChannelOrderBecomesAChannelMask) {
  const TAudioShape six{6, 44100, 16};
  WriteFlac(dir / "six.flac", six, ToneBytes(six, 4410));
  EXPECT_EQ(ReadSource(dir / "six.flac", sources::TSourceFormat::Flac).mask, 0x3Fu);
}

// Sizes a streaming writer leaves, and 64-bit sizes: the audio runs to the
// end of the file, and a 64-bit size is taken whole.
TEST_F(Containers, StreamedAndWideSizesReadToTheEnd) {
  const Bytes audio = SineS16(2, 8000, 1000);
  // RF64 with ds64: data size 0xFFFFFFFF in the chunk, the real one in ds64.
  Bytes rf64;
  PutId(rf64, "RF64"); Put32(rf64, 0xFFFFFFFF); PutId(rf64, "WAVE");
  PutId(rf64, "ds64"); Put32(rf64, 28);
  for (uint64_t v : {uint64_t{0}, uint64_t{audio.size() - 400}, uint64_t{0}}) { Put32(rf64, static_cast<uint32_t>(v)); Put32(rf64, static_cast<uint32_t>(v >> 32)); }
  Put32(rf64, 0);
  const Bytes plain = MakePcmWav(2, 8000, 16, audio);
  rf64.insert(rf64.end(), plain.begin() + 12, plain.begin() + 36);  // fmt chunk
  PutId(rf64, "data"); Put32(rf64, 0xFFFFFFFF);
  rf64.insert(rf64.end(), audio.begin(), audio.end());
  WriteFile(dir / "rf64", rf64);
  const TRead r = ReadSource(dir / "rf64", sources::TSourceFormat::Rf64);
  EXPECT_EQ(r.size, static_cast<int64_t>(audio.size()) - 400) << "ds64's size, not the end of the file";
  EXPECT_TRUE(r.pcm == Bytes(audio.begin(), audio.end() - 400));

  // A plain WAV whose data size is 0: to the end.
  Bytes zero = plain;
  zero[40] = zero[41] = zero[42] = zero[43] = 0;
  WriteFile(dir / "zero.wav", zero);
  EXPECT_TRUE(ReadSource(dir / "zero.wav", sources::TSourceFormat::Riff).pcm == audio);
}

// A 32-bit data size that wrapped: the data chunk is the last, and the file
// holds exactly 4 GiB more than it says. All of it is read, and the report
// says so. (The file is sparse: nothing of it is written but the header.)
TEST_F(Containers, WrappedDataSizeReadsToTheEndAndIsReported) {
  const std::string path = dir / "wrapped.wav";
  const int64_t declared = 4000;
  Bytes header = MakePcmWav(2, 44100, 16, {});
  header[40] = declared & 0xFF;
  header[41] = (declared >> 8) & 0xFF;
  WriteFile(path, header);
  ASSERT_EQ(::truncate(path.c_str(), 44 + declared + (int64_t{1} << 32)), 0);
  TComponent owner;
  TAudioFileIn* in = CreateSourceReader(owner, path);
  TFileInHold hold(*in);
  EXPECT_EQ(in->Size, declared + (int64_t{1} << 32));
  in->StartReading();
  EXPECT_TRUE(in->ReadReport().SizeWrapped);
  in->FinishReading();

  // Short by anything else, the declared size holds: a chunk follows.
  ASSERT_EQ(::truncate(path.c_str(), 44 + declared + 100), 0);
  TAudioFileIn* other = CreateSourceReader(owner, path);
  TFileInHold hold2(*other);
  EXPECT_EQ(other->Size, declared);
}

}  // namespace
}  // namespace qm
