// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the C++ allocations made on each thread, to show that a running
// writer allocates nothing of its own per chunk (the codec libraries'
// internal buffers are theirs and use malloc directly).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "encoders/audio_vorbis.h"
#include "tests/vorbis/vorbis_check.h"

namespace {
thread_local long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qm {
namespace {

using namespace test;

TEST(VorbisOutAllocation, ARunningWriterAllocatesNothingPerChunk) {
  TempDir dir;
  // Reads of 10000 bytes leave partial frames behind now and then.
  TPcmInput input(NoiseS16(2, 44100 * 3, 7), 2, 44100, 16, 10002);
  TVorbisOut out;
  out.SetInput(&input);
  out.SetFileName(dir / "a.OGG");
  std::vector<long> atRead;  // the worker's count at each read
  atRead.reserve(1000);
  input.afterRead = [&](int32_t) { atRead.push_back(allocations); };
  ASSERT_EQ(RunToEnd(out), "");
  ASSERT_GT(atRead.size(), 40u);
  // Whatever the first chunks set up, the later ones allocate nothing.
  EXPECT_EQ(atRead.back(), atRead[4]);
}

}  // namespace
}  // namespace qm
