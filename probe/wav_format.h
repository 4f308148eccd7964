// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RIFF/WAVE layout shared by the reader and the writer: chunk identifiers,
// format tags and the positions of the fmt fields.

#include <cstdint>

#include "probe/source_probe.h"

namespace qm {

// The reader's detected coding and the writer's output coding (the writer
// takes only wtPCM and wtDVIADPCM). An extensible file reports its
// sub-format's coding.
enum TWavType : uint8_t { wtUnsupported, wtPCM, wtDVIADPCM, wtMSADPCM, wtACM, wtFloat, wtALaw, wtMuLaw };

namespace wav {

inline constexpr char kRiff[4] = {'R', 'I', 'F', 'F'};
inline constexpr char kWave[4] = {'W', 'A', 'V', 'E'};
inline constexpr char kFmt[4] = {'f', 'm', 't', ' '};
inline constexpr char kFact[4] = {'f', 'a', 'c', 't'};
inline constexpr char kData[4] = {'d', 'a', 't', 'a'};
inline constexpr char kDs64[4] = {'d', 's', '6', '4'};

// Format tags of the fmt chunk.
inline constexpr uint16_t kTagPCM = 1;
inline constexpr uint16_t kTagMSADPCM = 2;
inline constexpr uint16_t kTagIMAADPCM = 17;
inline constexpr uint16_t kTagMPEGLayer3 = 85;
inline constexpr uint16_t kTagFloat = 3;
inline constexpr uint16_t kTagALaw = 6;
inline constexpr uint16_t kTagMuLaw = 7;
inline constexpr uint16_t kTagExtensible = 0xFFFE;

// Codings whose frame count lives in a fact chunk before the data.
inline constexpr bool TagNeedsFact(uint16_t tag) {
  return tag == kTagIMAADPCM || tag == kTagMSADPCM || tag == kTagMPEGLayer3;
}

// Byte offsets inside the fmt chunk body.
//   0 tag   2 channels   4 rate   8 bytes/s   12 block align   14 bits
//   16 extension size   18 samples per block   20 coefficient count   22 pairs
inline constexpr int kFmtTag = 0;
inline constexpr int kFmtChannels = 2;
inline constexpr int kFmtSampleRate = 4;
inline constexpr int kFmtByteRate = 8;
inline constexpr int kFmtBlockAlign = 12;
inline constexpr int kFmtBitsPerSample = 14;
inline constexpr int kFmtExtraSize = 16;
inline constexpr int kFmtSamplesPerBlock = 18;
inline constexpr int kFmtCoefficientCount = 20;
inline constexpr int kFmtCoefficients = 22;

// The extensible fmt body (tag 0xFFFE), 40 bytes:
//   16 extension size (22)   18 valid bits per sample   20 channel mask
//   24 sub-format: a 16-byte GUID whose first two bytes are a format tag
//      and whose other 14 bytes are the standard tail below
inline constexpr int kFmtValidBits = 18;
inline constexpr int kFmtChannelMask = 20;
inline constexpr int kFmtSubFormat = 24;
inline constexpr uint32_t kFmtExtensibleSize = 40;
inline constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

inline bool IsStandardSubFormat(const uint8_t* guid) {
  for (int i = 0; i < 14; ++i)
    if (guid[2 + i] != kSubFormatTail[i]) return false;
  return true;
}

// The writer's canonical PCM header is 44 bytes; sizes sit at 4 and 40.
inline constexpr int kPcmHeaderSize = 44;
inline constexpr int kRiffSizeOffset = 4;
inline constexpr int kPcmDataSizeOffset = 40;

// Chunk identifiers match as the probe matches markers (either letter case).
using sources::MatchChunkId;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
inline uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace wav
}  // namespace qm
