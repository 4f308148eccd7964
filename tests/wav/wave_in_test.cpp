// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"
#include "readers/wave_in.h"

namespace qm {
namespace {

using test::Bytes;
using test::Put16;
using test::Put32;
using test::PutId;
using test::TempDir;

// Neighbouring samples differ by 7, so a dropped, repeated or shifted sample shows up in a
// comparison. The longest ramp here, 2000 samples, ends at 10993 and stays within 16 bits.
Bytes Ramp16(int frames, int channels) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames * channels; ++i) s.push_back(static_cast<int16_t>(i * 7 - 3000));
  return test::S16ToBytes(s);
}

// Builds the 16-byte body only; the chunk's identifier and size are left to the caller. Rates are
// multiplied out before the division by 8, so 4-bit stereo at 1000 Hz gives 1000 bytes per second
// and a 1-byte block.
Bytes FmtBody(uint16_t tag, int channels, int rate, int bits) {
  Bytes b;
  Put16(b, tag);
  Put16(b, channels);
  Put32(b, rate);
  Put32(b, rate * channels * bits / 8);
  Put16(b, channels * bits / 8);
  Put16(b, bits);
  return b;
}

// The prefix goes in front of "RIFF" and is not counted in the RIFF size, as with stray bytes
// ahead of a real file.
Bytes Riff(const Bytes& chunks, const Bytes& prefix = {}) {
  Bytes b = prefix;
  PutId(b, "RIFF");
  Put32(b, static_cast<uint32_t>(chunks.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

Bytes ReadAll(TWaveIn& in, int32_t piece = 1000) { return test::ReadRun(in, {piece}); }

TEST(WaveIn, CanonicalFileOpensAtOffset44) {
  TempDir dir;
  Bytes data = Ramp16(1000, 2);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, 44100, 16, data));
  TWaveIn in;
  in.SetFileName(dir / "a.wav");
  in.OpenFile();
  EXPECT_EQ(in.WavType(), wtPCM);
  // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header.
  EXPECT_EQ(in.DataOffset, 44);
  EXPECT_EQ(in.Size, 4000);
  EXPECT_EQ(in.TotalSamples, 1000);
  in.CloseFile();
  EXPECT_EQ(in.OpenCount(), 0);
  // Asked after CloseFile, so each query has to open the file for itself and leave the count at 0
  // again.
  EXPECT_EQ(in.Channels(), 2);
  EXPECT_EQ(in.SampleRate(), 44100);
  EXPECT_EQ(in.BitsPerSample(), 16);
  EXPECT_EQ(in.OpenCount(), 0) << "format queries open and close";
  EXPECT_EQ(ReadAll(in, 333), data);
}

// Header layouts: which are read, and what they deliver.
TEST(WaveIn, HeaderScanTable) {
  Bytes data = Ramp16(10, 1);
  Bytes fmt = FmtBody(1, 1, 8000, 16);
  // The size field holds the body length without the pad byte. With pad false an odd chunk is
  // followed directly by the next identifier, at an odd offset.
  auto chunks = [&](std::initializer_list<std::pair<const char*, Bytes>> list, bool pad = true) {
    Bytes b;
    for (const auto& [id, body] : list) {
      // Copies exactly four bytes instead of stopping at a zero, which lets "fmt\0" through as an
      // identifier.
      b.insert(b.end(), id, id + 4);
      Put32(b, static_cast<uint32_t>(body.size()));
      b.insert(b.end(), body.begin(), body.end());
      if (pad && body.size() % 2) b.push_back(0);
    }
    return b;
  };
  Bytes odd(5, 'x');
  // Larger than 8 KB, to put the data chunk beyond the span in which RIFF itself is searched for.
  Bytes bigList(9000, 0);
  struct Case {
    const char* why;
    Bytes file;
    bool supported;
  };
  // The search bound is pinned from both sides: RIFF at offset 8179 is found, at 8180 it is not.
  // With its 12 header bytes the first ends at 8191, the second at 8192.
  const Case cases[] = {
      {"bytes before RIFF are passed over", Riff(chunks({{"fmt ", fmt}, {"data", data}}), Bytes(37, 0xAB)), true},
      {"case variants of identifiers match", Riff(chunks({{"FMT ", fmt}, {"Data", data}})), true},
      {"a space matches a zero byte", Riff(chunks({{"fmt\0", fmt}, {"data", data}})), true},
      {"LIST before fmt and fact in PCM are skipped",
       Riff(chunks({{"LIST", Bytes(12, 1)}, {"fmt ", fmt}, {"fact", Bytes(4, 0)}, {"data", data}})), true},
      {"odd chunk followed by its pad byte", Riff(chunks({{"fmt ", fmt}, {"junk", odd}, {"data", data}})), true},
      {"odd chunk whose writer left the pad out", Riff(chunks({{"fmt ", fmt}, {"junk", odd}, {"data", data}}, false)),
       true},
      {"an unknown coding (GSM 6.10) is unsupported", Riff(chunks({{"fmt ", FmtBody(0x31, 1, 8000, 0)}, {"data", data}})),
       false},
      {"an extensible header too short for its sub-format",
       Riff(chunks({{"fmt ", FmtBody(65534, 1, 8000, 16)}, {"data", data}})), false},
      {"data before fmt is not recognised", Riff(chunks({{"data", data}, {"fmt ", fmt}})), false},
      {"data after more than 8 KB of other chunks", Riff(chunks({{"fmt ", fmt}, {"LIST", bigList}, {"data", data}})),
       true},
      {"odd chunk without its pad byte, then LIST",
       Riff(chunks({{"fmt ", fmt}, {"junk", odd}, {"LIST", Bytes(4, 'a')}, {"data", data}}, false)), true},
      {"RIFF found just inside the search bound", Riff(chunks({{"fmt ", fmt}, {"data", data}}), Bytes(8179, 0xAB)),
       true},
      {"RIFF beyond the search bound", Riff(chunks({{"fmt ", fmt}, {"data", data}}), Bytes(8180, 0xAB)), false},
      {"a chunk size running past the end", Riff(chunks({{"fmt ", fmt}, {"LIST", Bytes(6, 0)}})), false},
      {"no RIFF at all", chunks({{"fmt ", fmt}, {"data", data}}), false},
      {"empty file", Bytes{}, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    test::WriteFile(dir / "x.wav", c.file);
    TWaveIn in;
    in.SetFileName(dir / "x.wav");
    in.OpenFile();
    EXPECT_EQ(in.WavType() == wtPCM, c.supported) << c.why;
    in.CloseFile();
    // A file that is not recognised delivers an empty run; it does not throw.
    EXPECT_EQ(ReadAll(in), c.supported ? data : Bytes{}) << c.why;
  }
}

TEST(WaveIn, RangesSelectFramesAndSizes) {
  TempDir dir;
  Bytes data = Ramp16(1000, 2);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, 44100, 16, data));
  struct Case { int32_t start, end, size; };
  // The end is exclusive and -1 means the end of the file. At 4 bytes per frame, 100..200 is 400
  // bytes and 100..-1 is 900 frames, 3600 bytes.
  const Case cases[] = {{100, -1, 3600}, {100, 200, 400}, {0, 10, 40}, {0, -1, 4000}};
  for (const auto& c : cases) {
    TWaveIn in;
    in.SetFileName(dir / "a.wav");
    in.SetStartSample(c.start);
    in.SetEndSample(c.end);
    Bytes got = ReadAll(in, 777);
    // Checked after the run, when Size covers the selected range and not the whole data chunk.
    EXPECT_EQ(in.Size, c.size) << c.start << ".." << c.end;
    EXPECT_EQ(got, Bytes(data.begin() + 4 * c.start, data.begin() + 4 * c.start + c.size)) << c.start << ".." << c.end;
  }
}

TEST(WaveIn, LoopDeliversTheRangeOverAndOver) {
  TempDir dir;
  Bytes data = Ramp16(100, 1);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(1, 8000, 16, data));
  TWaveIn in;
  in.SetFileName(dir / "a.wav");
  in.SetStartSample(10);
  in.SetLoop(true);
  in.StartReading();
  Bytes buf(50), got;
  // One lap is 90 frames of 2 bytes, 180 bytes. As 50 does not divide 180, requests fall across
  // the wrap; the bytes read beyond three laps are not compared.
  while (got.size() < 3 * 180) {
    int32_t n = in.ReadData(buf.data(), 50);
    // A looping run has no end of its own, so a return of 0 would keep this loop going for ever.
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  in.FinishReading();
  Bytes range(data.begin() + 20, data.end());
  for (int lap = 0; lap < 3; ++lap)
    EXPECT_EQ(Bytes(got.begin() + lap * 180, got.begin() + (lap + 1) * 180), range) << "lap " << lap;

  // An empty range ends even with Loop set.
  in.SetStartSample(0);
  // Here 0 is a real end, unlike -1, and leaves no frames. Restarting such a range would never
  // deliver a byte.
  in.SetEndSample(0);
  EXPECT_TRUE(ReadAll(in).empty());
}

TEST(WaveIn, StreamedAndOversizedDataSizesReadToTheEnd) {
  TempDir dir;
  Bytes data = Ramp16(100, 1);
  Bytes file = test::MakePcmWav(1, 8000, 16, data);
  // The header still announces 200 data bytes, but only 150 remain.
  test::WriteFile(dir / "short.wav", Bytes(file.begin(), file.end() - 50));
  TWaveIn in;
  in.SetFileName(dir / "short.wav");
  EXPECT_EQ(ReadAll(in), Bytes(data.begin(), data.end() - 50)) << "a file cut short is read to its end";
  EXPECT_FALSE(in.ReadReport().EndedEarly) << "the length was known to be short before the run";
  // Sizes as streaming writers leave them, and bit 31 set: a size, not a sign.
  for (uint32_t size : {0u, 0xFFFFFFFFu, 0x80000000u + 200u}) {
    Bytes streamed = file;
    // Overwrites the data size, the last four bytes of the 44-byte header, lowest byte first.
    for (int i = 0; i < 4; ++i) streamed[40 + i] = static_cast<uint8_t>(size >> (8 * i));
    test::WriteFile(dir / "streamed.wav", streamed);
    in.SetFileName(dir / "streamed.wav");
    EXPECT_EQ(ReadAll(in), data) << std::hex << size;
    EXPECT_EQ(in.TotalSamples, 100) << std::hex << size;
  }
}

TEST(WaveIn, InputThatShrinksDuringTheRunIsReportedAsEndedEarly) {
  TempDir dir;
  Bytes data(3 * TWaveIn::kBufferSize, 7);
  test::WriteFile(dir / "a.wav", test::MakePcmWav(1, 8000, 16, data));
  TWaveIn in;
  in.SetFileName(dir / "a.wav");
  uint8_t buf[TWaveIn::kBufferSize];
  in.StartReading();
  // The first buffer is taken at full length before the file is cut, leaving 100 data bytes for
  // the reads that follow.
  EXPECT_EQ(in.ReadData(buf, TWaveIn::kBufferSize), TWaveIn::kBufferSize);
  ::truncate((dir / "a.wav").c_str(), 44 + TWaveIn::kBufferSize + 100);
  int64_t rest = 0;
  for (int32_t n; (n = in.ReadData(buf, TWaveIn::kBufferSize)) > 0;) rest += n;
  in.FinishReading();
  EXPECT_EQ(rest, 100);
  const TReadReport& report = in.ReadReport();
  EXPECT_TRUE(report.EndedEarly);
  // 16-bit mono at 8000 Hz is 16000 bytes per second. The announced time keeps the length found at
  // the start; the delivered time counts what was handed out.
  EXPECT_DOUBLE_EQ(report.SecondsAnnounced, 3.0 * TWaveIn::kBufferSize / 16000);
  EXPECT_DOUBLE_EQ(report.SecondsDelivered, (TWaveIn::kBufferSize + 100) / 16000.0);
}

TEST(WaveIn, ErrorsAndCounting) {
  TempDir dir;
  test::WriteFile(dir / "a.wav", test::MakePcmWav(1, 8000, 8, Bytes(10, 128)));
  TWaveIn in;
  uint8_t buf[4];
  EXPECT_THROW(in.ReadData(buf, 4), EAudioException);
  EXPECT_THROW(in.StartReading(), EAudioException) << "no file name";
  in.SetFileName(dir / "missing.wav");
  EXPECT_THROW(in.StartReading(), EStreamError);
  // The same object has to start normally after the two failed starts, so a failure may not leave
  // it busy or open.
  in.SetFileName(dir / "a.wav");
  in.StartReading();
  EXPECT_THROW(in.StartReading(), EAudioException) << "already busy";
  // The refused second start must not disturb the run in progress or add to the count.
  EXPECT_EQ(in.OpenCount(), 1);
  EXPECT_EQ(in.Channels(), 1);
  EXPECT_EQ(in.OpenCount(), 1) << "a query during a run only counts";
  in.FinishReading();
  EXPECT_EQ(in.OpenCount(), 0);
  // Ten 8-bit samples at 8000 Hz last 1.25 ms, which is 0 in whole seconds.
  EXPECT_EQ(in.TotalTime(), 0);
}

TEST(WaveIn, TotalTimeOfZeroChannelsIsZeroAndTheFileIsClosed) {
  TempDir dir;
  Bytes file = test::MakePcmWav(1, 8000, 16, Bytes(16000 * 3, 0));
  test::WriteFile(dir / "a.wav", file);
  TWaveIn in;
  in.SetFileName(dir / "a.wav");
  EXPECT_EQ(in.TotalTime(), 3);
  // Low byte of the channel count, after 12 bytes of RIFF header, 8 of chunk header and 2 of
  // format tag. The high byte is already 0.
  file[22] = 0;  // channels
  test::WriteFile(dir / "a.wav", file);
  // The name is not set again, so the changed header must be read afresh. Zero channels make a
  // frame of zero bytes, which cannot be divided by.
  EXPECT_EQ(in.TotalTime(), 0);
  EXPECT_EQ(in.OpenCount(), 0);
}

TEST(WaveIn, TotalTimeCountsFractionalBytesPerSample) {
  // 6000 data bytes of stereo at 1000 Hz: the sample width decides the time.
  struct Case {
    int bits;
    // Rounded to whole seconds: 16-bit gives 6000 / 4000 = 1.5, so 2. A 4-bit sample is half a
    // byte, 1000 bytes per second and 6 seconds; counted as a whole byte it would give 3.
    int32_t seconds;
  } cases[] = {{16, 2}, {24, 1}, {12, 2}, {4, 6}, {8, 3}};
  TempDir dir;
  for (const Case& c : cases) {
    Bytes chunks;
    PutId(chunks, "fmt ");
    Put32(chunks, 16);
    Bytes fmt = FmtBody(1, 2, 1000, c.bits);
    chunks.insert(chunks.end(), fmt.begin(), fmt.end());
    PutId(chunks, "data");
    Put32(chunks, 6000);
    chunks.resize(chunks.size() + 6000, 0);
    test::WriteFile(dir / "a.wav", Riff(chunks));
    TWaveIn in;
    in.SetFileName(dir / "a.wav");
    EXPECT_EQ(in.TotalTime(), c.seconds) << c.bits << "-bit";
  }
}

TEST(WaveIn, HoldKeepsTheFileOpenUntilItEnds) {
  TempDir dir;
  test::WriteFile(dir / "a.wav", test::MakePcmWav(1, 8000, 16, Bytes(100, 0)));
  TWaveIn in;
  in.SetFileName(dir / "a.wav");
  {
    TFileInHold hold(in);
    EXPECT_EQ(in.OpenCount(), 1);
    TFileInHold moved = std::move(hold);
    // The source must let go, or its destructor would close the file a second time.
    EXPECT_FALSE(hold.Holds());
    EXPECT_EQ(in.OpenCount(), 1) << "a move hands the open on";
    in.StartReading();
    in.FinishReading();
    EXPECT_EQ(in.OpenCount(), 1) << "a run inside the hold leaves it open";
    moved.Release();
    // The second call has to do nothing, or the count would drop below 0.
    moved.Release();
    EXPECT_EQ(in.OpenCount(), 0) << "released once, whatever the calls";
    // Not released by hand: leaving the block must close the file, which the check after it
    // confirms.
    TFileInHold again(in);
  }
  EXPECT_EQ(in.OpenCount(), 0);
}

}  // namespace
}  // namespace qm
