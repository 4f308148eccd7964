/*
 * Finds the fmt, fact and data chunks of a WAV stream, builds 44-byte PCM headers and patches
 * single header fields. WalkWaveChunks wraps the caller's stream in a TWalkStream, which serves
 * the start of the file from memory, and runs the state machine in Walk over it. Walk keeps the
 * current chunk identifier in a four-byte window, and ReadNextId refills that window after each
 * body that is stepped over. On success the caller's own stream is moved to the first byte of the
 * data body.
 */
#include "wav/wave_header_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "wav/wav_format.h"

namespace qm::wav {

namespace {

bool Plausible(const uint8_t* id) {
  return std::all_of(id, id + 4, [](uint8_t b) { return b >= 0x20 && b <= 0x7E; });
}

bool KnownId(const uint8_t* id) {
  return MatchChunkId(id, kFmt) || MatchChunkId(id, kFact) || MatchChunkId(id, kData);
}

// Reads the next chunk identifier after a body of `size` bytes, stepping
// over the pad byte that follows an odd-sized body.
bool ReadNextId(TStream& s, uint8_t* window, uint32_t size, int64_t& count) {
  // An even-sized body has no pad byte, so there is nothing to decide.
  if (size % 2 == 0) {
    if (s.Read(window, 4) != 4) return false;
    count += 4;
    return true;
  }
  // Some writers leave the pad byte out; take the layout whose next
  // identifier makes sense.
  uint8_t next[5];
  // Five bytes cover both layouts: a pad byte plus an identifier, or an identifier plus one byte
  // too many. At the end of the file four bytes are enough for the unpadded layout only.
  int64_t n = s.Read(next, 5);
  if (n < 4) return false;
  const uint8_t* padded = next + 1;
  const uint8_t* unpadded = next;
  bool usePadded;
  // A known identifier outweighs the weaker signs, and the padded reading is tried first. The
  // bytes 00 "data" give the padded layout, "data" plus one size byte the unpadded one.
  if (n == 5 && KnownId(padded)) usePadded = true;
  else if (KnownId(unpadded)) usePadded = false;
  else if (next[0] == 0) usePadded = true;
  else usePadded = !Plausible(unpadded);
  if (usePadded) {
    if (n < 5) return false;
    std::memcpy(window, padded, 4);
    count += 5;
  } else {
    std::memcpy(window, unpadded, 4);
    count += 4;
    // The fifth byte belongs to the chunk's size field, so it is given back to keep the position
    // equal to count.
    if (n == 5) s.Seek(-1, TSeekOrigin::soCurrent);
  }
  return true;
}

// The walk's view of the file: the first bytes are read in one go (the
// search for "RIFF" goes byte by byte and every chunk header of a usual
// file lies there); what lies beyond is read from the file on demand, so
// chunk sizes can be followed through the whole file.
class TWalkStream : public TStream {
 public:
  static constexpr int64_t kPrefixBytes = kHeaderScanBound + 4 + kMaxScannedBody + 5;

  explicit TWalkStream(TStream& file) : file_(file), fileSize_(file.Size()) {
    file.SetPosition(0);
    prefix_.resize(static_cast<size_t>(std::min(fileSize_, kPrefixBytes)));
    // Shrinks to what was really read, so a short read never leaves zeros that pass for file
    // content.
    prefix_.resize(static_cast<size_t>(file.Read(prefix_.data(), static_cast<int64_t>(prefix_.size()))));
  }
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t inPrefix = static_cast<int64_t>(prefix_.size());
    int64_t n;
    if (pos_ + count <= inPrefix) {
      n = std::max<int64_t>(count, 0);
      std::memcpy(buffer, prefix_.data() + pos_, static_cast<size_t>(n));
    } else if (pos_ >= fileSize_) {
      n = 0;
    } else {
      // A read that crosses the end of the prefix goes to the file as a whole. The file is
      // positioned every time, because reads served from memory do not move it.
      file_.SetPosition(pos_);
      n = file_.Read(buffer, count);
    }
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("The header scan does not write"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : fileSize_;
    // Positions past the end are allowed, so an oversized chunk size shows up as a failed read in
    // ReadNextId.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
  }
  int64_t Size() override { return fileSize_; }
  void SetSize(int64_t) override { throw EWriteError("The header scan does not write"); }

 private:
  TStream& file_;
  int64_t fileSize_;
  std::vector<uint8_t> prefix_;
  int64_t pos_ = 0;
};

bool Walk(TStream& s, TWaveChunks& found, TFactRule factRule) {
  enum class State { RIFF, WAVE, FMT, FACT, DATA };
  const int64_t fileSize = s.Size();
  uint8_t window[4];
  if (s.Read(window, 4) != 4) return false;
  int64_t count = 4;  // always the offset of the next byte to read
  State state = State::RIFF;

  auto slide = [&] {
    uint8_t b;
    if (s.Read(&b, 1) != 1) return false;
    std::memmove(window, window + 1, 3);
    window[3] = b;
    count += 1;
    return true;
  };
  auto readId = [&] {
    if (s.Read(window, 4) != 4) return false;
    count += 4;
    return true;
  };

  for (;;) {
    // Only the search for the header is bounded; chunks are followed to
    // the end of the file.
    const bool searching = state == State::RIFF || state == State::WAVE;
    // count is the end of the window, so an identifier must end before offset 8192 to be matched.
    if (searching && count >= kHeaderScanBound) return false;
    bool ok = true;
    switch (state) {
      case State::RIFF:
        if (MatchChunkId(window, kRiff)) {
          // The size lands in the window and is then slid out: with "RIFF" at 0, count goes 4, 8,
          // then one at a time to 12, where the window holds "WAVE".
          ok = readId();  // the RIFF size, not used
          state = State::WAVE;
        } else {
          ok = slide();
        }
        break;
      case State::WAVE:
        if (MatchChunkId(window, kWave)) {
          ok = readId();
          state = State::FMT;
        } else {
          ok = slide();
        }
        break;
      case State::DATA:
        if (MatchChunkId(window, kData)) {
          uint8_t size[4];
          if (s.Read(size, 4) != 4) return false;
          // count has not been advanced over the size just read, so it still names the size field:
          // 40 in a 44-byte header, with the body at 44.
          found.DataSizeOffset = count;
          found.DataSize = Get32(size);
          found.DataOffset = count + 4;
          return true;
        }
        [[fallthrough]];
      case State::FMT:
      case State::FACT: {
        uint8_t sizeBytes[4];
        if (s.Read(sizeBytes, 4) != 4) return false;
        count += 4;
        const uint32_t size = Get32(sizeBytes);
        // Chunks count only in their own state: a data chunk met before fmt, or before a fact
        // chunk that is required, is stepped over like an unknown one.
        const bool isFmt = state == State::FMT && MatchChunkId(window, kFmt);
        const bool isFact = state == State::FACT && MatchChunkId(window, kFact);
        uint32_t taken = 0;
        if (isFmt) {
          taken = std::min(size, kMaxScannedBody);
          if (s.Read(found.Fmt.data(), taken) != taken) return false;
          // The declared size is kept even when fewer bytes were taken, so users of Fmt must limit
          // their copy themselves.
          found.FmtSize = size;
          const bool needsFact =
              factRule == TFactRule::AsTheCodingNeeds && TagNeedsFact(Get16(found.Fmt.data() + kFmtTag));
          state = needsFact ? State::FACT : State::DATA;
        } else if (isFact) {
          uint8_t body[4] = {};
          taken = std::min<uint32_t>(size, 4);
          if (s.Read(body, taken) != taken) return false;
          found.Fact = Get32(body);
          found.FactOffset = count;
          state = State::DATA;
        }
        // Skips the part of the body not yet read: a 300-byte fmt body has 256 taken and 44
        // skipped, while count moves by the full 300. The cast keeps the subtraction signed and 64
        // bits wide.
        s.Seek(static_cast<int64_t>(size) - taken, TSeekOrigin::soCurrent);
        count += size;
        ok = ReadNextId(s, window, size, count);
        break;
      }
    }
    if (!ok || s.Position() >= fileSize) return false;
  }
}

}  // namespace

bool WalkWaveChunks(TStream& stream, TWaveChunks& found, TFactRule factRule) {
  // Clears results of an earlier walk. After a failure found may be partly filled and the stream's
  // position is not restored.
  found = TWaveChunks{};
  TWalkStream walk(stream);
  if (!Walk(walk, found, factRule)) return false;
  stream.SetPosition(walk.Position());
  return true;
}

TPcmHeader MakePcmHeader(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t dataSize) {
  const uint32_t align = (bits * channels) >> 3;
  TPcmHeader h{};
  std::memcpy(h.data(), kRiff, 4);
  // The RIFF size leaves out its own field and the identifier before it, so 1000 bytes of PCM give
  // 1036. The sum is 32-bit, so callers must bound dataSize beforehand.
  Put32(h.data() + kRiffSizeOffset, dataSize + kPcmHeaderSize - 8);
  std::memcpy(h.data() + 8, kWave, 4);
  std::memcpy(h.data() + 12, kFmt, 4);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20 + kFmtTag, kTagPCM);
  Put16(h.data() + 20 + kFmtChannels, channels);
  Put32(h.data() + 20 + kFmtSampleRate, rate);
  Put32(h.data() + 20 + kFmtByteRate, rate * align);
  Put16(h.data() + 20 + kFmtBlockAlign, align);
  Put16(h.data() + 20 + kFmtBitsPerSample, bits);
  std::memcpy(h.data() + 36, kData, 4);
  Put32(h.data() + kPcmDataSizeOffset, dataSize);
  return h;
}

// Overwrites four bytes in place and leaves the stream just after them, so a caller that goes on
// writing elsewhere must set the position again.
void PatchField32(TStream& stream, int64_t offset, uint32_t value) {
  uint8_t field[4];
  Put32(field, value);
  stream.SetPosition(offset);
  stream.WriteBuffer(field, 4);
}

}  // namespace qm::wav
