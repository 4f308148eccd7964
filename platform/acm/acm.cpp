// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/acm/acm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "platform/acm/mpeg_layer3_decoder.h"

namespace qm {

// An open conversion: the decoder for the PCM format it was opened with.
struct TAcmStream {
  // Built once in acmStreamOpen from the channel count and sample rate; acmStreamSize and
  // acmStreamConvert both use this one decoder, and it goes away with the stream.
  acm::TMpegLayer3Decoder decoder;
};

namespace {

constexpr uint16_t kPcmBits = 16;

// Sample rates of MPEG-1, MPEG-2 and MPEG-2.5 Layer-3 streams.
constexpr std::array<uint32_t, 9> kMpegSampleRates = {8000,  11025, 12000, 16000, 22050,
                                                      24000, 32000, 44100, 48000};

// Format records are read and written bytewise: callers keep them in plain
// byte areas (a fmt chunk body), which need not be aligned.
WAVEFORMATEX LoadFormat(const WAVEFORMATEX* p) {
  WAVEFORMATEX format;
  std::memcpy(&format, p, sizeof format);
  return format;
}

// The PCM format an MPEG Layer-3 source converts to; nothing for any other
// source.
std::optional<WAVEFORMATEX> SuggestPcm(const WAVEFORMATEX& source) {
  // Only the tag, channel count and rate decide. The source's byte rate, block size and codec data
  // are not looked at, so odd values there do not refuse a source.
  bool convertible = source.wFormatTag == WAVE_FORMAT_MPEGLAYER3 &&
                     (source.nChannels == 1 || source.nChannels == 2) &&
                     std::find(kMpegSampleRates.begin(), kMpegSampleRates.end(),
                               source.nSamplesPerSec) != kMpegSampleRates.end();
  if (!convertible) return std::nullopt;
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = source.nChannels;
  pcm.nSamplesPerSec = source.nSamplesPerSec;
  // Stereo at 44100 Hz gives 2 * 16 / 8 = 4 bytes per frame and 44100 * 4 = 176400 bytes per
  // second; mono gives 2 and 88200.
  pcm.nBlockAlign = static_cast<uint16_t>(source.nChannels * kPcmBits / 8);
  pcm.nAvgBytesPerSec = source.nSamplesPerSec * pcm.nBlockAlign;
  pcm.wBitsPerSample = kPcmBits;
  pcm.cbSize = 0;
  return pcm;
}

// cbSize is left out of the comparison, so a destination record that differs only there still
// matches.
bool SamePcm(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
         a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
}

// Shared by the three header calls. Success is 0, so their "if (MMRESULT r = ...)" returns early
// on an error only.
MMRESULT CheckHeader(HACMSTREAM has, const ACMSTREAMHEADER* pash) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (pash == nullptr || pash->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

MMRESULT acmMetrics(HACMOBJ hao, uint32_t uMetric, void* pMetric) {
  if (uMetric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  if (hao != nullptr) return MMSYSERR_INVALHANDLE;
  if (pMetric == nullptr) return MMSYSERR_INVALPARAM;
  // Copied bytewise, so pMetric needs room for 4 bytes but no particular alignment.
  std::memcpy(pMetric, &kAcmMaxFormatSize, sizeof kAcmMaxFormatSize);
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatSuggest(HACMDRIVER had, const WAVEFORMATEX* pwfxSrc, WAVEFORMATEX* pwfxDst,
                          uint32_t cbwfxDst, uint32_t fdwSuggest) {
  if (had != nullptr) return MMSYSERR_INVALHANDLE;
  if ((fdwSuggest & ~ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return MMSYSERR_INVALFLAG;
  if (pwfxSrc == nullptr || pwfxDst == nullptr || cbwfxDst < sizeof(WAVEFORMATEX)) {
    return MMSYSERR_INVALPARAM;
  }
  // pwfxDst is read only when the flag is given; without it the record may be uninitialised.
  if ((fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 &&
      LoadFormat(pwfxDst).wFormatTag != WAVE_FORMAT_PCM) {
    return ACMERR_NOTPOSSIBLE;
  }
  std::optional<WAVEFORMATEX> pcm = SuggestPcm(LoadFormat(pwfxSrc));
  if (!pcm) return ACMERR_NOTPOSSIBLE;
  // Reached only on success, so a refused call leaves pwfxDst as it was. Exactly 18 bytes are
  // written, even if cbwfxDst is larger.
  std::memcpy(pwfxDst, &*pcm, sizeof *pcm);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* phas, HACMDRIVER had, const WAVEFORMATEX* pwfxSrc,
                       const WAVEFORMATEX* pwfxDst, const void* pwfltr, uintptr_t dwCallback,
                       uintptr_t dwInstance, uint32_t fdwOpen) {
  if (had != nullptr) return MMSYSERR_INVALHANDLE;
  if ((fdwOpen & ~ACM_STREAMOPENF_NONREALTIME) != 0) return MMSYSERR_INVALFLAG;
  if (phas == nullptr || pwfxSrc == nullptr || pwfxDst == nullptr || pwfltr != nullptr ||
      dwCallback != 0 || dwInstance != 0) {
    return MMSYSERR_INVALPARAM;
  }
  *phas = nullptr;
  // From here on a failure leaves the caller's handle null; the argument checks above return
  // without touching it.
  std::optional<WAVEFORMATEX> pcm = SuggestPcm(LoadFormat(pwfxSrc));
  // The suggestion is worked out again and must match, because no resampling or channel mixing is
  // done: a stereo 44100 Hz source with a mono or 22050 Hz destination is refused.
  if (!pcm || !SamePcm(*pcm, LoadFormat(pwfxDst))) return ACMERR_NOTPOSSIBLE;
  // The nothrow form turns a failed allocation of the stream into a null pointer, reported as
  // MMSYSERR_NOMEM.
  auto* stream = new (std::nothrow) TAcmStream{acm::TMpegLayer3Decoder(pcm->nChannels, pcm->nSamplesPerSec)};
  if (stream == nullptr) return MMSYSERR_NOMEM;
  *phas = stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, uint32_t cbInput, uint32_t* pdwOutputBytes,
                       uint32_t fdwSize, const uint8_t* pbSrc) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (fdwSize != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_INVALFLAG;
  if (pdwOutputBytes == nullptr || (pbSrc == nullptr && cbInput > 0)) return MMSYSERR_INVALPARAM;
  // The length is held in 64 bits so that one too large for the 32-bit result is refused instead
  // of wrapping. At 176400 bytes per second the limit is reached after about 6 hours 45 minutes.
  std::optional<uint64_t> length = has->decoder.DecodedLength(pbSrc, cbInput);
  if (!length || *length > std::numeric_limits<uint32_t>::max()) return ACMERR_NOTPOSSIBLE;
  *pdwOutputBytes = static_cast<uint32_t>(*length);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwPrepare) {
  if (MMRESULT r = CheckHeader(has, pash)) return r;
  if (fdwPrepare != 0) return MMSYSERR_INVALFLAG;
  // A null buffer is accepted only together with a length of 0.
  if ((pash->pbSrc == nullptr && pash->cbSrcLength > 0) ||
      (pash->pbDst == nullptr && pash->cbDstLength > 0)) {
    return MMSYSERR_INVALPARAM;
  }
  // The caller must clear fdwStatus before the first prepare, since a stray PREPARED bit in it
  // reads as a header already in use.
  if (pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) return ACMERR_BUSY;
  // Assigned, not or-ed in, so a DONE bit left from an earlier use is dropped too.
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwConvert) {
  if (MMRESULT r = CheckHeader(has, pash)) return r;
  if ((fdwConvert & ~ACM_STREAMCONVERTF_BLOCKALIGN) != 0) return MMSYSERR_INVALFLAG;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // A prepared header may be converted repeatedly. Clearing DONE and both counts before decoding
  // keeps a failed run from showing the results of the one before.
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  pash->cbSrcLengthUsed = 0;
  pash->cbDstLengthUsed = 0;
  auto result = has->decoder.Decode(pash->pbSrc, pash->cbSrcLength, pash->pbDst, pash->cbDstLength);
  // The header stays prepared on failure, so it can be unprepared as usual.
  if (!result) return ACMERR_NOTPOSSIBLE;
  pash->cbSrcLengthUsed = static_cast<uint32_t>(result->sourceUsed);
  pash->cbDstLengthUsed = static_cast<uint32_t>(result->pcmWritten);
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, ACMSTREAMHEADER* pash, uint32_t fdwUnprepare) {
  if (MMRESULT r = CheckHeader(has, pash)) return r;
  if (fdwUnprepare != 0) return MMSYSERR_INVALFLAG;
  if (!(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // Only PREPARED is cleared; DONE and the two used lengths remain readable afterwards.
  pash->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, uint32_t fdwClose) {
  if (has == nullptr) return MMSYSERR_INVALHANDLE;
  if (fdwClose != 0) return MMSYSERR_INVALFLAG;
  // A call refused for its flags leaves the stream open. Prepared headers are not tracked here,
  // and unpreparing needs a handle, so unprepare them before closing.
  delete has;
  return MMSYSERR_NOERROR;
}

}  // namespace qm
