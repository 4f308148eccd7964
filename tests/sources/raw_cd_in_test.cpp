// SPDX-License-Identifier: GPL-3.0-or-later
// The raw CD reader through the file input's run: ranges, odd request sizes
// (shorter than a frame too), both byte orders, a file that shrinks while it
// is read, and looping.
#include <gtest/gtest.h>

#include <unistd.h>

#include "readers/raw_cd_in.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

// Counting 16-bit samples, so that every byte says where it came from.
std::vector<int16_t> Counting(size_t frames) {
  std::vector<int16_t> s(2 * frames);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(i * 7 + 1);
  return s;
}

Bytes BigEndian(const std::vector<int16_t>& s) {
  Bytes b = S16ToBytes(s);
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

TEST(RawCdIn, RangesInEitherByteOrderComeWholeWhateverTheRequestSizes) {
  TempDir dir;
  const std::vector<int16_t> samples = Counting(10000);  // several blocks
  struct Case {
    const char* why;
    int64_t start, end;  // frames; end -1: to the end of the file
  };
  const Case cases[] = {
      {"the whole file", 0, -1},
      {"a range inside, across block boundaries", 1234, 9000},
      {"from a frame to the end", 9999, -1},
      {"an empty range", 500, 500},
  };
  for (bool bigEndian : {false, true}) {
    WriteFile(dir / "a.bin", bigEndian ? BigEndian(samples) : S16ToBytes(samples));
    for (const Case& c : cases) {
      for (const auto& pattern : {kOnePass, kOddSizes, std::vector<int32_t>{1, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.why << (bigEndian ? ", big-endian" : ", little-endian")
                                        << ", first request " << pattern.front());
        TRawCdIn in(bigEndian);
        in.SetFileName(dir / "a.bin");
        in.SetStartSample(c.start);
        in.SetEndSample(c.end);
        const int64_t end = c.end == -1 ? 10000 : c.end;
        const std::vector<int16_t> want(samples.begin() + 2 * c.start, samples.begin() + 2 * end);
        EXPECT_EQ(BytesToS16(ReadRun(in, pattern)), want);
        EXPECT_FALSE(in.ReadReport().EndedEarly);
        EXPECT_EQ(in.OpenCount(), 0) << "the run's open is balanced";
      }
    }
  }
}

TEST(RawCdIn, FileThatShrinksEndsTheRunEarlyOnAWholeFrame) {
  TempDir dir;
  WriteFile(dir / "a.bin", S16ToBytes(Counting(20000)));
  TRawCdIn in(false);
  in.SetFileName(dir / "a.bin");
  in.StartReading();
  Bytes buf(TRawCdIn::kBufferSize);
  ASSERT_EQ(in.ReadData(buf.data(), 4000), 4000);
  // Cut inside a frame, past what the first block read.
  ASSERT_EQ(::truncate((dir / "a.bin").c_str(), TRawCdIn::kBufferSize + 4 * 100 + 3), 0);
  int64_t got = 4000;
  for (int32_t n; (n = in.ReadData(buf.data(), static_cast<int32_t>(buf.size()))) > 0;) got += n;
  in.FinishReading();
  EXPECT_EQ(got, TRawCdIn::kBufferSize + 4 * 100) << "the cut frame is not audio";
  const TReadReport& report = in.ReadReport();
  EXPECT_TRUE(report.EndedEarly);
  EXPECT_TRUE(in.EndedEarly());
  EXPECT_DOUBLE_EQ(report.SecondsAnnounced, 20000.0 / 44100);
  EXPECT_DOUBLE_EQ(report.SecondsDelivered, (TRawCdIn::kBufferSize / 4 + 100) / 44100.0);
}

TEST(RawCdIn, LoopDeliversTheRangeOverAndOver) {
  TempDir dir;
  const std::vector<int16_t> samples = Counting(300);
  WriteFile(dir / "a.bin", S16ToBytes(samples));
  TRawCdIn in(false);
  in.SetFileName(dir / "a.bin");
  in.SetStartSample(100);
  in.SetLoop(true);
  const Bytes range = S16ToBytes(std::vector<int16_t>(samples.begin() + 200, samples.end()));
  in.StartReading();
  Bytes buf(333), got;
  while (got.size() < 3 * range.size()) {
    const int32_t n = in.ReadData(buf.data(), got.size() % 2 ? 7 : 333);  // odd sizes, across laps
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  in.FinishReading();
  for (size_t lap = 0; lap < 3; ++lap)
    EXPECT_EQ(Bytes(got.begin() + lap * range.size(), got.begin() + (lap + 1) * range.size()), range)
        << "lap " << lap;
}

// A reader whose positioning fails, as a read error in a seek does.
class TSeekFails : public TRawCdIn {
 public:
  TSeekFails() : TRawCdIn(false) {}

 protected:
  bool SeekSource(int64_t) override { throw EReadError("the seek failed"); }
};

TEST(RawCdIn, RunThatCannotStartKeepsNothingOpen) {
  TempDir dir;
  const std::vector<int16_t> samples = Counting(100);
  WriteFile(dir / "a.bin", S16ToBytes(samples));
  TSeekFails in;
  in.SetFileName(dir / "a.bin");
  in.SetStartSample(10);
  EXPECT_THROW(in.StartReading(), EReadError);
  EXPECT_EQ(in.OpenCount(), 0);
  EXPECT_FALSE(in.Busy);
  in.SetStartSample(0);
  EXPECT_EQ(BytesToS16(ReadRun(in)), samples) << "the next run starts as usual";
}

}  // namespace
}  // namespace qm
