// SPDX-License-Identifier: GPL-3.0-or-later
// Every lossless container a ripping suite leaves, read through the reader
// the factory picks: the same audio as the plain WAV it was made from,
// byte for byte, whatever the container, its byte order or its sizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "flac/flac_in.h"
#include "sources/audio_source.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "wav/audio_wave.h"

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
  void SetUp() override {
    for (const char* tool : {"sox", "ffmpeg"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  // A tone per channel, as sox writes a plain WAV of this coding.
  std::string MakeWav(const std::string& name, int channels, const char* encoding, int bits) {
    const std::string wav = dir / (name + ".wav");
    std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "44100", "-c", std::to_string(channels), "-e",
                                     encoding, "-b", std::to_string(bits), wav, "synth", "0.3"};
    for (int c = 0; c < channels; ++c) argv.insert(argv.end(), {"sine", std::to_string(300 + 170 * c)});
    argv.insert(argv.end(), {"gain", "-6"});
    RunResult r = test::Run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return wav;
  }
  TempDir dir;
};

// The same audio in each container: the reader delivers exactly what it
// delivers for the WAV it came from. The names are chosen to mislead: the
// header decides, never the extension.
TEST_F(Containers, EachContainerDeliversTheSameAudioAsItsWav) {
  struct Case {
    const char* why;
    const char* encoding;
    int bits, channels;
    std::vector<std::string> tool;  // makes OUT from IN
    const char* out;
    sources::TSourceFormat kind;
  };
  const std::vector<Case> cases = {
      {"RF64 as ffmpeg writes it when told to", "signed-integer", 16, 2,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s16le", "-rf64", "always", "-f", "wav", "OUT"}, "a.aif", sources::TSourceFormat::Rf64},
      {"RF64 of 24-bit 5.1", "signed-integer", 24, 6,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s24le", "-rf64", "always", "-f", "wav", "OUT"}, "b.wav", sources::TSourceFormat::Rf64},
      {"Wave64 as sox writes it", "signed-integer", 16, 2, {"sox", "IN", "-t", "w64", "OUT"}, "c.wav", sources::TSourceFormat::Wave64},
      {"Wave64 of floats", "floating-point", 32, 1, {"sox", "IN", "-t", "w64", "OUT"}, "d.w64", sources::TSourceFormat::Wave64},
      {"AIFF 16-bit, big-endian", "signed-integer", 16, 2, {"sox", "IN", "-t", "aiff", "OUT"}, "e.wav", sources::TSourceFormat::Aiff},
      {"AIFF 8-bit: signed in AIFF, unsigned in WAV", "unsigned-integer", 8, 1, {"sox", "IN", "-t", "aiff", "OUT"}, "f.aiff", sources::TSourceFormat::Aiff},
      {"AIFF 24-bit 5.1 by ffmpeg", "signed-integer", 24, 6,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s24be", "-f", "aiff", "OUT"}, "g.aiff", sources::TSourceFormat::Aiff},
      {"AIFF 32-bit", "signed-integer", 32, 2, {"sox", "IN", "-t", "aiff", "OUT"}, "h.aiff", sources::TSourceFormat::Aiff},
      {"AIFF-C sowt: little-endian inside", "signed-integer", 16, 2,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_s16le", "-f", "aiff", "OUT"}, "i.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C fl32", "floating-point", 32, 2, {"sox", "IN", "-t", "aifc", "-e", "floating-point", "OUT"}, "j.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C fl64", "floating-point", 64, 1,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_f64be", "-f", "aiff", "OUT"}, "k.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C mu-law", "u-law", 8, 1, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_mulaw", "-f", "aiff", "OUT"}, "l.aifc", sources::TSourceFormat::Aiff},
      {"AIFF-C A-law", "a-law", 8, 2, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "pcm_alaw", "-f", "aiff", "OUT"}, "m.aifc", sources::TSourceFormat::Aiff},
      {"FLAC 16-bit by ffmpeg", "signed-integer", 16, 2, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "flac", "OUT.flac"}, "n", sources::TSourceFormat::Flac},
      {"FLAC 24-bit 5.1 by ffmpeg", "signed-integer", 24, 6,
       {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "flac", "OUT.flac"}, "o", sources::TSourceFormat::Flac},
      {"FLAC 8-bit by sox", "unsigned-integer", 8, 1, {"sox", "IN", "-t", "flac", "OUT"}, "p.wav", sources::TSourceFormat::Flac},
      {"FLAC in Ogg", "signed-integer", 16, 2, {"ffmpeg", "-v", "error", "-i", "IN", "-c:a", "flac", "-f", "ogg", "OUT"}, "q.ogg", sources::TSourceFormat::OggFlac},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string wav = MakeWav(std::string(c.out) + "-src", c.channels, c.encoding, c.bits);
    std::string out = dir / c.out;
    std::vector<std::string> argv = c.tool;
    for (auto& a : argv) {
      if (a == "IN") a = wav;
      else if (a == "OUT") a = out;
      else if (a == "OUT.flac") a = out = out + ".flac";
    }
    RunResult made = test::Run(argv);
    ASSERT_EQ(made.status, 0) << made.err;
    const TRead want = ReadSource(wav, sources::TSourceFormat::Riff);
    const TRead got = ReadSource(out, c.kind);
    ASSERT_TRUE(got.recognised && got.supported);
    EXPECT_EQ(got.bits, want.bits);
    EXPECT_EQ(got.channels, want.channels);
    EXPECT_EQ(got.rate, want.rate);
    // A FLAC stream in Ogg written where the muxer could not come back
    // announces no length: the run tells it.
    if (got.size != -1 || c.kind != sources::TSourceFormat::OggFlac) {
      EXPECT_EQ(got.size, want.size);
    }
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
  const std::string wav = MakeWav("six", 6, "signed-integer", 16);
  ASSERT_EQ(test::Run({"sox", wav, dir / "six.flac"}).status, 0);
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
