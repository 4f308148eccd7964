// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "encoders/audio_vorbis.h"
#include "tests/support/format_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;
using namespace vorbis_messages;
using enum TVorbisBitRate;
using audio_messages::kOutputFileNameIsNotAssigned;

// Velmora's writer settings: quality 0.2, serial 0, one plain comment line.
std::unique_ptr<TVorbisOut> VelmoraWriter(TAudioInput& input, const std::string& file) {
  auto out = std::make_unique<TVorbisOut>();
  out->SetInput(&input);
  out->SetFileName(file);
  out->SetComments({"Conversion par Quillmoor"});
  return out;
}

// A writer left at its defaults: the file it makes is one quality-driven
// stream (no bit-rate bounds in its identification header) with serial 0
// and no comment of its own, written over what was there.
TEST(VorbisOut, DefaultsGiveAQualityDrivenStreamWithSerialZero) {
  TempDir dir;
  WriteText(dir / "song.OGG", "an older file, longer than nothing at all");
  TPcmInput input(SinePcm(16, 2, 22050, 22050, 0.5), 2, 22050, 16);
  TVorbisOut out;
  out.SetInput(&input);
  out.SetFileName(dir / "song.OGG");
  ASSERT_EQ(RunToEnd(out), "");
  const Bytes file = ReadFile(dir / "song.OGG");
  for (const TOggPage& page : ReadOggPages(file)) EXPECT_EQ(page.serial, 0u);
  // The identification packet: "\x01vorbis", version, channels, rate, then
  // the maximum, nominal and minimum bit rates; a bound of 0 or -1 is none.
  const size_t id = 28;
  ASSERT_GT(file.size(), id + 30u);
  ASSERT_EQ(std::string(file.begin() + id, file.begin() + id + 7), "\x01vorbis");
  EXPECT_LE(static_cast<int32_t>(Get32(file, id + 16)), 0) << "no maximum";
  EXPECT_GT(static_cast<int32_t>(Get32(file, id + 20)), 0) << "a nominal rate for the quality";
  EXPECT_LE(static_cast<int32_t>(Get32(file, id + 24)), 0) << "no minimum";
  EXPECT_TRUE(UserComments(dir / "song.OGG").empty());
  EXPECT_EQ(out.FileMode(), foRewrite);
  out.SetFileMode(foAppend);
  EXPECT_EQ(out.FileMode(), foAppend) << "this writer honours foAppend";
  EXPECT_EQ(VorbisBitRateValue(brAutoSelect), -1);
  EXPECT_EQ(VorbisBitRateValue(br45), 45000);
  EXPECT_EQ(VorbisBitRateValue(br499), 499000);
}

TEST(VorbisOut, BitrateSettersKeepMinimumBelowNominalBelowMaximum) {
  enum Which { Nominal, Maximum, Minimum };
  struct Step { Which which; TVorbisBitRate value; };
  struct Case {
    const char* why;
    std::vector<Step> steps;
    TVorbisBitRate minimum, nominal, maximum;
  };
  const Case cases[] = {
      {"a maximum is ignored while the nominal bitrate selects quality",
       {{Maximum, br192}}, brAutoSelect, brAutoSelect, brAutoSelect},
      {"a minimum other than brAutoSelect is ignored then too",
       {{Minimum, br64}}, brAutoSelect, brAutoSelect, brAutoSelect},
      {"a nominal bitrate alone leaves the bounds unset",
       {{Nominal, br128}}, brAutoSelect, br128, br128},
      {"bounds on both sides are kept",
       {{Nominal, br128}, {Maximum, br192}, {Minimum, br96}}, br96, br128, br192},
      {"a maximum below the nominal bitrate is ignored",
       {{Nominal, br128}, {Maximum, br96}}, brAutoSelect, br128, br128},
      {"a minimum above the nominal bitrate is ignored",
       {{Nominal, br128}, {Minimum, br160}}, brAutoSelect, br128, br128},
      {"raising the nominal bitrate raises the maximum with it",
       {{Nominal, br96}, {Maximum, br112}, {Nominal, br160}}, brAutoSelect, br160, br160},
      {"lowering the nominal bitrate lowers the minimum with it",
       {{Nominal, br128}, {Minimum, br112}, {Nominal, br64}}, br64, br64, br128},
      {"the maximum may go back to brAutoSelect",
       {{Nominal, br128}, {Maximum, br192}, {Maximum, brAutoSelect}}, brAutoSelect, br128, brAutoSelect},
      {"brAutoSelect as nominal bitrate resets all three",
       {{Nominal, br128}, {Maximum, br192}, {Minimum, br96}, {Nominal, brAutoSelect}},
       brAutoSelect, brAutoSelect, brAutoSelect},
  };
  for (const Case& c : cases) {
    TVorbisOut out;
    for (const Step& s : c.steps) {
      if (s.which == Nominal) out.SetDesiredNominalBitrate(s.value);
      if (s.which == Maximum) out.SetDesiredMaximumBitrate(s.value);
      if (s.which == Minimum) out.SetMinimumBitrate(s.value);
    }
    EXPECT_EQ(out.MinimumBitrate(), c.minimum) << c.why;
    EXPECT_EQ(out.DesiredNominalBitrate(), c.nominal) << c.why;
    EXPECT_EQ(out.DesiredMaximumBitrate(), c.maximum) << c.why;
  }
}

// The stream's layout: the identification header alone on the first page,
// the other two headers on pages of their own (granule 0) before any audio,
// one serial throughout, and the end-of-stream mark on the last page only.
void ExpectStreamLayout(const std::vector<TOggPage>& pages, uint32_t serial) {
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(pages[0].Bos());
  EXPECT_EQ(pages[0].packetsEnded, 1);
  EXPECT_EQ(pages[0].granule, 0);
  int headersEnded = 0;
  size_t i = 0;
  for (; i < pages.size() && headersEnded < 3; ++i) {
    EXPECT_EQ(pages[i].granule, 0) << "page " << i << " holds a header packet";
    headersEnded += pages[i].packetsEnded;
  }
  EXPECT_EQ(headersEnded, 3) << "an audio packet ends on a header page";
  for (size_t k = 0; k < pages.size(); ++k) {
    EXPECT_EQ(pages[k].serial, serial);
    EXPECT_EQ(pages[k].sequence, k);
    EXPECT_EQ(pages[k].Eos(), k + 1 == pages.size()) << "page " << k;
    if (k > 0) {
      EXPECT_FALSE(pages[k].Bos());
    }
  }
}

struct Format { int channels; int sampleRate; int bits = 16; };

class VorbisOutFormats : public ::testing::TestWithParam<Format> {};

// The samples as the reference encoder reads them: it takes 8, 16 and 24
// bits, so 32-bit samples go to it as their top 24 bits (a difference far
// below anything the encoder keeps).
Bytes ReferenceWav(const Format& f, const Bytes& pcm) {
  if (f.bits != 32) return MakePcmWav(f.channels, f.sampleRate, f.bits, pcm);
  Bytes top;
  for (size_t i = 0; i < pcm.size(); i += 4) top.insert(top.end(), pcm.begin() + i + 1, pcm.begin() + i + 4);
  return MakePcmWav(f.channels, f.sampleRate, 24, top);
}

// Our file against the real encoder's at the same quality (-q 2 is
// quality 0.2) on the same samples: decoded, both hold every input frame
// and sound the same. The reference encoder reads wide samples at their
// full resolution and puts surround channels in the Vorbis order, so a
// channel out of place or a sample cut short shows as a distance.
TEST_P(VorbisOutFormats, EncodesEveryFrameAsFaithfullyAsTheReferenceEncoder) {
  const Format f = GetParam();
  TempDir dir;
  const int frames = f.sampleRate * 3 / 2 + 123;  // not a whole number of blocks
  const Bytes pcm = SinePcm(f.bits, f.channels, f.sampleRate, frames, 0.5);
  TPcmInput input(pcm, f.channels, f.sampleRate, f.bits);
  auto out = VelmoraWriter(input, dir / "song.OGG");
  ASSERT_EQ(RunToEnd(*out), "");

  const std::string info = OggInfo(dir / "song.OGG");
  EXPECT_NE(info.find("serial: 00000000"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels: " + std::to_string(f.channels)), std::string::npos) << info;
  EXPECT_NE(info.find("Rate: " + std::to_string(f.sampleRate)), std::string::npos) << info;
  EXPECT_EQ(UserComments(dir / "song.OGG"), std::vector<std::string>{"COMMENT=Conversion par Quillmoor"});
  ExpectStreamLayout(ReadOggPages(ReadFile(dir / "song.OGG")), 0);

  WriteFile(dir / "song.wav", ReferenceWav(f, pcm));
  ASSERT_EQ(test::Run({"oggenc", "-Q", "-q", "2", "-o", dir / "ref.ogg", dir / "song.wav"}).status, 0);
  const std::vector<float> ours = FfmpegDecode(dir / "song.OGG");
  const std::vector<float> ref = FfmpegDecode(dir / "ref.ogg");
  EXPECT_EQ(OggFrames(dir / "song.OGG", f.channels), static_cast<size_t>(frames));
  // Relative RMS distances: ours sits within 2% (-34 dB) of the reference
  // decode and is at most 10% further from the input than the reference.
  std::vector<float> in;
  for (int16_t s : BytesToS16(SinePcm(16, f.channels, f.sampleRate, frames, 0.5))) in.push_back(s / 32768.0f);
  EXPECT_LT(RelativeDistance(ours, ref), 0.02) << "differs from the reference encoding";
  EXPECT_LT(RelativeDistance(ours, in), 1.1 * RelativeDistance(ref, in)) << "less faithful";
}

INSTANTIATE_TEST_SUITE_P(MonoStereo, VorbisOutFormats,
                         ::testing::Values(Format{1, 44100}, Format{2, 44100}, Format{1, 22050}, Format{2, 22050}),
                         [](const auto& p) {
                           return std::to_string(p.param.channels) + "ch" + std::to_string(p.param.sampleRate);
                         });

INSTANTIATE_TEST_SUITE_P(WidthsAndSurround, VorbisOutFormats,
                         ::testing::Values(Format{1, 44100, 8}, Format{2, 44100, 24}, Format{2, 48000, 32},
                                           Format{3, 44100, 16}, Format{6, 48000, 24}, Format{8, 48000, 16}),
                         [](const auto& p) {
                           return std::to_string(p.param.channels) + "ch" + std::to_string(p.param.sampleRate) +
                                  "_" + std::to_string(p.param.bits) + "bit";
                         });

// A file with no audio never takes its name; a stream written through (a
// pipe here) is still a whole one.
TEST(VorbisOut, EmptyInputGivesHeaderPagesAndAnEndOfStreamPage) {
  TempDir dir;
  TPcmInput input({}, 2, 44100);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto out = VelmoraWriter(input, "/dev/fd/" + std::to_string(ends[1]));
  ASSERT_EQ(RunToEnd(*out), "");
  close(ends[1]);
  Bytes stream;
  unsigned char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) stream.insert(stream.end(), buffer, buffer + n);
  close(ends[0]);
  WriteFile(dir / "empty.OGG", stream);
  const auto pages = ReadOggPages(ReadFile(dir / "empty.OGG"));
  ExpectStreamLayout(pages, 0);
  EXPECT_EQ(pages.back().packetsEnded, 1) << "one empty audio packet ends the stream";
  EXPECT_EQ(DecodeOgg(dir / "empty.OGG").Frames(), 0u);
  EXPECT_EQ(input.starts, 1);
  EXPECT_EQ(input.finishes, 1);

  // libvorbis closes an empty stream with a packet at granule 0, which
  // ogginfo questions; the reference encoder's empty file gets the same
  // remark and nothing else is said of ours.
  WriteFile(dir / "empty.wav", MakePcmWav(2, 44100, 16, {}));
  ASSERT_EQ(test::Run({"oggenc", "-Q", "-q", "2", "-o", dir / "ref.ogg", dir / "empty.wav"}).status, 0);
  EXPECT_EQ(OggInfoRemarks(dir / "empty.OGG"), OggInfoRemarks(dir / "ref.ogg"));
}

// Reads need not end on a frame boundary: every frame still reaches the
// file, in its channel, and a read shorter than a frame does not end it.
TEST(VorbisOut, ReadsThatSplitFramesLoseNothing) {
  struct Case { int channels; int32_t piece; };
  const Case cases[] = {{2, 6}, {2, 2}, {2, 65535}, {1, 3}, {1, 1}};
  const int frames = 4410;
  for (const Case& c : cases) {
    SCOPED_TRACE("channels " + std::to_string(c.channels) + ", reads of " + std::to_string(c.piece));
    TempDir dir;
    const Bytes pcm = SineS16(c.channels, 44100, frames, 0.5);
    TPcmInput input(pcm, c.channels, 44100, 16, c.piece);
    auto out = VelmoraWriter(input, dir / "split.OGG");
    ASSERT_EQ(RunToEnd(*out), "");
    OggInfo(dir / "split.OGG");
    const TPcm decoded = DecodeOgg(dir / "split.OGG");
    EXPECT_EQ(decoded.Frames(), static_cast<size_t>(frames));
    EXPECT_LT(RelativeDistance(decoded.samples, BytesToS16(pcm)), 0.05);
  }
}

TEST(VorbisOut, CommentLinesKeepTheirOwnValues) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    const char* why;
  };
  const Case cases[] = {
      {{"Conversion par Quillmoor"}, {"COMMENT=Conversion par Quillmoor"}, "a plain line is a COMMENT field"},
      {{"ARTIST=A", "artist=B"}, {"ARTIST=A", "artist=B"}, "tags equal but for case keep their own values"},
      {{"TITLE=a=b", "EMPTY="}, {"TITLE=a=b", "EMPTY="}, "the value runs from the first '='"},
      {{}, {}, "no lines, no comments"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TPcmInput input(SineS16(1, 22050, 2000), 1, 22050);
    auto out = VelmoraWriter(input, dir / "c.OGG");
    out->SetComments(c.lines);
    ASSERT_EQ(RunToEnd(*out), "");
    EXPECT_EQ(UserComments(dir / "c.OGG"), c.expected) << c.why;
  }
}

TEST(VorbisOut, ASecondRunWritesNoUserComments) {
  TempDir dir;
  TPcmInput input(SineS16(1, 22050, 2000), 1, 22050);
  auto out = VelmoraWriter(input, dir / "first.OGG");
  ASSERT_EQ(RunToEnd(*out), "");
  EXPECT_TRUE(out->Comments().empty()) << "a finished run empties the list";
  out->SetFileName(dir / "second.OGG");
  ASSERT_EQ(RunToEnd(*out), "");
  EXPECT_EQ(UserComments(dir / "first.OGG").size(), 1u);
  EXPECT_TRUE(UserComments(dir / "second.OGG").empty());
  OggInfo(dir / "second.OGG");
}

TEST(VorbisOut, AppendAddsAChainedStreamAfterTheExistingBytes) {
  TempDir dir;
  // Noise fills several pages per stream: a stream held in one audio page
  // is decoded short by oggdec when it reads a chain.
  const Bytes first = NoiseS16(2, 30000, 1), second = NoiseS16(2, 20000, 2);
  {
    TPcmInput input(first, 2, 44100);
    auto out = VelmoraWriter(input, dir / "chain.OGG");
    out->SetFileMode(foAppend);  // no file yet: created
    ASSERT_EQ(RunToEnd(*out), "");
  }
  const Bytes before = ReadFile(dir / "chain.OGG");
  {
    TPcmInput input(second, 2, 44100);
    auto out = VelmoraWriter(input, dir / "chain.OGG");
    out->SetFileMode(foAppend);
    out->SetSerial(1);  // a chained stream needs a serial of its own
    ASSERT_EQ(RunToEnd(*out), "");
  }
  const Bytes after = ReadFile(dir / "chain.OGG");
  ASSERT_GT(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the existing stream is kept as it was";
  const std::string info = OggInfo(dir / "chain.OGG");
  EXPECT_NE(info.find("serial: 00000001"), std::string::npos) << info;
  EXPECT_EQ(DecodeOggStreamed(dir / "chain.OGG").size(), 2u * 50000);

  // foRewrite replaces the chain with one stream.
  TPcmInput input(second, 2, 44100);
  auto out = VelmoraWriter(input, dir / "chain.OGG");
  ASSERT_EQ(RunToEnd(*out), "");
  EXPECT_EQ(DecodeOgg(dir / "chain.OGG").Frames(), 20000u);
}

TEST(VorbisOut, ManagedBitratesReachTheStreamHeader) {
  struct Case {
    TVorbisBitRate nominal, maximum, minimum;
    const char *upper, *nominalText, *lower;
  };
  const Case cases[] = {
      {br128, brAutoSelect, brAutoSelect, "Upper bitrate: 128", "Nominal bitrate: 128", "Lower bitrate: 128"},
      {br128, br192, br96, "Upper bitrate: 192", "Nominal bitrate: 128", "Lower bitrate: 96"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TPcmInput input(SineS16(2, 44100, 20000), 2, 44100);
    auto out = VelmoraWriter(input, dir / "cbr.OGG");
    out->SetDesiredNominalBitrate(c.nominal);
    out->SetDesiredMaximumBitrate(c.maximum);
    out->SetMinimumBitrate(c.minimum);
    ASSERT_EQ(RunToEnd(*out), "");
    const std::string info = OggInfo(dir / "cbr.OGG");
    for (const char* text : {c.upper, c.nominalText, c.lower})
      EXPECT_NE(info.find(text), std::string::npos) << text << " in\n" << info;
    EXPECT_EQ(DecodeOgg(dir / "cbr.OGG").Frames(), 20000u);
  }
}

// ogginfo's figure after `label` ("Average bitrate: 99.1 kb/s"), -1 when
// it says none.
double OggInfoKbps(const std::string& info, const std::string& label) {
  const size_t at = info.find(label + ": ");
  return at == std::string::npos ? -1 : std::stod(info.substr(at + label.size() + 2));
}

// The usual encoder's rules: an average alone is only a target (no limit
// in the header, none held), Managed makes it hard, and a limit holds
// whatever it is given with, the quality included.
TEST(VorbisOut, BitrateRulesReachTheHeaderAndHoldTheirLimits) {
  struct Case {
    std::optional<int32_t> average, min, max;
    bool managed;
    float compression;
    double upper, nominal, lower;  // kbit/s in the header; -1: not set
    const char* why;
  };
  const Case cases[] = {
      {100, {}, {}, false, 0.2f, -1, 100, -1, "a target, no limits"},
      {100, {}, {}, true, 0.2f, 100, 100, 100, "managed: hard at the average"},
      {128, {}, 150, false, 0.2f, 150, 128, -1, "a target under a ceiling"},
      {{}, {}, 200, false, 0.2f, 200, 0, -1, "a quality within its ceiling keeps its bitrate"},
      {{}, {}, 96, false, 1.0f, 96, 0, -1, "the best quality under a ceiling it cannot keep to"},
      {{}, 128, {}, false, 0.0f, -1, 0, 128, "the lowest quality over a floor"},
      {{}, 100, 160, false, 0.4f, 160, 0, 100, "a quality between both limits"},
  };
  const int frames = 44100 * 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    TPcmInput input(NoiseS16(2, frames, 7), 2, 44100);
    auto out = VelmoraWriter(input, dir / "rules.OGG");
    out->SetCompression(c.compression);
    out->SetBitrateRules({c.average, c.min, c.max, c.managed});
    ASSERT_EQ(RunToEnd(*out), "");
    const std::string info = OggInfo(dir / "rules.OGG");
    auto header = [&](const char* label, double kbps) {
      if (kbps < 0) {
        EXPECT_NE(info.find(std::string(label) + " not set"), std::string::npos) << label << "\n" << info;
      } else if (kbps > 0) {
        EXPECT_DOUBLE_EQ(OggInfoKbps(info, label), kbps) << info;
      }
    };
    header("Upper bitrate", c.upper);
    header("Nominal bitrate", c.nominal);
    header("Lower bitrate", c.lower);
    const double average = OggInfoKbps(info, "Average bitrate");
    if (c.upper > 0) {
      EXPECT_LE(average, c.upper * 1.02);
    }
    if (c.lower > 0) {
      EXPECT_GE(average, c.lower * 0.95);
    }
    EXPECT_EQ(DecodeOgg(dir / "rules.OGG").Frames(), static_cast<size_t>(frames));
  }
}

// The span the library takes is asked of it: its edges encode, one past
// them is refused, and it follows the shape of the input.
TEST(VorbisAverageBitrateRange, IsTheLibrarysOwnAndFollowsTheShape) {
  BindVorbisLibraries();
  const TKbpsRange stereo = VorbisAverageBitrateRange(2, 44100), mono = VorbisAverageBitrateRange(1, 44100);
  ASSERT_LE(stereo.Min, stereo.Max);
  ASSERT_LE(mono.Min, mono.Max);
  EXPECT_LT(mono.Max, stereo.Max) << "one channel takes less";
  EXPECT_LT(VorbisAverageBitrateRange(2, 8000).Max, stereo.Max) << "a low rate takes less";
  struct Case {
    int32_t kbps;
    bool accepted;
  } cases[] = {{stereo.Min, true}, {stereo.Max, true}, {stereo.Min - 1, false}, {stereo.Max + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kbps);
    TempDir dir;
    TPcmInput input(NoiseS16(2, 4096, 3), 2, 44100);
    auto out = VelmoraWriter(input, dir / "edge.OGG");
    out->SetBitrateRules({c.kbps, {}, {}, false});
    const std::string failure = RunToEnd(*out);
    if (c.accepted) EXPECT_EQ(failure, "");
    else EXPECT_EQ(failure.rfind(kEncoderSetupRefused, 0), 0u) << failure;
  }
}

TEST(VorbisOut, StopEndsTheStreamWithItsEndOfStreamPage) {
  TempDir dir;
  const int frames = 44100 * 4;
  const Bytes pcm = SineS16(2, 44100, frames, 0.5);
  TPcmInput input(pcm, 2, 44100);
  auto out = VelmoraWriter(input, dir / "stopped.OGG");
  // Stop once a third of the input is read; the worker sees it next step.
  input.afterRead = [&](int32_t position) {
    if (position >= static_cast<int32_t>(pcm.size() / 3)) out->Stop();
  };
  ASSERT_EQ(RunToEnd(*out), "");
  EXPECT_EQ(input.finishes, 1);

  ExpectStreamLayout(ReadOggPages(ReadFile(dir / "stopped.OGG")), 0);
  OggInfo(dir / "stopped.OGG");
  const TPcm decoded = DecodeOgg(dir / "stopped.OGG");
  EXPECT_GT(decoded.Frames(), static_cast<size_t>(frames / 4));
  EXPECT_LT(decoded.Frames(), static_cast<size_t>(frames / 2));
  std::vector<int16_t> prefix = BytesToS16(pcm);
  prefix.resize(decoded.samples.size());
  EXPECT_LT(RelativeDistance(decoded.samples, prefix), 0.05) << "not a prefix of the input";
}

// A failed preparation reports its reason, leaves no file of its own and
// hands the input back finished.
TEST(VorbisOut, FailedPreparationLeavesNothingBehind) {
  struct Case {
    const char* why;
    int channels, sampleRate, bits;
    std::string file;  // relative to the test folder; empty: none assigned
    TVorbisBitRate nominal;
    std::string message;  // expected start of the reported message
  };
  const Case cases[] = {
      {"no file name", 2, 44100, 16, "", brAutoSelect, kOutputFileNameIsNotAssigned},
      {"12-bit samples", 1, 22050, 12, "a.OGG", brAutoSelect, pcm_to_float_messages::kShapeNotEncodable},
      {"nine channels", 9, 44100, 16, "a.OGG", brAutoSelect, pcm_to_float_messages::kShapeNotEncodable},
      {"a bitrate the encoder cannot give", 1, 8000, 16, "a.OGG", br499,
       std::string(kEncoderSetupRefused) + "unsupported mode"},
      {"a folder that does not exist", 2, 44100, 16, "missing/a.OGG", brAutoSelect, "Impossible de créer le fichier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    TPcmInput input(Bytes(4000, 0), c.channels, c.sampleRate, c.bits);
    TVorbisOut out;
    out.SetInput(&input);
    if (!c.file.empty()) out.SetFileName(dir / c.file);
    out.SetDesiredNominalBitrate(c.nominal);
    const std::string message = RunToEnd(out);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_FALSE(Exists(dir / "a.OGG"));
    EXPECT_EQ(input.starts, input.finishes);
    EXPECT_EQ(out.Status(), TOutputStatus::Idle);
  }
}

TEST(VorbisOut, FailedAppendKeepsTheExistingFileAsItWas) {
  TempDir dir;
  const Bytes existing = {'k', 'e', 'e', 'p'};
  WriteFile(dir / "old.OGG", existing);
  TPcmInput input(Bytes(4000, 0), 1, 8000);
  TVorbisOut out;
  out.SetInput(&input);
  out.SetFileName(dir / "old.OGG");
  out.SetFileMode(foAppend);
  out.SetDesiredNominalBitrate(br499);
  EXPECT_NE(RunToEnd(out), "");
  EXPECT_EQ(ReadFile(dir / "old.OGG"), existing);
}

}  // namespace
}  // namespace qm
