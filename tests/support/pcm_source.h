// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An in-memory PCM input of any format, and the one way every suite reads an
// input: in a given pattern of request sizes, checking the input rules on
// every call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/fake_components.h"

namespace qm::test {

// The pipeline tests' memory input with a format of the test's choosing.
class TPcmSource : public TMemoryInput {
 public:
  struct Format {
    int32_t bits = 16, channels = 2, rate = 44100;
  };
  // Delivers `data` in pieces of at most `piece` bytes.
  TPcmSource(TComponent* owner, Format format, std::vector<uint8_t> data, int32_t piece = 1 << 30)
      : TMemoryInput(owner, std::move(data), piece), format_(format) {}

  int32_t BitsPerSample() override { return format_.bits; }
  int32_t Channels() override { return format_.channels; }
  int32_t SampleRate() override { return format_.rate; }

 private:
  Format format_;
};

// Request patterns for Drain: the whole stream in one request, and sizes
// that fall across every block boundary.
inline const std::vector<int32_t> kOnePass = {1 << 22};
inline const std::vector<int32_t> kOddSizes = {5, 400, 10, 300, 4097, 1, 33333};

// Reads `in` (already started) to its end, or until at least `limit` bytes
// came, asking for the sizes of `pattern` in turn. Checks on every call that
// no more than asked comes back, that 0 comes only at the end and stays,
// and that Position never goes back nor passes Size.
inline std::vector<uint8_t> Drain(TAudioInput& in, const std::vector<int32_t>& pattern,
                                  size_t limit = SIZE_MAX) {
  std::vector<uint8_t> out, buf;
  int64_t lastPosition = 0;
  for (size_t call = 0;; ++call) {
    if (out.size() >= limit) return out;
    int32_t want = pattern[call % pattern.size()];
    buf.assign(static_cast<size_t>(want), 0);
    int32_t n = in.ReadData(buf.data(), want);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, want) << "call " << call;
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    EXPECT_GE(in.Position, lastPosition) << "call " << call;
    if (in.Size >= 0) {
      EXPECT_LE(in.Position, in.Size) << "call " << call;
    }
    lastPosition = in.Position;
  }
  EXPECT_EQ(in.ReadData(buf.data(), 1), 0) << "the end is final";
  return out;
}

// One whole run: StartReading, Drain, FinishReading.
inline std::vector<uint8_t> ReadRun(TAudioInput& in, const std::vector<int32_t>& pattern = kOnePass,
                                    size_t limit = SIZE_MAX) {
  in.StartReading();
  std::vector<uint8_t> out = Drain(in, pattern, limit);
  in.FinishReading();
  return out;
}

}  // namespace qm::test
