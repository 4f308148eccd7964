// SPDX-License-Identifier: GPL-3.0-or-later
#include "readers/wave_in.h"

#include <algorithm>
#include <cstring>

#include "probe/source_stream.h"
#include "probe/wave_header_scan.h"

namespace qm {

// ---- TWaveIn: header scan ------------------------------------------------

namespace {
constexpr int32_t kMinSampleRate = 1000;
constexpr int32_t kMaxSampleRate = 768000;
constexpr int32_t kMaxChannels = 8;
}  // namespace

bool TWaveIn::TakeFmtFields(const uint8_t* body, uint32_t size) {
  uint16_t tag = wav::Get16(body + wav::kFmtTag);
  uint16_t validBits = 0;
  ChannelMask_ = 0;
  if (tag == wav::kTagExtensible) {
    // The real coding is the sub-format; only the common ones are known.
    if (size < wav::kFmtExtensibleSize || !wav::IsStandardSubFormat(body + wav::kFmtSubFormat)) return false;
    tag = wav::Get16(body + wav::kFmtSubFormat);
    validBits = wav::Get16(body + wav::kFmtValidBits);
    ChannelMask_ = wav::Get32(body + wav::kFmtChannelMask);
    if (tag != wav::kTagPCM && tag != wav::kTagFloat && tag != wav::kTagALaw && tag != wav::kTagMuLaw) return false;
  }
  switch (tag) {
    case wav::kTagPCM: WavType_ = wtPCM; break;
    case wav::kTagFloat: WavType_ = wtFloat; break;
    case wav::kTagALaw: WavType_ = wtALaw; break;
    case wav::kTagMuLaw: WavType_ = wtMuLaw; break;
    case wav::kTagIMAADPCM: WavType_ = wtDVIADPCM; break;
    case wav::kTagMSADPCM: WavType_ = wtMSADPCM; break;
    case wav::kTagMPEGLayer3: WavType_ = wtACM; break;
    default: return false;
  }
  CachedChannels = wav::Get16(body + wav::kFmtChannels);
  CachedSampleRate = static_cast<int32_t>(wav::Get32(body + wav::kFmtSampleRate));
  uint16_t blockAlign = wav::Get16(body + wav::kFmtBlockAlign);
  CachedBitsPerSample = wav::Get16(body + wav::kFmtBitsPerSample);
  uint16_t samplesPerBlock = wav::Get16(body + wav::kFmtSamplesPerBlock);
  FormatSupported_ = ShapeSupported();
  switch (WavType_) {
    case wtPCM: {
      const int bits = CachedBitsPerSample;
      FormatSupported_ = FormatSupported_ && (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
                         validBits <= bits;
      MSBlockAlign = blockAlign;
      break;
    }
    case wtDVIADPCM:
      IMABlockAlign = blockAlign;
      IMASamplesPerBlock = samplesPerBlock;
      break;
    case wtMSADPCM: {
      MSBlockAlign = blockAlign;
      MSSamplesPerBlock = samplesPerBlock;
      CoefficientCount = wav::Get16(body + wav::kFmtCoefficientCount);
      int pairs = std::min<int>(CoefficientCount, static_cast<int>(Coefficients.size() / 2));
      for (int i = 0; i < 2 * pairs; ++i)
        Coefficients[i] = static_cast<int16_t>(wav::Get16(body + wav::kFmtCoefficients + 2 * i));
      break;
    }
    case wtACM:
      MSBlockAlign = blockAlign;
      MSSamplesPerBlock = samplesPerBlock;
      break;
    default:
      MSBlockAlign = blockAlign;
      break;
  }
  return true;
}

bool TWaveIn::ShapeSupported() const {
  return CachedChannels >= 1 && CachedChannels <= kMaxChannels && CachedSampleRate >= kMinSampleRate &&
         CachedSampleRate <= kMaxSampleRate;
}

void TWaveIn::ReadWaveHeader() {
  WavType_ = wtUnsupported;
  InfoList_.clear();
  FormatSupported_ = false;
  wav::TWaveChunks chunks;
  const sources::TSourceProbe* probe = ProbedName_ == FileName() && !ProbedName_.empty() ? &Probe_ : nullptr;
  if (!wav::WalkWaveChunks(*Stream, chunks, wav::TFactRule::AsTheCodingNeeds, probe) || !TakeFmtFields(chunks.Fmt.data(), chunks.FmtSize)) {
    WavType_ = wtUnsupported;
    FormatSupported_ = false;
    return;
  }
  DataOffset = chunks.DataOffset;
  InfoList_ = std::move(chunks.InfoList);
  DeclaredDataLength_ = chunks.DataLength;
  Container_ = chunks.Container;
  BigEndian_ = chunks.BigEndian;
  SignedBytes_ = chunks.SignedBytes;
  if (WavType_ == wtDVIADPCM) IMATotalSamples = static_cast<int32_t>(chunks.Fact);
  else if (WavType_ == wtMSADPCM || WavType_ == wtACM) MSTotalSamples = static_cast<int32_t>(chunks.Fact);
  DeclaredDataSize_ = chunks.DataSize;
}

int64_t TWaveIn::DataBytesInFile() {
  SizeWrapped_ = false;
  const int64_t available = Piped_ ? -1 : std::max<int64_t>(Stream->Size() - DataOffset, 0);
  if (IgnoreLength()) return available;
  // Streamed writers leave 0 (or 0xFFFFFFFF in a 32-bit field): the audio
  // runs to the end.
  const bool wide = DeclaredDataLength_ >= 0;
  const int64_t declared = wide ? DeclaredDataLength_ : static_cast<int64_t>(DeclaredDataSize_);
  if (declared == 0 || (!wide && declared == 0xFFFFFFFFll)) return available;
  // A writer that cannot seek back either (one writing into a pipe) may
  // leave its own placeholder, 0x7FFFF000, which no real length matches
  // on a pipe whose end comes first: the audio then also runs to the end.
  constexpr int64_t kPipePlaceholder = 0x7FFFF000;
  if (available < 0 && !wide && declared == kPipePlaceholder) return available;
  if (available < 0) return declared;
  // A size past the end is a file cut short: the audio is what is there.
  if (declared > available) return available;
  // A writer without 64-bit sizes leaves the length modulo 4 GiB; when the
  // data then ends exactly at the end of the file, the rest is its audio.
  constexpr int64_t kWrap = int64_t{1} << 32;
  if (!wide && available > declared && (available - declared) % kWrap == 0) {
    SizeWrapped_ = true;
    return available;
  }
  return declared;
}

// ---- TWaveIn: open, close, seek, read -------------------------------------

void TWaveIn::OpenSource() {
  WavType_ = wtUnsupported;
  Stream = sources::OpenSourceStream(FileName());
  Piped_ = !sources::IsSizeKnown(*Stream);
  SizeWrapped_ = false;
  ReadWaveHeader();
  switch (WavType_) {
    case wtPCM:
    case wtFloat:
    case wtALaw:
    case wtMuLaw:
      OpenSamples();
      break;
    case wtACM:
      OpenCompressed();
      break;
    case wtDVIADPCM:
    case wtMSADPCM:
      OpenADPCM();
      break;
    default:
      break;
  }
}

void TWaveIn::CloseSource() {
  CloseCompressed();
  Stream.reset();
}

bool TWaveIn::SeekSource(int64_t Sample) {
  switch (WavType_) {
    case wtPCM:
    case wtFloat:
    case wtALaw:
    case wtMuLaw:
      Stream->SetPosition(StoredFrameBytes() * Sample + DataOffset);
      return true;
    case wtDVIADPCM:
    case wtMSADPCM:
      // Blocks of a shape we do not decode have no meaningful position.
      return FormatSupported_ && SeekADPCM(Sample);
    default:
      return false;
  }
}

void TWaveIn::StartRun() { Report_.SizeWrapped = SizeWrapped_; }

std::span<const uint8_t> TWaveIn::ReadBlock() {
  if (RunLeft() == 0) return {};
  switch (WavType_) {
    case wtPCM: return RefillPCM();
    case wtFloat:
    case wtALaw:
    case wtMuLaw: return FormatSupported_ ? RefillSamples() : std::span<const uint8_t>{};
    case wtACM: return FormatSupported_ ? RefillMp3() : std::span<const uint8_t>{};
    case wtDVIADPCM:
    case wtMSADPCM: return FormatSupported_ ? RefillADPCM() : std::span<const uint8_t>{};
    default: return {};
  }
}

}  // namespace qm
