// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "converters/audio_converters.h"
#include "tests/support/pcm_source.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace converter_messages;
using test::Bytes;
using test::Drain;
using test::kOddSizes;
using test::kOnePass;
using test::TPcmSource;


// Drives a TSampleConverter fed by a source of known bytes and checks its format, its output and
// its refusals. Most tests create source and converter under one owner, join them with SetInput,
// and read between StartReading and FinishReading. 16-bit input comes out as 8-bit, other input as
// 16-bit. Size is looked at only after StartReading, so whatever alters the size the source
// reports has to be set before that call.
struct Chain {
  TComponent owner;
  TPcmSource* source;
  TSampleConverter* conv;
  Chain(int bits, const Bytes& data, int32_t piece = 1 << 30) {
    source = new TPcmSource(&owner, {bits, 2, 22050}, data, piece);
    conv = new TSampleConverter(&owner);
    conv->SetInput(source);
  }
  Bytes Convert(const std::vector<int32_t>& pattern) {
    conv->StartReading();
    Bytes out = Drain(*conv, pattern);
    conv->FinishReading();
    return out;
  }
};

TEST(SampleConverter, SixteenBitSamplesKeepTheirHighByte) {
  Chain chain(16, test::S16ToBytes({-32768, -1, 0, 255, 256, 32767}));
  EXPECT_EQ(chain.conv->BitsPerSample(), 8);
  // The signed high byte plus 128 gives the unsigned result: -1 is 0xFFFF, high byte -1, so 127;
  // 255 is 0x00FF, high byte 0, so 128, the same as for 0.
  EXPECT_EQ(chain.Convert(kOnePass), (Bytes{0, 127, 128, 128, 129, 255}));
}

TEST(SampleConverter, EightBitSamplesBecomeSignedSixteenBit) {
  for (int bits : {8, 12}) {  // anything not 16-bit is read as 8-bit
    Chain chain(bits, {0, 127, 128, 255});
    EXPECT_EQ(chain.conv->BitsPerSample(), 16);
    // Each byte b becomes (b - 128) * 256: 127 gives -256, and 255 gives 32512, not 32767.
    EXPECT_EQ(test::BytesToS16(chain.Convert(kOnePass)), (std::vector<int16_t>{-32768, -256, 0, 32512}));
  }
}

TEST(SampleConverter, FormatPassesThroughAndSizeHalvesOrDoubles) {
  struct Case {
    int bits;
    int32_t sourceSize;  // -1: the source cannot tell
    int32_t size;
  } cases[] = {
      {16, 100000, 50000},
      {16, 100001, 50000},  // the odd byte is no sample
      {8, 100000, 200000},
      {16, -1, -1},  // unknown stays unknown
      {8, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, source size " << c.sourceSize);
    Chain chain(c.bits, Bytes(c.sourceSize < 0 ? 100 : static_cast<size_t>(c.sourceSize), 7));
    chain.source->sizeUnknown = c.sourceSize < 0;
    EXPECT_EQ(chain.conv->Channels(), 2);
    EXPECT_EQ(chain.conv->SampleRate(), 22050);
    chain.conv->StartReading();
    EXPECT_EQ(chain.conv->Size, c.size);
    chain.conv->FinishReading();
  }
}

TEST(SampleConverter, ReadingInOddPiecesEqualsOnePass) {
  // 3.5 blocks each way, ending mid-block; the 16-bit source ends on an
  // odd byte, which is dropped.
  for (int bits : {16, 8}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    Bytes data(bits == 16 ? 3 * 32768 + 16385 : 3 * 16384 + 8192);
    // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each run by one, so a block lost
    // or read twice changes the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    Chain whole(bits, data), pieces(bits, data, 333);
    Bytes once = whole.Convert(kOnePass);
    // The 16-bit source holds 114689 bytes and gives 57344; the 8-bit one holds 57344 and gives
    // 114688.
    EXPECT_EQ(once.size(), bits == 16 ? data.size() / 2 : data.size() * 2);
    EXPECT_TRUE(pieces.Convert(kOddSizes) == once);
    EXPECT_EQ(whole.conv->Position, whole.conv->Size);
    EXPECT_EQ(whole.source->finishes, 1);
  }
}

TEST(SampleConverter, MisuseIsRefusedWithItsMessage) {
  TComponent owner;
  auto* conv = new TSampleConverter(&owner);
  uint8_t buf[4];
  // A call that returns normally is recorded as a failure; without that, a missing refusal would
  // pass unnoticed.
  auto expectMessage = [](auto&& f, const char* message) {
    try {
      f();
      ADD_FAILURE() << "no exception, expected " << message;
    } catch (const EAudioException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  expectMessage([&] { conv->BitsPerSample(); }, kInputNotAssigned);
  expectMessage([&] { conv->Channels(); }, kInputNotAssigned);
  expectMessage([&] { conv->SampleRate(); }, kInputNotAssigned);
  expectMessage([&] { conv->StartReading(); }, kInputNotAssigned);
  expectMessage([&] { conv->ReadData(buf, 4); }, kTheStreamIsNotOpened);
}

}  // namespace
}  // namespace qm
