// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/loudness_meter.h"

#include <ebur128.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipeline/audio_classes.h"
#include "pipeline/pcm_sample.h"

namespace qm {

namespace {
constexpr const char* kCannotMeasure = "Cannot measure the loudness of this audio.";

// The highest |sample| of a block. With SSE2 (every x86-64), eight samples
// a step: the compiler leaves the plain loop at eight instructions a sample.
int32_t PeakOf(const int16_t* samples, size_t count) {
  int32_t low = 0, high = 0;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
    lo = _mm_min_epi16(lo, v);
    hi = _mm_max_epi16(hi, v);
  }
  alignas(16) int16_t los[8], his[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
  _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
  for (int k = 0; k < 8; ++k) {
    low = std::min<int32_t>(low, los[k]);
    high = std::max<int32_t>(high, his[k]);
  }
#endif
  for (; i < count; ++i) {
    low = std::min<int32_t>(low, samples[i]);
    high = std::max<int32_t>(high, samples[i]);
  }
  return std::max(high, -low);
}
}

struct TLoudnessMeter::TState {
  ebur128_state* st = nullptr;
  ~TState() {
    if (st) ebur128_destroy(&st);
  }
};

TLoudnessMeter::TLoudnessMeter(int32_t bitsPerSample, int32_t channels, int32_t sampleRate)
    : state_(std::make_unique<TState>()), bytes_(bitsPerSample / 8), channels_(channels) {
  const bool shapeOk = bitsPerSample % 8 == 0 && bytes_ >= 1 && bytes_ <= 4 && channels >= 1 && channels <= 8;
  if (!shapeOk || sampleRate <= 0) throw EAudioException(kCannotMeasure);
  // Every block is kept (ten a second, a few bytes each) so that the
  // loudness is exact, not rounded to a histogram's bins; Finish gives back
  // the rest once the audio has ended. The sample peak is ours: the
  // library's costs a pass per channel over every block, ours rides on the
  // copy the library needs anyway.
  state_->st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate), EBUR128_MODE_I);
  if (!state_->st) throw EAudioException(kCannotMeasure);
}

TLoudnessMeter::~TLoudnessMeter() = default;

void TLoudnessMeter::Add(const uint8_t* pcm, int32_t bytes) {
  if (bytes <= 0) return;
  const int32_t frameBytes = bytes_ * channels_;
  if (!partial_.empty()) {
    const int32_t take = std::min<int32_t>(bytes, frameBytes - static_cast<int32_t>(partial_.size()));
    partial_.insert(partial_.end(), pcm, pcm + take);
    pcm += take;
    bytes -= take;
    if (static_cast<int32_t>(partial_.size()) < frameBytes) return;
    AddFrames(partial_.data(), 1);
    partial_.clear();
  }
  const int64_t frames = bytes / frameBytes;
  AddFrames(pcm, frames);
  const int32_t rest = bytes - static_cast<int32_t>(frames * frameBytes);
  partial_.assign(pcm + bytes - rest, pcm + bytes);
}

void TLoudnessMeter::AddFrames(const uint8_t* pcm, int64_t frames) {
  if (frames <= 0) return;
  frames_ += frames;
  if (bytes_ == 2) {
    // Little-endian 16-bit is the host's own layout here.
    static_assert(std::endian::native == std::endian::little);
    // Copied into a buffer kept between calls: the block may sit at an odd address.
    narrow_.resize(static_cast<size_t>(frames * channels_));
    std::memcpy(narrow_.data(), pcm, narrow_.size() * 2);
    peak_ = std::max(peak_, static_cast<int64_t>(PeakOf(narrow_.data(), narrow_.size())) << 16);
    ebur128_add_frames_short(state_->st, narrow_.data(), static_cast<size_t>(frames));
    return;
  }
  // Other widths go in as 32-bit full scale: the value in the top bits.
  wide_.resize(static_cast<size_t>(frames * channels_));
  const int64_t n = frames * channels_;
  switch (bytes_) {
    case 1:
      for (int64_t i = 0; i < n; ++i) wide_[i] = PcmSampleValue<1>(pcm + i) * (1 << 24);
      break;
    case 3:
      for (int64_t i = 0; i < n; ++i) wide_[i] = PcmSampleValue<3>(pcm + 3 * i) * (1 << 8);
      break;
    default:
      for (int64_t i = 0; i < n; ++i) wide_[i] = PcmSampleValue<4>(pcm + 4 * i);
      break;
  }
  for (const int32_t v : wide_) peak_ = std::max(peak_, std::abs(static_cast<int64_t>(v)));
  ebur128_add_frames_int(state_->st, wide_.data(), static_cast<size_t>(frames));
}

void TLoudnessMeter::Finish() {
  if (finished_) return;
  finished_ = true;
  partial_ = {};
  wide_ = {};
  narrow_ = {};
  // The library keeps its blocks through a change of rate and sizes its
  // window of samples to the new one: the lowest rate it takes leaves a few
  // frames. Only the unfinished block is lost, which no loudness counts.
  constexpr unsigned long kRestingRate = 16;
  if (ebur128_change_parameters(state_->st, static_cast<unsigned>(channels_), kRestingRate) == EBUR128_ERROR_NOMEM)
    throw EAudioException(kCannotMeasure);
}

std::optional<double> TLoudnessMeter::Loudness() const {
  double lufs = 0;
  if (ebur128_loudness_global(state_->st, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return std::nullopt;
  return lufs;
}

double TLoudnessMeter::SamplePeak() const {
  if (outputPeak_) return *outputPeak_;
  // Full scale is 2^31 in the 32-bit scale every width is held in.
  return static_cast<double>(peak_) / 2147483648.0;
}

std::optional<double> TLoudnessMeter::AlbumLoudness(const std::vector<const TLoudnessMeter*>& meters) {
  std::vector<ebur128_state*> states;
  for (const TLoudnessMeter* m : meters) states.push_back(m->state_->st);
  if (states.empty()) return std::nullopt;
  double lufs = 0;
  if (ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
    return std::nullopt;
  return lufs;
}

double ReplayGainOf(double loudnessLufs) { return kReferenceLoudness - loudnessLufs; }

namespace {

// Tags are read by players in any locale: the texts never take the
// locale's decimal mark (a window's toolkit sets it from the environment).
std::string Fixed(double value, int decimals) {
  char text[48];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
  return std::string(text, end);
}

}  // namespace

std::string GainText(double gainDb) {
  // "-0.00" reads oddly: a gain that rounds to zero is written "0.00".
  if (std::fabs(gainDb) < 0.005) gainDb = 0;
  return Fixed(gainDb, 2) + " dB";
}

std::string PeakText(double peak) { return Fixed(peak, 6); }

std::string ReferenceLoudnessText() { return Fixed(kReferenceLoudness, 2) + " LUFS"; }

}  // namespace qm
