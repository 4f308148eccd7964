// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/chunk_cursor.h"

#include <algorithm>
#include <cstring>

#include "probe/wav_format.h"

namespace qm::sources {

namespace {

constexpr int64_t kRiffHeader = 8;     // identifier and 32-bit size
constexpr int64_t kWave64Header = 24;  // GUID and 64-bit size, counted in the size
constexpr int64_t kWave64Head = 40;    // the riff GUID, the file size, the wave GUID
constexpr uint64_t kWave64SizeBound = uint64_t{1} << 62;

// Wave64 identifiers are GUIDs sharing one tail; their first four bytes
// spell the RIFF name in lower case.
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool Plausible(const uint8_t* id) {
  return std::all_of(id, id + 4, [](uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

bool KnownId(const uint8_t* id) {
  return MatchChunkId(id, wav::kFmt) || MatchChunkId(id, wav::kFact) || MatchChunkId(id, wav::kData);
}

}  // namespace

TChunkCursor::TChunkCursor(TStream& stream, const TSourceProbe& probe)
    : stream_(stream),
      streamSize_(stream.Size()),
      wave64_(probe.Format == TSourceFormat::Wave64),
      rf64_(probe.Format == TSourceFormat::Rf64) {
  if (wave64_) {
    uint8_t head[kWave64Head];
    atChunk_ = ReadAt(0, head, kWave64Head) && std::memcmp(head + 24, "wave", 4) == 0 &&
               std::memcmp(head + 28, kW64Tail, 12) == 0 && ReadWave64Header(kWave64Head);
  } else if (probe.Format == TSourceFormat::Riff || rf64_) {
    atChunk_ = ReadRiffHeader(probe.FirstChunk);
  }
}

bool TChunkCursor::ReadAt(int64_t at, void* buffer, int64_t count) {
  stream_.SetPosition(at);
  return stream_.Read(buffer, count) == count;
}

bool TChunkCursor::ReadRiffHeader(int64_t at) {
  uint8_t h[kRiffHeader];
  // An identifier that ends the stream starts no chunk.
  if (at + 4 >= streamSize_ || !ReadAt(at, h, kRiffHeader)) return false;
  std::memcpy(chunk_.Id.data(), h, 4);
  chunk_.StandardGuid = true;
  chunk_.Offset = at;
  chunk_.SizeOffset = at + 4;
  chunk_.Body = at + kRiffHeader;
  chunk_.Field = wav::Get32(h + 4);
  chunk_.Length = static_cast<int64_t>(chunk_.Field);
  pos_ = chunk_.Body;
  ds64Taken_ = 0;
  if (!rf64_) return true;
  if (MatchChunkId(h, wav::kData) && chunk_.Field == 0xFFFFFFFFu) {
    // The 32-bit field cannot hold the size: the ds64 chunk ahead gives it.
    // A ds64 size of 0 states nothing, as Wave64's 0 does.
    chunk_.Length = ds64Data_ > 0 ? ds64Data_ : -1;
  } else if (MatchChunkId(h, wav::kDs64)) {
    // RIFF size, data size, frame count: 64 bits each. Read() hands these
    // bytes on, so the caller sees the body whole.
    ds64Taken_ = std::min<int64_t>(chunk_.Length, static_cast<int64_t>(ds64Body_.size()));
    if (stream_.Read(ds64Body_.data(), ds64Taken_) != ds64Taken_) return false;
    if (ds64Taken_ == 16) ds64Data_ = static_cast<int64_t>(wav::Get64(ds64Body_.data() + 8) & 0x7FFFFFFFFFFFFFFFull);
  }
  return true;
}

bool TChunkCursor::ReadWave64Header(int64_t at) {
  uint8_t h[kWave64Header];
  if (at >= streamSize_ || !ReadAt(at, h, kWave64Header)) return false;
  std::memcpy(chunk_.Id.data(), h, 4);
  chunk_.StandardGuid = std::memcmp(h + 4, kW64Tail, 12) == 0;
  chunk_.Offset = at;
  chunk_.SizeOffset = at + 16;
  chunk_.Body = at + kWave64Header;
  chunk_.Field = wav::Get64(h + 16);
  // A writer that could not come back leaves the size 0 or all ones.
  chunk_.Length = chunk_.Field >= static_cast<uint64_t>(kWave64Header) && chunk_.Field < kWave64SizeBound
                      ? static_cast<int64_t>(chunk_.Field) - kWave64Header
                      : -1;
  pos_ = chunk_.Body;
  ds64Taken_ = 0;
  return true;
}

int64_t TChunkCursor::Read(void* buffer, int64_t count) {
  if (!atChunk_ || count <= 0) return 0;
  if (chunk_.Length >= 0) count = std::min(count, chunk_.Length - (pos_ - chunk_.Body));
  auto* dst = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  if (const int64_t kept = chunk_.Body + ds64Taken_ - pos_; kept > 0 && count > 0) {
    done = std::min(count, kept);
    std::memcpy(dst, ds64Body_.data() + (pos_ - chunk_.Body), static_cast<size_t>(done));
    pos_ += done;
  }
  if (done < count) {
    const int64_t n = std::max<int64_t>(stream_.Read(dst + done, count - done), 0);
    done += n;
    pos_ += n;
  }
  return done;
}

bool TChunkCursor::Next() {
  if (!atChunk_) return false;
  atChunk_ = false;
  const int64_t length = chunk_.Length;
  // No chunk lies beyond a body that ends past the stream.
  if (length < 0 || length > streamSize_ - chunk_.Body) return false;
  const int64_t end = chunk_.Body + length;
  if (wave64_) {
    atChunk_ = ReadWave64Header(chunk_.Body + (length + 7) / 8 * 8);
    return atChunk_;
  }
  if (length % 2 == 0) {
    atChunk_ = ReadRiffHeader(end);
    return atChunk_;
  }
  // An odd body is followed by a pad byte, but some writers leave it out:
  // take the layout whose next identifier makes sense.
  uint8_t next[5];
  stream_.SetPosition(end);
  const int64_t n = stream_.Read(next, 5);
  if (n < 4) return false;
  const uint8_t* padded = next + 1;
  const uint8_t* unpadded = next;
  bool usePadded;
  if (n == 5 && KnownId(padded)) usePadded = true;
  else if (KnownId(unpadded)) usePadded = false;
  else if (next[0] == 0) usePadded = true;
  else usePadded = !Plausible(unpadded);
  if (usePadded && n < 5) return false;
  atChunk_ = ReadRiffHeader(usePadded ? end + 1 : end);
  return atChunk_;
}

}  // namespace qm::sources
