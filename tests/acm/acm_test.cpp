// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/acm/acm.h"

#include <gtest/gtest.h>

#include "tests/acm/mp3_fixture.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;
using test::mp3::TSignal;

// Exercises the codec manager's calls on MP3 data: which formats it suggests, how it answers
// misuse, and whether its PCM matches what mpg123 decodes. Convert walks one stream through
// suggest, open, size, prepare, convert, unprepare and close, and hands back the first failing
// result; the tests on sound, damaged and frameless data all rely on it. The misuse test makes the
// calls itself, since it needs them out of order. Tests that compare with mpg123 are skipped where
// the tools are not installed.
WAVEFORMATEX Mp3Format(uint16_t channels, uint32_t rate, uint16_t tag = WAVE_FORMAT_MPEGLAYER3) {
  return WAVEFORMATEX{tag, channels, rate, 8000, 1, 0, 0};
}

// `pcm` stays empty unless the conversion itself succeeded, so a caller should look at `result`
// before comparing bytes.
struct TConversion {
  MMRESULT result = MMSYSERR_NOERROR;  // the first failing call's result
  uint32_t estimate = 0;
  Bytes pcm;                           // the bytes the conversion wrote
};

// The whole sequence of calls a caller makes to convert `mp3` in one pass.
TConversion Convert(const Bytes& mp3, uint16_t channels, uint32_t rate) {
  TConversion c;
  WAVEFORMATEX src = Mp3Format(channels, rate), dst{};
  dst.wFormatTag = WAVE_FORMAT_PCM;
  // The flag makes the tag set in dst a condition; the call fills in the other fields, and the
  // open below takes them as they are.
  c.result = acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG);
  if (c.result) return c;
  HACMSTREAM has = nullptr;
  c.result = acmStreamOpen(&has, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
  if (c.result) return c;
  // The data itself is passed along with its length, because the decoded size depends on the
  // frames found in it.
  c.result = acmStreamSize(has, static_cast<uint32_t>(mp3.size()), &c.estimate, ACM_STREAMSIZEF_SOURCE, mp3.data());
  if (c.result == MMSYSERR_NOERROR) {
    // Exactly the estimate, with no slack, so the conversion has to fit in what the size call
    // promised.
    Bytes dest(c.estimate);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = mp3.data();
    h.cbSrcLength = static_cast<uint32_t>(mp3.size());
    h.pbDst = dest.data();
    h.cbDstLength = c.estimate;
    // EXPECT, not ASSERT: googletest's fatal assertions need a function returning void, and the
    // cleanup below must still run.
    EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
    c.result = acmStreamConvert(has, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
    if (c.result == MMSYSERR_NOERROR) {
      EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
      EXPECT_LE(h.cbSrcLengthUsed, h.cbSrcLength);
      // Cut to the bytes reported as written, so that comparing pcm.size() with the estimate shows
      // a shortfall.
      dest.resize(h.cbDstLengthUsed);
      c.pcm = std::move(dest);
    }
    // Runs after a failed conversion too, since the header was prepared and the stream is about to
    // be closed.
    EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  return c;
}

TEST(CodecManager, SuggestsSixteenBitPcmWithTheSourceChannelsAndRate) {
  struct Case {
    WAVEFORMATEX src;
    uint16_t dstTag;   // the tag the caller asks for
    MMRESULT result;
    const char* why;
  };
  // Each refused row differs from the first row in a single value, so its refusal can be put down
  // to that value.
  const Case cases[] = {
      {Mp3Format(2, 44100), WAVE_FORMAT_PCM, MMSYSERR_NOERROR, "MPEG-1 stereo"},
      {Mp3Format(1, 8000), WAVE_FORMAT_PCM, MMSYSERR_NOERROR, "MPEG-2.5 mono"},
      {Mp3Format(2, 22050), WAVE_FORMAT_PCM, MMSYSERR_NOERROR, "MPEG-2 stereo"},
      {Mp3Format(2, 44100, WAVE_FORMAT_PCM), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE, "PCM is not a codec format here"},
      {Mp3Format(2, 44100, 2), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE, "only MPEG Layer-3 has a codec"},
      {Mp3Format(3, 44100), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE, "MPEG Layer-3 holds at most two channels"},
      {Mp3Format(0, 44100), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE, "no channel"},
      {Mp3Format(2, 44000), WAVE_FORMAT_PCM, ACMERR_NOTPOSSIBLE, "not an MPEG sample rate"},
      {Mp3Format(2, 44100), 2, ACMERR_NOTPOSSIBLE, "the caller asks for a tag other than PCM"},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX dst{};
    dst.wFormatTag = c.dstTag;
    ASSERT_EQ(acmFormatSuggest(nullptr, &c.src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), c.result) << c.why;
    // After a refusal nothing is expected of dst.
    if (c.result != MMSYSERR_NOERROR) continue;
    EXPECT_EQ(dst.wFormatTag, WAVE_FORMAT_PCM) << c.why;
    EXPECT_EQ(dst.nChannels, c.src.nChannels) << c.why;
    EXPECT_EQ(dst.nSamplesPerSec, c.src.nSamplesPerSec) << c.why;
    EXPECT_EQ(dst.wBitsPerSample, 16) << c.why;
    EXPECT_EQ(dst.nBlockAlign, 2 * c.src.nChannels) << c.why;
    // For 44100 Hz stereo, the block is 2 * 2 = 4 bytes and the rate 4 * 44100 = 176400 bytes per
    // second.
    EXPECT_EQ(dst.nAvgBytesPerSec, dst.nBlockAlign * c.src.nSamplesPerSec) << c.why;
  }
}

// The steps build on one another: the accepted suggestion supplies dst for the opens, and the
// accepted open supplies the handle for the rest. Those steps use ASSERT, as later ones mean
// nothing without them.
TEST(CodecManager, CallsRefuseMisuse) {
  uint32_t maxSize = 0;
  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxSize), MMSYSERR_NOERROR);
  EXPECT_EQ(maxSize, kAcmMaxFormatSize);
  EXPECT_EQ(acmMetrics(nullptr, 51, &maxSize), MMSYSERR_NOTSUPPORTED);

  WAVEFORMATEX src = Mp3Format(2, 44100), dst{};
  // dst is a whole structure here; it is the stated size that gets refused.
  EXPECT_EQ(acmFormatSuggest(nullptr, &src, &dst, 16, 0), MMSYSERR_INVALPARAM) << "room for 16 bytes only";
  ASSERT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, 0), MMSYSERR_NOERROR);

  HACMSTREAM has = nullptr;
  WAVEFORMATEX mono = dst;
  mono.nChannels = 1;
  EXPECT_EQ(acmStreamOpen(&has, nullptr, &src, &mono, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE)
      << "the stream converts to the suggested format only";
  EXPECT_EQ(acmStreamOpen(&has, nullptr, &src, &dst, nullptr, 0, 0, 1), MMSYSERR_INVALFLAG);
  ASSERT_EQ(acmStreamOpen(&has, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);

  uint32_t estimate = 0;
  // A length without a data pointer is a bad parameter, whereas length 0 with no pointer is a
  // legal question whose answer is that nothing can be decoded.
  EXPECT_EQ(acmStreamSize(has, 100, &estimate, ACM_STREAMSIZEF_SOURCE, nullptr), MMSYSERR_INVALPARAM)
      << "the length follows from the data";
  EXPECT_EQ(acmStreamSize(has, 0, &estimate, ACM_STREAMSIZEF_SOURCE, nullptr), ACMERR_NOTPOSSIBLE)
      << "no data, no frame";

  uint8_t out[16];
  // Zero-initialised, so the source pointer is null and its length 0; the conversion below relies
  // on that empty source.
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbDst = out;
  h.cbDstLength = sizeof out;
  EXPECT_EQ(acmStreamConvert(has, &h, 0), ACMERR_UNPREPARED);
  // A copy, so that h keeps its right size for the steps that follow.
  ACMSTREAMHEADER wrongSize = h;
  wrongSize.cbStruct = 84;
  EXPECT_EQ(acmStreamPrepareHeader(has, &wrongSize, 0), MMSYSERR_INVALPARAM);
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  // Preparing is not repeatable: a header already prepared is busy until it is unprepared.
  EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), ACMERR_BUSY);
  EXPECT_EQ(acmStreamConvert(has, &h, 0), ACMERR_NOTPOSSIBLE) << "an empty source decodes to nothing";
  // The failed conversion left the header prepared, so this succeeds once, and the second call
  // finds nothing to undo.
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);
}

TEST(CodecManager, ConversionEqualsMpg123AndFillsExactlyTheEstimate) {
  if (!test::HaveTool("ffmpeg") || !test::HaveTool("mpg123")) GTEST_SKIP() << "needs ffmpeg and mpg123";
  struct Case {
    TSignal signal;
    bool infoFrame;
    const char* why;
  };
  const Case cases[] = {
      {{2, 44100, 64, 1.0}, false, "MPEG-1 stereo: every frame decoded whole"},
      {{1, 22050, 32, 0.7}, false, "MPEG-2 mono"},
      {{2, 48000, 128, 0.5}, true, "delay and padding announced: both trimmed, so the length is not frames x 1152"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Bytes mp3 = test::mp3::FfmpegMp3(dir, c.signal, c.infoFrame);
    Bytes reference = test::mp3::Mpg123Pcm(dir, mp3);
    // Guards against a hollow pass: an empty reference would equal an empty conversion.
    ASSERT_FALSE(reference.empty()) << c.why;
    TConversion conv = Convert(mp3, c.signal.channels, c.signal.sampleRate);
    ASSERT_EQ(conv.result, MMSYSERR_NOERROR) << c.why;
    EXPECT_EQ(conv.estimate, reference.size()) << c.why;
    EXPECT_EQ(conv.pcm.size(), conv.estimate) << c.why;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing buffer contents; the sizes were
    // compared above.
    EXPECT_TRUE(conv.pcm == reference) << c.why;
    if (c.infoFrame) {
      // A stereo frame decodes to 1152 * 2 * 2 = 4608 bytes. A remainder shows that mpg123 really
      // trimmed, so this row does test trimming.
      EXPECT_NE(reference.size() % (1152 * 2 * c.signal.channels), 0u) << c.why;
    }
  }
}

TEST(CodecManager, DamagedDataDecodesAsMpg123DoesUpToTheDamage) {
  if (!test::HaveTool("ffmpeg") || !test::HaveTool("mpg123")) GTEST_SKIP() << "needs ffmpeg and mpg123";
  TempDir dir;
  const TSignal signal{2, 44100, 64, 2.0};
  const Bytes mp3 = test::mp3::FfmpegMp3(dir, signal, false);
  const Bytes whole = test::mp3::Mpg123Pcm(dir, mp3);
  const size_t middle = mp3.size() / 2;
  struct Case {
    Bytes data;
    const char* why;
  };
  Bytes overwritten = mp3;
  // A fixed formula, so the junk is the same on each run. It covers more than three frames of
  // about 209 bytes but keeps the length, unlike the erasure below, which shifts all that follows
  // by 100 bytes.
  for (size_t i = middle; i < middle + 700; ++i) overwritten[i] = static_cast<uint8_t>(i * 37);
  Bytes cutFrame(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(middle));
  Bytes lostBytes = mp3;
  lostBytes.erase(lostBytes.begin() + static_cast<std::ptrdiff_t>(middle),
                  lostBytes.begin() + static_cast<std::ptrdiff_t>(middle + 100));
  const Case cases[] = {
      {cutFrame, "cut in the middle of a frame"},
      {overwritten, "junk over a few frames: the decoder resyncs after it"},
      {lostBytes, "bytes missing inside a frame"},
  };
  // Frames wholly before the damage decode as in the intact stream.
  const size_t intactFrames = middle / 209 - 1;
  // At 64 kbit/s and 44100 Hz a frame takes 144 * 64000 / 44100, so 208 or 209 bytes; dividing by
  // the larger cannot overcount, and one frame is left as margin. With middle at 8000 that is 38 -
  // 1 = 37 frames, or 37 * 1152 * 4 = 170496 bytes.
  const size_t intactBytes = intactFrames * 1152 * 4;
  for (const Case& c : cases) {
    TConversion conv = Convert(c.data, 2, 44100);
    // Damage is no error to the caller: the conversion succeeds with whatever could be decoded.
    ASSERT_EQ(conv.result, MMSYSERR_NOERROR) << c.why;
    EXPECT_EQ(conv.pcm.size(), conv.estimate) << c.why;
    EXPECT_TRUE(conv.pcm == test::mp3::Mpg123Pcm(dir, c.data)) << c.why;
    // ASSERT, because std::equal below would read past the end of a shorter result.
    ASSERT_GE(conv.pcm.size(), intactBytes) << c.why;
    EXPECT_TRUE(std::equal(conv.pcm.begin(), conv.pcm.begin() + static_cast<std::ptrdiff_t>(intactBytes),
                           whole.begin()))
        << c.why;
  }
}

TEST(CodecManager, DataWithoutAnyFrameIsRefused) {
  struct Case {
    Bytes data;
    const char* why;
  };
  Bytes noise(5000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919) >> 3);
  // The last row starts with sync bits, so finding a sync alone must not be enough for acceptance.
  const Case cases[] = {
      {Bytes(4000, 0), "silence of zero bytes, no sync word"},
      {noise, "noise"},
      {Bytes{0xFF, 0xFB, 0x50}, "a lone frame header without its frame"},
  };
  for (const Case& c : cases) {
    // The first test shows this format being accepted, so the refusal has to come from the data.
    TConversion conv = Convert(c.data, 2, 44100);
    EXPECT_EQ(conv.result, ACMERR_NOTPOSSIBLE) << c.why;
    EXPECT_TRUE(conv.pcm.empty()) << c.why;
  }
}

}  // namespace
}  // namespace qm
