// SPDX-License-Identifier: GPL-3.0-or-later
// The probe of an input's head: what each head is taken for, where the
// container begins, and that a source made by the factory is probed once
// however often its reader opens it.
#include <gtest/gtest.h>

#include <string>

#include "readers/reader_factory.h"
#include "probe/source_probe.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm::sources {
namespace {

using namespace test;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Junk(size_t n) { return Bytes(n, 0xA5); }

// An ID3v2 tag of `body` bytes (its size in four 7-bit bytes).
Bytes Id3v2(uint32_t body) {
  Bytes b = Text("ID3");
  b.insert(b.end(), {4, 0, 0, static_cast<uint8_t>(body >> 21 & 0x7F), static_cast<uint8_t>(body >> 14 & 0x7F),
                     static_cast<uint8_t>(body >> 7 & 0x7F), static_cast<uint8_t>(body & 0x7F)});
  b.resize(b.size() + body, 0);
  return b;
}

// The first page of an Ogg stream whose first packet starts with `packet`.
Bytes OggPage(const std::string& packet) {
  Bytes b = Text("OggS");
  b.resize(26, 0);
  b.push_back(1);  // one segment
  b.push_back(static_cast<uint8_t>(packet.size()));
  return Cat(b, Text(packet));
}

Bytes Wave64Head() {
  const uint8_t guid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  Bytes b(guid, guid + 16);
  b.resize(40, 0);
  return b;
}

Bytes Form(const char* kind) {
  Bytes b = Text("FORM");
  Put32(b, 0);
  return Cat(b, Text(kind));
}

std::string Rems(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "REM COMMENT \"a long note that a ripper left behind\"\r\n";
  return s;
}

TEST(SourceProbe, EachHeadIsTakenForWhatItIs) {
  const Bytes wav = MakePcmWav(2, 44100, 16, SineS16(2, 44100, 100));
  Bytes lowerCase = wav;
  for (int i : {0, 1, 2, 3, 8, 9, 10, 11}) lowerCase[static_cast<size_t>(i)] |= 0x20;
  Bytes rf64 = wav, bw64 = wav;
  std::copy_n("RF64", 4, rf64.begin());
  std::copy_n("BW64", 4, bw64.begin());
  struct Case {
    const char* why;
    Bytes head;
    TSourceFormat format;
    int64_t start = 0;
  };
  const Case cases[] = {
      {"a plain WAV", wav, TSourceFormat::Riff},
      {"markers in lower case, as the walk always took them", lowerCase, TSourceFormat::Riff},
      {"a WAV behind bytes a tool left ahead of it", Cat(Junk(100), wav), TSourceFormat::Riff, 100},
      {"a WAV whose marker ends past the search bound", Cat(Junk(8190), wav), TSourceFormat::Unknown},
      {"RF64", rf64, TSourceFormat::Rf64},
      {"BW64 is RF64's layout", bw64, TSourceFormat::Rf64},
      {"Wave64", Wave64Head(), TSourceFormat::Wave64},
      {"AIFF", Form("AIFF"), TSourceFormat::Aiff},
      {"AIFF-C", Form("AIFC"), TSourceFormat::Aiff},
      {"another FORM kind is no audio we read", Form("8SVX"), TSourceFormat::Unknown},
      {"FLAC", Cat(Text("fLaC"), Junk(40)), TSourceFormat::Flac},
      {"FLAC behind an ID3v2 tag", Cat(Id3v2(20), Text("fLaC")), TSourceFormat::Flac, 30},
      {"an ID3v2 tag ahead of a WAV", Cat(Id3v2(20), wav), TSourceFormat::Riff, 30},
      {"FLAC in Ogg", OggPage("\x7F" "FLAC\x01\x00"), TSourceFormat::OggFlac},
      {"Vorbis in Ogg is not a source", OggPage("\x01vorbis"), TSourceFormat::Unknown},
      {"a sheet", Text("REM DATE 2001\nFILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n"), TSourceFormat::CueSheet},
      {"a sheet with a byte-order mark and CR LF", Text("\xEF\xBB\xBF\r\nPERFORMER \"A\"\r\nTRACK 01 AUDIO\r\n"),
       TSourceFormat::CueSheet},
      {"a sheet whose FILE line lies beyond the first head",
       Text(Rems(20000) + "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n"), TSourceFormat::CueSheet},
      {"prose that starts like a sheet", Text("TITLE one\nTrack list: a, b\n"), TSourceFormat::Unknown},
      {"a sheet's words in a binary file", Cat(Text("FILE \"a.wav\" WAVE\n"), Bytes(4, 0)), TSourceFormat::Unknown},
      {"nothing at all", {}, TSourceFormat::Unknown},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "in", c.head);
    const TSourceProbe p = ProbeSource(dir / "in");
    EXPECT_EQ(p.Format, c.format) << c.why;
    if (p.Format == c.format && c.format != TSourceFormat::Unknown) {
      EXPECT_EQ(p.Start, c.start) << c.why;
    }
  }
}

// A sheet that calls its image BINARY or MOTOROLA means headerless samples,
// unless the file plainly opens with a container; a marker elsewhere in the
// samples is audio that happens to spell it.
TEST(SourceProbe, RawHintKeepsWhatHasNoContainerAtItsStart) {
  const Bytes wav = MakePcmWav(2, 44100, 16, SineS16(2, 44100, 100));
  struct Case {
    const char* why;
    Bytes head;
    TRawHint hint;
    TSourceFormat format;
  };
  const Case cases[] = {
      {"samples", Junk(5000), TRawHint::LittleEndian, TSourceFormat::RawCd},
      {"samples that spell the marker past their start", Cat(Junk(100), wav), TRawHint::LittleEndian,
       TSourceFormat::RawCd},
      {"a WAV called BINARY", wav, TRawHint::LittleEndian, TSourceFormat::Riff},
      {"a Wave64 image called BINARY", Wave64Head(), TRawHint::LittleEndian, TSourceFormat::Wave64},
      {"a FLAC image called MOTOROLA", Cat(Text("fLaC"), Junk(40)), TRawHint::BigEndian, TSourceFormat::Flac},
      {"text is samples too", Text("FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\n"), TRawHint::BigEndian,
       TSourceFormat::RawCd},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir / "img", c.head);
    const TSourceProbe p = ProbeSource(dir / "img", c.hint);
    EXPECT_EQ(p.Format, c.format) << c.why;
    if (p.Format == TSourceFormat::RawCd) {
      EXPECT_EQ(p.RawBigEndian, c.hint == TRawHint::BigEndian) << c.why;
    }
  }
  // A file that cannot be read is left to its reader to report.
  EXPECT_EQ(ProbeSource(dir / "missing").Format, TSourceFormat::Unknown);
  EXPECT_EQ(ProbeSource(dir / "missing", TRawHint::LittleEndian).Format, TSourceFormat::RawCd);
  EXPECT_EQ(ProbeSource(dir.Path()).Format, TSourceFormat::Unknown) << "a folder";
}

// The factory probes; the reader it makes opens, reopens and reads the file
// without looking at its head again. A WAV behind leading bytes is read
// where the probe found it.
TEST(SourceProbe, AFactoryReaderIsProbedOnceHoweverOftenItOpens) {
  const Bytes audio = SineS16(2, 44100, 3000);
  TempDir dir;
  WriteFile(dir / "a.wav", Cat(Junk(300), MakePcmWav(2, 44100, 16, audio)));
  const int64_t before = ProbesMade();
  TComponent owner;
  TAudioFileIn* in = CreateSourceReader(owner, dir / "a.wav");
  EXPECT_EQ(in->BitsPerSample(), 16);  // an open and a close
  EXPECT_EQ(in->Channels(), 2);        // another
  Bytes got;
  {
    TFileInHold hold(*in);
    got = ReadRun(*in, kOddSizes);
  }
  EXPECT_EQ(ProbesMade() - before, 1);
  EXPECT_TRUE(got == audio);
}

}  // namespace
}  // namespace qm::sources
