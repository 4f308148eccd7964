// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/wave_header_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "probe/chunk_cursor.h"
#include "probe/wav_format.h"

namespace qm::wav {

namespace {

// The walk's view of the file: the first bytes are read in one go (a probe
// of the head reads them byte by byte, and every chunk header of a usual
// file lies there); what lies beyond is read from the file on demand, so
// chunk sizes can be followed through the whole file.
class TWalkStream : public TStream {
 public:
  static constexpr int64_t kPrefixBytes = kHeaderScanBound + 4 + kMaxScannedBody + 5;

  explicit TWalkStream(TStream& file) : file_(file), fileSize_(file.Size()) {
    file.SetPosition(0);
    prefix_.resize(static_cast<size_t>(std::min(fileSize_, kPrefixBytes)));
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
      file_.SetPosition(pos_);
      n = file_.Read(buffer, count);
    }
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
  TStream& file_;
  int64_t fileSize_;
  std::vector<uint8_t> prefix_;
  int64_t pos_ = 0;
};

// The fmt body, and the state that follows it: a fact chunk when the coding
// needs one, the data otherwise.
bool TakeFmt(sources::TChunkCursor& c, TWaveChunks& found, TFactRule factRule, bool& needsFact) {
  const sources::TChunk& chunk = c.Chunk();
  const int64_t length = chunk.Length < 0 ? 0 : chunk.Length;
  const int64_t taken = std::min<int64_t>(length, kMaxScannedBody);
  if (c.Read(found.Fmt.data(), taken) != taken) return false;
  found.FmtSize = static_cast<uint32_t>(std::min<int64_t>(length, 0xFFFFFFFFll));
  needsFact = factRule == TFactRule::AsTheCodingNeeds && TagNeedsFact(Get16(found.Fmt.data() + kFmtTag));
  return true;
}

bool TakeFact(sources::TChunkCursor& c, TWaveChunks& found) {
  uint8_t count[4] = {};
  const int64_t taken = std::min<int64_t>(std::max<int64_t>(c.Chunk().Length, 0), 4);
  if (c.Read(count, taken) != taken) return false;
  found.Fact = Get32(count);
  found.FactOffset = c.Chunk().Body;
  return true;
}

// The probe found the marker and WAVE; the chunks follow from FirstChunk.
bool WalkRiff(TStream& s, TWaveChunks& found, TFactRule factRule, const sources::TSourceProbe& probe) {
  enum class State { FMT, FACT, DATA } state = State::FMT;
  const bool rf64 = probe.Format == sources::TSourceFormat::Rf64;
  if (rf64) found.Container = TContainer::Rf64;
  for (sources::TChunkCursor c(s, probe); c.AtChunk(); c.Next()) {
    const sources::TChunk& chunk = c.Chunk();
    const uint8_t* id = chunk.Id.data();
    if (state == State::DATA && MatchChunkId(id, kData)) {
      found.DataSizeOffset = chunk.SizeOffset;
      found.DataSize = static_cast<uint32_t>(chunk.Field);
      found.DataOffset = chunk.Body;
      // RF64 sets the 32-bit field to all ones and gives the size in ds64.
      if (rf64 && found.DataSize == 0xFFFFFFFFu && chunk.Length >= 0) found.DataLength = chunk.Length;
      return true;
    }
    if (state == State::FMT && MatchChunkId(id, kFmt)) {
      bool needsFact = false;
      if (!TakeFmt(c, found, factRule, needsFact)) return false;
      state = needsFact ? State::FACT : State::DATA;
    } else if (state == State::FACT && MatchChunkId(id, kFact)) {
      if (!TakeFact(c, found)) return false;
      state = State::DATA;
    } else if (MatchChunkId(id, "LIST") && chunk.Length >= 4 && chunk.Length <= kMaxInfoList &&
               found.InfoList.empty()) {
      // Tags ahead of the audio, kept as the walk passes: a pipe cannot be
      // read again to find them.
      std::vector<uint8_t> body(static_cast<size_t>(chunk.Length));
      if (c.Read(body.data(), chunk.Length) == chunk.Length && MatchChunkId(body.data(), "INFO"))
        found.InfoList = std::move(body);
    }
  }
  return false;
}

// ---- Wave64 ----------------------------------------------------------------

bool IsW64(const sources::TChunk& chunk, const char* name) {
  return chunk.StandardGuid && std::memcmp(chunk.Id.data(), name, 4) == 0;
}

bool WalkWave64(TStream& s, TWaveChunks& found, TFactRule factRule, const sources::TSourceProbe& probe) {
  found.Container = TContainer::Wave64;
  enum class State { FMT, FACT, DATA } state = State::FMT;
  for (sources::TChunkCursor c(s, probe); c.AtChunk(); c.Next()) {
    const sources::TChunk& chunk = c.Chunk();
    if (state == State::DATA && IsW64(chunk, "data")) {
      found.DataSizeOffset = chunk.SizeOffset;
      found.DataOffset = chunk.Body;
      // An unstated size (0 or all ones) means "to the end", as 0 does.
      found.DataLength = std::max<int64_t>(chunk.Length, 0);
      found.DataSize = static_cast<uint32_t>(std::min<int64_t>(found.DataLength, 0xFFFFFFFEll));
      return true;
    }
    if (chunk.Length < 0) return false;
    if (state == State::FMT && IsW64(chunk, "fmt ")) {
      bool needsFact = false;
      if (!TakeFmt(c, found, factRule, needsFact)) return false;
      state = needsFact ? State::FACT : State::DATA;
    } else if (state == State::FACT && IsW64(chunk, "fact")) {
      if (!TakeFact(c, found)) return false;
      state = State::DATA;
    }
  }
  return false;
}

// ---- AIFF and AIFF-C ----------------------------------------------------------

uint32_t Get32BE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t Get16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The 80-bit extended float of COMM's rate, rounded to whole hertz; 0 for
// what is no positive rate.
uint32_t ExtendedToRate(const uint8_t* p) {
  const int exponent = (p[0] & 0x7F) << 8 | p[1];
  const uint64_t mantissa = static_cast<uint64_t>(Get32BE(p + 2)) << 32 | Get32BE(p + 6);
  if ((p[0] & 0x80) || mantissa == 0) return 0;
  const double rate = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return rate >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(std::lround(rate));
}

// COMM in the fmt body a WAV file would have, and how the samples are
// stored. False for a coding the reader does not know.
bool TakeComm(const uint8_t* body, uint32_t size, bool aifc, TWaveChunks& found) {
  if (size < 18) return false;
  const uint16_t channels = Get16BE(body);
  uint32_t bits = Get16BE(body + 6);
  const uint32_t rate = ExtendedToRate(body + 8);
  uint8_t coding[4] = {'N', 'O', 'N', 'E'};
  if (aifc) {
    if (size < 22) return false;
    std::memcpy(coding, body + 18, 4);
  }
  auto is = [&](const char* name) { return std::memcmp(coding, name, 4) == 0; };
  uint16_t tag = kTagPCM;
  found.BigEndian = true;
  found.SignedBytes = true;
  if (is("NONE") || is("twos") || is("in24") || is("in32")) {
  } else if (is("sowt")) {
    found.BigEndian = false;
  } else if (is("raw ")) {
    found.SignedBytes = false;  // offset binary: the WAV way
  } else if (is("fl32") || is("FL32")) {
    tag = kTagFloat;
    bits = 32;
  } else if (is("fl64") || is("FL64")) {
    tag = kTagFloat;
    bits = 64;
  } else if (is("ulaw") || is("ULAW") || is("alaw") || is("ALAW")) {
    tag = coding[0] == 'u' || coding[0] == 'U' ? kTagMuLaw : kTagALaw;
    bits = 8;
  } else {
    return false;
  }
  // Samples of 12 or 20 bits sit left-justified in whole bytes.
  if (tag == kTagPCM) bits = (bits + 7) / 8 * 8;
  uint8_t* fmt = found.Fmt.data();
  Put16(fmt + kFmtTag, tag);
  Put16(fmt + kFmtChannels, channels);
  Put32(fmt + kFmtSampleRate, rate);
  Put16(fmt + kFmtBlockAlign, bits / 8 * channels);
  Put32(fmt + kFmtByteRate, rate * (bits / 8 * channels));
  Put16(fmt + kFmtBitsPerSample, bits);
  found.FmtSize = 16;
  return true;
}

bool WalkAiff(TStream& s, TWaveChunks& found, bool aifc) {
  found.Container = TContainer::Aiff;
  const int64_t fileSize = s.Size();
  uint8_t head[12];
  if (s.Read(head, 12) != 12) return false;
  bool haveComm = false;
  int64_t ssnd = -1;  // an SSND chunk met before COMM: where its header is
  int64_t pos = 12;
  while (pos < fileSize) {
    uint8_t h[8];
    if (s.Read(h, 8) != 8) return false;
    const uint32_t size = Get32BE(h + 4);
    const int64_t body = pos + 8;
    int64_t taken = 0;
    if (std::memcmp(h, "COMM", 4) == 0 && !haveComm) {
      uint8_t comm[kMaxScannedBody] = {};
      taken = std::min<int64_t>(size, kMaxScannedBody);
      if (s.Read(comm, taken) != taken) return false;
      if (!TakeComm(comm, size, aifc, found)) return false;
      haveComm = true;
      if (ssnd >= 0) {
        // The samples came first (rare): go back to them.
        s.SetPosition(ssnd);
        pos = ssnd;
        continue;
      }
    } else if (std::memcmp(h, "SSND", 4) == 0) {
      if (!haveComm) {
        ssnd = pos;
      } else {
        uint8_t offsets[8];
        if (s.Read(offsets, 8) != 8) return false;
        const uint32_t offset = Get32BE(offsets);
        found.DataSizeOffset = pos + 4;
        found.DataOffset = body + 8 + offset;
        // A streamed writer leaves the size 0 or all ones; both mean "to the end".
        const bool stated = size != 0 && size != 0xFFFFFFFFu;
        found.DataSize = stated && size >= 8 + offset ? size - 8 - offset : 0;
        s.Seek(offset, TSeekOrigin::soCurrent);
        return true;
      }
    }
    pos = body + size + (size & 1);
    s.Seek(pos - (body + taken), TSeekOrigin::soCurrent);
  }
  return false;
}

bool Walk(TStream& s, TWaveChunks& found, TFactRule factRule, const sources::TSourceProbe& probe) {
  switch (probe.Format) {
    case sources::TSourceFormat::Wave64: return WalkWave64(s, found, factRule, probe);
    case sources::TSourceFormat::Aiff: return WalkAiff(s, found, probe.AifC);
    case sources::TSourceFormat::Riff:
    case sources::TSourceFormat::Rf64: return WalkRiff(s, found, factRule, probe);
    default: return false;
  }
}

}  // namespace

bool WalkWaveChunks(TStream& stream, TWaveChunks& found, TFactRule factRule, const sources::TSourceProbe* probe) {
  found = TWaveChunks{};
  TWalkStream walk(stream);
  const sources::TSourceProbe own = probe ? *probe : sources::ProbeStream(walk);
  if (!Walk(walk, found, factRule, own)) return false;
  stream.SetPosition(walk.Position());
  return true;
}

TPcmHeader MakePcmHeader(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t dataSize) {
  const uint32_t align = (bits * channels) >> 3;
  TPcmHeader h{};
  std::memcpy(h.data(), kRiff, 4);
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

void PatchField32(TStream& stream, int64_t offset, uint32_t value) {
  uint8_t field[4];
  Put32(field, value);
  stream.SetPosition(offset);
  stream.WriteBuffer(field, 4);
}

}  // namespace qm::wav
