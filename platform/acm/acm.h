// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Our audio codec manager: converts MPEG Layer-3 data (format tag 85) held
// in memory into 16-bit PCM, one whole buffer per conversion.
//
// A conversion, in the order of the calls:
//   acmFormatSuggest     the PCM format the source converts to
//   acmStreamOpen        a stream from the source format to that PCM format
//   acmStreamSize        the exact PCM length the source bytes decode to
//   acmStreamPrepareHeader, acmStreamConvert, acmStreamUnprepareHeader
//   acmStreamClose
// Every call returns an MMRESULT: 0 on success, else one of the codes
// below. Calls are synchronous and keep no global state, so different
// streams may be used on different threads; one stream is used by one
// thread at a time. There are no drivers: every driver argument is null.

#include <cstdint>

namespace qm {

using MMRESULT = uint32_t;
using HACMDRIVER = struct TAcmDriver*;  // always null: the one codec is built in
using HACMSTREAM = struct TAcmStream*;
using HACMOBJ = void*;

// Results.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;  // no codec for this format or data
inline constexpr MMRESULT ACMERR_BUSY = 513;         // the header is already prepared
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;   // the header is not prepared

// Metrics, flags.
inline constexpr uint32_t ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 85;

#pragma pack(push, 1)
// The wave format record: the first 18 bytes of a fmt chunk body. Codec
// specific bytes (cbSize of them) follow it in the same area.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;   // frames per second
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;      // bytes per frame for PCM
  uint16_t wBitsPerSample;
  uint16_t cbSize;           // bytes of codec data after this record
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// The largest format record the codec manager reads or writes: the MPEG
// Layer-3 record (18 bytes and 12 bytes of codec data).
inline constexpr uint32_t kAcmMaxFormatSize = 30;

// One source buffer and one destination buffer of a conversion. The caller
// owns both buffers; they must stay valid from prepare to unprepare.
struct ACMSTREAMHEADER {
  uint32_t cbStruct;         // sizeof(ACMSTREAMHEADER)
  uint32_t fdwStatus;        // ACMSTREAMHEADER_STATUSF_* bits, set by the calls
  uintptr_t dwUser;
  const uint8_t* pbSrc;
  uint32_t cbSrcLength;
  uint32_t cbSrcLengthUsed;  // set by acmStreamConvert
  uintptr_t dwSrcUser;
  uint8_t* pbDst;
  uint32_t cbDstLength;
  uint32_t cbDstLengthUsed;  // set by acmStreamConvert
  uintptr_t dwDstUser;
};

// Only ACM_METRIC_MAX_SIZE_FORMAT, with a null object: writes the largest
// format size (32-bit) to pMetric.
MMRESULT acmMetrics(HACMOBJ hao, uint32_t uMetric, void* pMetric);

// Fills pwfxDst (cbwfxDst bytes, at least 18) with the PCM format that
// pwfxSrc converts to: 16 bits, the source's channels and rate. With
// ACM_FORMATSUGGESTF_WFORMATTAG, pwfxDst's format tag must already be PCM.
// ACMERR_NOTPOSSIBLE for a source that is not MPEG Layer-3 with one or two
// channels at one of its sample rates.
MMRESULT acmFormatSuggest(HACMDRIVER had, const WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                          uint32_t cbwfxDst, uint32_t fdwSuggest);

// Opens a conversion from pwfxSrc to pwfxDst, which must be the format
// acmFormatSuggest gives for pwfxSrc. No filter, no callback (dwCallback and
// dwInstance 0); fdwOpen may hold ACM_STREAMOPENF_NONREALTIME only, as every
// conversion runs to its end inside acmStreamConvert.
MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, uintptr_t dwCallback,
                       uintptr_t dwInstance, uint32_t fdwOpen);

// Writes to *pdwOutputBytes the exact number of PCM bytes that the
// cbInput source bytes at pbSrc decode to, so a destination of that length
// is filled completely. MPEG Layer-3 frames differ in size and the stream
// may announce trimmed start and end samples, so the length follows from
// the data, not from cbInput alone: pbSrc is required. Only
// ACM_STREAMSIZEF_SOURCE. ACMERR_NOTPOSSIBLE when the bytes hold no
// decodable frame or decode to more than 4 GiB - 1 bytes.
MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize, const uint8_t* pbSrc);

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare);

// Decodes the whole source into the destination, synchronously. Sets
// cbSrcLengthUsed and cbDstLengthUsed (the PCM bytes written, whole frames
// of samples) and the DONE status. Damaged data is decoded up to the damage;
// only a source of which nothing at all can be decoded gives
// ACMERR_NOTPOSSIBLE. fdwConvert: 0 or ACM_STREAMCONVERTF_BLOCKALIGN.
MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert);

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare);

// Frees the stream; has is invalid afterwards.
MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose);

}  // namespace qm
