#include "wav/wave_converter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "wav/wav_format.h"

namespace qm {
namespace {

constexpr uint32_t kPcmFmtSize = 16;     // the part of it a PCM fmt chunk holds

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

// Reads up to 4 bytes at `offset`; false when fewer are there.
bool ReadId(TStream& source, int64_t offset, uint8_t* id) {
  source.SetPosition(offset);
  return source.Read(id, 4) == 4;
}

bool IsId(const uint8_t* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }

bool IsKnownId(TStream& source, int64_t offset) {
  uint8_t id[4];
  return ReadId(source, offset, id) &&
         (IsId(id, wav::kFmt) || IsId(id, wav::kFact) || IsId(id, wav::kData));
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
  const int64_t sourceSize = Source.Size();
  uint8_t head[12];
  Source.SetPosition(0);
  if (Source.Read(head, 12) != 12 || !IsId(head, wav::kRiff) || !IsId(head + 8, wav::kWave)) {
    SetPosition(0);
    return;
  }
  // Walk the chunks. Only the bodies of the first fmt and the first data
  // chunk are taken; every other body is stepped over, never searched, so
  // bytes inside a body are never taken for a chunk.
  bool haveFormat = false, haveData = false;
  int64_t at = 12;
  uint8_t chunk[8];
  while (!(haveFormat && haveData) && at + 8 <= sourceSize) {
    Source.SetPosition(at);
    Source.ReadBuffer(chunk, 8);
    const uint32_t size = wav::Get32(chunk + 4);
    const int64_t body = at + 8;
    const int64_t present = std::min<int64_t>(size, sourceSize - body);
    if (!haveFormat && IsId(chunk, wav::kFmt)) {
      haveFormat = true;
      Source.ReadBuffer(SourceFormat_.data(), std::min<int64_t>(present, kFormatAreaSize));
    } else if (!haveData && IsId(chunk, wav::kData) && present > 0) {
      haveData = true;
      std::vector<uint8_t> data = LargeBuffer(static_cast<size_t>(present), static_cast<size_t>(present));
      Source.ReadBuffer(data.data(), present);
      Adopt(std::move(data));
    }
    at = body + size;
    // An odd body is followed by a pad byte, unless its writer left it out
    // and the next chunk starts right away.
    if (size % 2 == 1 && !(IsKnownId(Source, at) && !IsKnownId(Source, at + 1))) ++at;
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
  const uint32_t dataSize = static_cast<uint32_t>(image.size());
  uint8_t header[wav::kPcmHeaderSize];
  std::memcpy(header, wav::kRiff, 4);
  wav::Put32(header + 4, dataSize + wav::kPcmHeaderSize - 8);
  std::memcpy(header + 8, wav::kWave, 4);
  std::memcpy(header + 12, wav::kFmt, 4);
  wav::Put32(header + 16, kPcmFmtSize);
  std::memcpy(header + 20, SourceFormat_.data(), kPcmFmtSize);
  std::memcpy(header + 36, wav::kData, 4);
  wav::Put32(header + 40, dataSize);
  // In place: ConvertToPCM reserved room for the header.
  image.insert(image.begin(), header, header + wav::kPcmHeaderSize);
  Dest.Adopt(std::move(image));
}

}  // namespace qm
