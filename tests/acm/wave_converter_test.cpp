// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/wave_converter.h"

#include <gtest/gtest.h>

#include "tests/acm/mp3_fixture.h"

namespace qm {
namespace {

using test::Bytes;
using test::PutId;
using test::Put16;
using test::Put32;

// RIFF/WAVE bytes from (identifier, body) pairs, with pad bytes after odd
// bodies unless `pad` is false.
Bytes Riff(const std::vector<std::pair<std::string, Bytes>>& chunks, bool pad = true, const char* riff = "RIFF") {
  Bytes b(riff, riff + 4);
  // The RIFF size field stays 0, so the loader has to find the chunks without its help.
  Put32(b, 0);
  PutId(b, "WAVE");
  for (const auto& [id, body] : chunks) {
    b.insert(b.end(), id.begin(), id.end());
    // The size counts the body alone, as RIFF prescribes. The pad byte below is left out of it: a
    // 7-byte body is declared as 7 and takes 8 bytes.
    Put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && body.size() % 2) b.push_back(0);
  }
  return b;
}

// An 18-byte WAVEFORMATEX: tag 85 is WAVE_FORMAT_MPEGLAYER3, then stereo, 44100 Hz and 8000 bytes
// per second (64 kbit/s). The last field is a cbSize of 0, so no Layer-3 extension follows.
Bytes Mp3Fmt() {
  Bytes b;
  Put16(b, 85);
  Put16(b, 2);
  Put32(b, 44100);
  Put32(b, 8000);
  Put16(b, 1);
  Put16(b, 0);
  Put16(b, 0);
  return b;
}

// Feeds a copy of `file` to the converter and returns a copy of what it then holds, so a caller
// can go on using both. The converter must come back rewound to 0, even when it found no data.
Bytes Load(const Bytes& file, TWaveConverter& converter) {
  TMemoryStream source;
  source.Adopt(Bytes(file));
  converter.LoadCompressedData(source);
  EXPECT_EQ(converter.Position(), 0);
  return Bytes(converter.Memory(), converter.Memory() + converter.Size());
}

TEST(WaveConverter, LoadTakesTheFirstFormatAndDataBodiesOnly) {
  const Bytes payload = {0xFF, 0xFB, 1, 2, 3, 4, 5};  // odd length: a pad byte follows
  // These 16 bytes contain a complete small data chunk: identifier, size 3 and 'xyz'. A loader
  // that searched for 'data' instead of stepping from chunk to chunk would return those three
  // bytes.
  const Bytes textWithData = {'I', 'N', 'F', 'O', 'd', 'a', 't', 'a', 3, 0, 0, 0, 'x', 'y', 'z', 0};
  Bytes truncated = Riff({{"fmt ", Mp3Fmt()}, {"data", payload}});
  // The four bytes removed are the pad byte and the payload's last three, 3, 4 and 5, while the
  // size field still says 7.
  truncated.resize(truncated.size() - 4);  // the data chunk ends early: 4 of 7 bytes there
  struct Case {
    Bytes file;
    Bytes expected;
    const char* why;
  };
  const Case cases[] = {
      {Riff({{"fmt ", Mp3Fmt()}, {"fact", Bytes(4)}, {"LIST", Bytes(26, 'a')}, {"data", payload}}), payload,
       "fmt, fact, LIST, data as ffmpeg writes them"},
      {Riff({{"fmt ", Mp3Fmt()}, {"LIST", textWithData}, {"data", payload}}), payload,
       "'data' inside another chunk's body is not a chunk"},
      {Riff({{"fmt ", Mp3Fmt()}, {"data", payload}, {"id3 ", textWithData}}), payload,
       "a chunk after the data, whose text holds 'data', does not replace it"},
      {Riff({{"fmt ", Mp3Fmt()}, {"junk", Bytes(3, 9)}, {"data", payload}}, false), payload,
       "odd body whose writer left the pad byte out"},
      {Riff({{"fmt ", Mp3Fmt()}, {"data", {}}, {"data", payload}}), {}, "the first data chunk is the data, even empty"},
      {truncated, Bytes(payload.begin(), payload.begin() + 4), "file cut inside the data: the bytes there"},
      {Riff({{"fmt ", Mp3Fmt()}, {"data", payload}}, true, "riff"), payload,
       "identifiers match in either case, as the reader matches them"},
      {Riff({{"fmt ", Mp3Fmt()}, {"junk", Bytes(3, 9)}, {"LIST", Bytes(4, 'a')}, {"data", payload}}, false), payload,
       "odd body without its pad byte, then LIST: the same layout the reader reads around PCM"},
      {Riff({{"fmt ", Mp3Fmt()}, {"JUNK", Bytes(9000, 0)}, {"data", payload}}), payload,
       "data after more than 8 KB of other chunks"},
      {Bytes{'R', 'I', 'F', 'F'}, {}, "no room for a header"},
  };
  for (const Case& c : cases) {
    TWaveConverter converter;
    EXPECT_TRUE(Load(c.file, converter) == c.expected) << c.why;
    if (!c.expected.empty()) {
      EXPECT_EQ(converter.SourceFormat()->wFormatTag, 85) << c.why;
    }
  }
}

TEST(WaveConverter, ShortFormatBodyIsFollowedByZeros) {
  Bytes fmt = Mp3Fmt();
  // Cutting at 16 bytes removes cbSize. The next bytes in the file are the 'da' of the data
  // identifier, which as a little-endian word would make cbSize 0x6164, or 24932.
  fmt.resize(16);
  TWaveConverter converter;
  Load(Riff({{"fmt ", fmt}, {"data", {1, 2}}}), converter);
  EXPECT_EQ(converter.SourceFormat()->nChannels, 2);
  EXPECT_EQ(converter.SourceFormat()->cbSize, 0) << "bytes 16 and 17 are not taken from the next chunk";
}

TEST(WaveConverter, PcmIsDecodedOnceAndMovedIntoTheImage) {
  if (!test::HaveTool("ffmpeg") || !test::HaveTool("mpg123")) GTEST_SKIP() << "needs ffmpeg and mpg123";
  test::TempDir dir;
  const Bytes file = test::mp3::FfmpegMp3Wav(dir, {1, 22050, 32, 0.8});
  const Bytes reference = test::mp3::Mpg123Pcm(dir, test::mp3::ChunkBody(file, "data"));
  ASSERT_FALSE(reference.empty());

  TWaveConverter converter;
  EXPECT_EQ(converter.MaxFormatSize(), kAcmMaxFormatSize);
  Load(file, converter);
  // With ACM_FORMATSUGGESTF_WFORMATTAG the target's tag is an input: it must be set before the
  // call, which fills in the rest of the PCM format.
  converter.TargetFormat()->wFormatTag = WAVE_FORMAT_PCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, converter.SourceFormat(), converter.TargetFormat(),
                             TWaveConverter::kFormatAreaSize, ACM_FORMATSUGGESTF_WFORMATTAG),
            MMSYSERR_NOERROR);
  ASSERT_EQ(converter.ConvertToPCM(), MMSYSERR_NOERROR);
  EXPECT_EQ(converter.Size(), static_cast<int64_t>(reference.size())) << "exactly the decoded length";
  EXPECT_EQ(converter.SourceFormat()->wFormatTag, WAVE_FORMAT_PCM);
  // Taken before WritePCMImage, because the converter holds nothing afterwards. The same address
  // in the image shows that the buffer itself changed owner.
  const uint8_t* decoded = converter.Memory();

  TMemoryStream image;
  converter.WritePCMImage(image);
  EXPECT_EQ(image.Memory(), decoded) << "the image is made in the decoded buffer, not in a copy";
  EXPECT_EQ(converter.Size(), 0);
  EXPECT_EQ(image.Position(), 0);
  const Bytes bytes(image.Memory(), image.Memory() + image.Size());
  EXPECT_TRUE(bytes == test::MakePcmWav(1, 22050, 16, reference)) << "the canonical 44-byte PCM header, then the PCM";
}

TEST(WaveConverter, PcmBeyondWhatAWavFileCanDeclareIsRefused) {
  if (!test::HaveTool("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  test::TempDir dir;
  // One 96-byte frame (32 kbit/s at 48000 Hz) decodes to 4608 bytes; enough
  // copies of it decode to more than 2 GiB, which the image's signed 32-bit
  // sizes cannot hold. Refused from the size query, before any decoding.
  const Bytes mp3 = test::mp3::FfmpegMp3(dir, {2, 48000, 32, 0.1}, false);
  ASSERT_GE(mp3.size(), 96u);
  // The division truncates to 466033, just short of the limit, so one more is added: 466034 frames
  // decode to 2147484672 bytes, 1024 over 2 GiB. The compressed input is only 466034 * 96 bytes,
  // about 45 MB.
  const size_t frames = (size_t{1} << 31) / 4608 + 1;
  Bytes data(frames * 96);
  for (size_t i = 0; i < frames; ++i) std::copy(mp3.begin(), mp3.begin() + 96, data.begin() + i * 96);

  TWaveConverter converter;
  // Adopt hands over bare frames with no WAV around them, so LoadCompressedData never runs and the
  // source format is filled in by hand; its 4000 bytes per second are the 32 kbit/s.
  converter.Adopt(std::move(data));
  *converter.SourceFormat() = WAVEFORMATEX{WAVE_FORMAT_MPEGLAYER3, 2, 48000, 4000, 1, 0, 0};
  converter.TargetFormat()->wFormatTag = WAVE_FORMAT_PCM;
  ASSERT_EQ(acmFormatSuggest(nullptr, converter.SourceFormat(), converter.TargetFormat(),
                             TWaveConverter::kFormatAreaSize, ACM_FORMATSUGGESTF_WFORMATTAG),
            MMSYSERR_NOERROR);
  EXPECT_EQ(converter.ConvertToPCM(), ACMERR_NOTPOSSIBLE);
}

TEST(WaveConverter, UndecodableDataFailsAndKeepsTheContents) {
  TWaveConverter converter;
  // An MPEG audio frame starts with eleven set bits. A run of 0x11 has no 0xFF byte, so there is
  // nowhere to sync.
  const Bytes junk(3000, 0x11);
  Load(Riff({{"fmt ", Mp3Fmt()}, {"data", junk}}), converter);
  converter.TargetFormat()->wFormatTag = WAVE_FORMAT_PCM;
  // The suggestion succeeds because it is given only the two formats, not the data; the junk comes
  // to light in ConvertToPCM.
  ASSERT_EQ(acmFormatSuggest(nullptr, converter.SourceFormat(), converter.TargetFormat(),
                             TWaveConverter::kFormatAreaSize, ACM_FORMATSUGGESTF_WFORMATTAG),
            MMSYSERR_NOERROR);
  EXPECT_EQ(converter.ConvertToPCM(), ACMERR_NOTPOSSIBLE);
  // A failed conversion must leave the compressed bytes and their format as they were: still 3000
  // bytes and tag 85.
  EXPECT_EQ(converter.Size(), static_cast<int64_t>(junk.size()));
  EXPECT_EQ(converter.SourceFormat()->wFormatTag, 85);
}

}  // namespace
}  // namespace qm
