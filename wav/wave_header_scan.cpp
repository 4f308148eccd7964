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
  if (size % 2 == 0) {
    if (s.Read(window, 4) != 4) return false;
    count += 4;
    return true;
  }
  // Some writers leave the pad byte out; take the layout whose next
  // identifier makes sense.
  uint8_t next[5];
  int64_t n = s.Read(next, 5);
  if (n < 4) return false;
  const uint8_t* padded = next + 1;
  const uint8_t* unpadded = next;
  bool usePadded;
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
    if (n == 5) s.Seek(-1, TSeekOrigin::soCurrent);
  }
  return true;
}

// The first bytes of a file, read in one go. A successful scan never reads
// past them: every step starts before kHeaderScanBound and reads at most a
// size field, a kept body and the next identifier. Reads beyond end short,
// as the file's end would, and such a scan fails either way. Size() is the
// whole file's, so the end-of-file test stays true to the file.
class TPrefixStream : public TStream {
 public:
  static constexpr int64_t kPrefixBytes = kHeaderScanBound + 4 + kMaxScannedBody + 5;

  explicit TPrefixStream(TStream& file) : fileSize_(file.Size()) {
    file.SetPosition(0);
    bytes_.resize(static_cast<size_t>(std::min(fileSize_, kPrefixBytes)));
    bytes_.resize(static_cast<size_t>(file.Read(bytes_.data(), static_cast<int64_t>(bytes_.size()))));
  }
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes_.size()) - pos_, 0, count);
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("The header scan does not write"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : fileSize_;
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
  }
  int64_t Size() override { return fileSize_; }
  void SetSize(int64_t) override { throw EWriteError("The header scan does not write"); }

 private:
  int64_t fileSize_;
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

bool ScanPrefix(TStream& s, const TWaveScanHandlers& handlers) {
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

  while (count < kHeaderScanBound) {
    bool ok = true;
    switch (state) {
      case State::RIFF:
        if (MatchChunkId(window, kRiff)) {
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
          handlers.Data(count, Get32(size));
          return true;
        }
        [[fallthrough]];
      case State::FMT:
      case State::FACT: {
        uint8_t sizeBytes[4];
        if (s.Read(sizeBytes, 4) != 4) return false;
        count += 4;
        uint32_t size = Get32(sizeBytes);
        bool isFmt = state == State::FMT && MatchChunkId(window, kFmt);
        bool isFact = state == State::FACT && MatchChunkId(window, kFact);
        if (isFmt || isFact) {
          uint8_t body[kMaxScannedBody] = {};
          uint32_t taken = std::min(size, kMaxScannedBody);
          if (s.Read(body, taken) != taken) return false;
          s.Seek(size - taken, TSeekOrigin::soCurrent);
          if (isFmt) {
            TScanNext next = handlers.Fmt(body, size);
            if (next == TScanNext::Stop) return false;
            state = next == TScanNext::Fact ? State::FACT : State::DATA;
          } else {
            handlers.Fact(body, count);
            state = State::DATA;
          }
        } else {
          s.Seek(size, TSeekOrigin::soCurrent);
        }
        count += size;
        ok = ReadNextId(s, window, size, count);
        break;
      }
    }
    if (!ok || s.Position() >= fileSize) return false;
  }
  return false;
}

}  // namespace

bool ScanWaveHeader(TStream& stream, const TWaveScanHandlers& handlers) {
  // One read instead of one per byte while searching for "RIFF".
  TPrefixStream prefix(stream);
  if (!ScanPrefix(prefix, handlers)) return false;
  stream.SetPosition(prefix.Position());
  return true;
}

void PatchField32(TStream& stream, int64_t offset, uint32_t value) {
  uint8_t field[4];
  Put32(field, value);
  stream.SetPosition(offset);
  stream.WriteBuffer(field, 4);
}

}  // namespace qm::wav
