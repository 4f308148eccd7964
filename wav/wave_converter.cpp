// SPDX-License-Identifier: GPL-3.0-or-later
#include "wav/wave_converter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "probe/wav_format.h"
#include "probe/wave_header_scan.h"

namespace qm {
namespace {

// The largest PCM the image may hold: its sizes are read as 32-bit signed.
constexpr uint64_t kMaxPcmBytes = std::numeric_limits<int32_t>::max() - wav::kPcmHeaderSize;

// Buffers from this size on are asked to be backed by huge pages.
constexpr size_t kLargeBuffer = size_t{4} << 20;

// A zero-filled buffer of `size` bytes with room for `capacity`. Large ones
// are backed by huge pages where the system offers them: touching hundreds
// of megabytes page by page for the first time can cost as much as decoding
// the audio into them.
std::vector<uint8_t> LargeBuffer(size_t size, size_t capacity) {
  std::vector<uint8_t> buffer;
  buffer.reserve(capacity);
  if (capacity >= kLargeBuffer) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t begin = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + capacity) & ~(page - 1);
    // Only a hint: without huge pages the buffer works the same.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  buffer.resize(size);
  return buffer;
}

// Closes an open stream on every way out of ConvertToPCM.
class TStreamCloser {
 public:
  explicit TStreamCloser(HACMSTREAM has) : has_(has) {}
  ~TStreamCloser() {
    if (has_ != nullptr) acmStreamClose(has_, 0);
  }
  TStreamCloser(const TStreamCloser&) = delete;
  TStreamCloser& operator=(const TStreamCloser&) = delete;
  MMRESULT Close() {
    HACMSTREAM has = std::exchange(has_, nullptr);
    return acmStreamClose(has, 0);
  }

 private:
  HACMSTREAM has_;
};

}  // namespace

TWaveConverter::TWaveConverter() {
  acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &MaxFormatSize_);
}

void TWaveConverter::LoadCompressedData(TStream& Source) {
  // The reader's own chunk walk finds the fmt and data chunks, so the two
  // can never disagree about a layout.
  wav::TWaveChunks chunks;
  // The frame count is not needed: the decoder finds the length itself.
  if (wav::WalkWaveChunks(Source, chunks, wav::TFactRule::NotNeeded)) {
    std::memcpy(SourceFormat_.data(), chunks.Fmt.data(), std::min<size_t>(chunks.FmtSize, kFormatAreaSize));
    // A data chunk cut short by the end of the file gives the bytes there.
    const int64_t present = std::clamp<int64_t>(Source.Size() - chunks.DataOffset, 0, chunks.DataSize);
    if (present > 0) {
      std::vector<uint8_t> data = LargeBuffer(static_cast<size_t>(present), static_cast<size_t>(present));
      Source.SetPosition(chunks.DataOffset);
      Source.ReadBuffer(data.data(), present);
      Adopt(std::move(data));
    }
  }
  SetPosition(0);
}

MMRESULT TWaveConverter::ConvertToPCM() {
  HACMSTREAM has = nullptr;
  MMRESULT result = acmStreamOpen(&has, nullptr, SourceFormat(), TargetFormat(), nullptr, 0, 0,
                                  ACM_STREAMOPENF_NONREALTIME);
  if (result != MMSYSERR_NOERROR) return result;
  TStreamCloser closer(has);
  if (Size() > std::numeric_limits<uint32_t>::max()) return ACMERR_NOTPOSSIBLE;

  uint32_t estimate = 0;
  result = acmStreamSize(has, static_cast<uint32_t>(Size()), &estimate, ACM_STREAMSIZEF_SOURCE, Memory());
  if (result != MMSYSERR_NOERROR) return result;
  if (estimate > kMaxPcmBytes) return ACMERR_NOTPOSSIBLE;

  // Room for the image header too, so WritePCMImage needs no second buffer.
  std::vector<uint8_t> pcm = LargeBuffer(estimate, estimate + size_t{wav::kPcmHeaderSize});
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = Memory();
  header.cbSrcLength = static_cast<uint32_t>(Size());
  header.pbDst = pcm.data();
  header.cbDstLength = estimate;
  result = acmStreamPrepareHeader(has, &header, 0);
  if (result != MMSYSERR_NOERROR) return result;
  result = acmStreamConvert(has, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
  MMRESULT unprepared = acmStreamUnprepareHeader(has, &header, 0);
  if (result == MMSYSERR_NOERROR) result = unprepared;
  if (result == MMSYSERR_NOERROR) result = closer.Close();
  if (result != MMSYSERR_NOERROR) return result;

  std::memcpy(SourceFormat_.data(), TargetFormat_.data(), std::min(MaxFormatSize_, kFormatAreaSize));
  // Keep what the codec wrote: the size query is exact, and should it ever
  // not be, no padding is passed off as audio.
  pcm.resize(header.cbDstLengthUsed);
  Adopt(std::move(pcm));
  return MMSYSERR_NOERROR;
}

void TWaveConverter::WritePCMImage(TMemoryStream& Dest) {
  std::vector<uint8_t> image = Release();
  const WAVEFORMATEX& pcm = *SourceFormat();
  const wav::TPcmHeader header = wav::MakePcmHeader(pcm.nChannels, pcm.nSamplesPerSec, pcm.wBitsPerSample,
                                                    static_cast<uint32_t>(image.size()));
  // In place: ConvertToPCM reserved room for the header.
  image.insert(image.begin(), header.begin(), header.end());
  Dest.Adopt(std::move(image));
}

}  // namespace qm
