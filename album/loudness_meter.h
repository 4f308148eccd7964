// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TLoudnessMeter: the loudness of one output's audio, fed with the PCM its
// writer reads, as it reads it (EBU R128 integrated loudness and sample
// peak). A meter is fed on the writer's worker thread and read once the run
// has ended; it is never shared while it is fed.
//
// ReplayGain 2.0 plays everything at -18 LUFS: a track's gain is
// -18 - its integrated loudness; an album's is -18 - the loudness of all its
// tracks measured as one (gated over every block of every track, not an
// average of the tracks' figures).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class TLoudnessMeter {
 public:
  // The shape of the PCM to come: little-endian integer PCM of 8 (unsigned),
  // 16, 24 or 32 bits, 1 to 8 channels. Raises EAudioException for another
  // shape or when the measuring library refuses it.
  TLoudnessMeter(int32_t bitsPerSample, int32_t channels, int32_t sampleRate);
  ~TLoudnessMeter();
  TLoudnessMeter(const TLoudnessMeter&) = delete;
  TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

  // Takes the next `bytes` bytes of PCM, split anywhere (a frame cut in two
  // is completed by the next call).
  void Add(const uint8_t* pcm, int32_t bytes);

  // Once the audio has ended: lets go of what measuring more audio would
  // need (the filter's 400 ms of samples, a few hundred kilobytes), keeping
  // only what the loudness needs (the blocks' energies, ten a second), so
  // that an album of many tracks holds little for each. Add must not be
  // called after it.
  void Finish();

  // Integrated loudness in LUFS; empty for silence (nothing above the gate).
  std::optional<double> Loudness() const;
  // The highest sample, 1.0 at full scale, over every channel: that of the
  // output as decoded once the writer has told it (SetOutputPeak), else
  // that of the PCM measured.
  double SamplePeak() const;
  // The sample peak of the writer's own output decoded, which is what a
  // player plays: a lossy coding overshoots its source.
  void SetOutputPeak(double peak) { outputPeak_ = peak; }
  // Frames measured so far.
  int64_t Frames() const { return frames_; }

  // The loudness of `meters` measured as one album; empty for silence.
  static std::optional<double> AlbumLoudness(const std::vector<const TLoudnessMeter*>& meters);

 private:
  void AddFrames(const uint8_t* pcm, int64_t frames);

  struct TState;
  std::unique_ptr<TState> state_;
  int32_t bytes_;     // of one sample
  int32_t channels_;
  std::vector<uint8_t> partial_;  // the start of a frame cut by the last call
  std::vector<int32_t> wide_;     // 8/24/32-bit samples widened for the library
  std::vector<int16_t> narrow_;   // 16-bit samples, aligned for the library
  int64_t frames_ = 0;
  int64_t peak_ = 0;  // the highest |sample|, in 32-bit full scale
  std::optional<double> outputPeak_;
  bool finished_ = false;
};

// The loudness ReplayGain 2.0 plays everything at.
inline constexpr double kReferenceLoudness = -18.0;

// -18 - loudness, the ReplayGain 2.0 gain in dB.
double ReplayGainOf(double loudnessLufs);

// The tag texts players read: "-6.52 dB" and "0.988525".
std::string GainText(double gainDb);
std::string PeakText(double peak);
// "-18.00 LUFS", the reference loudness as the tag tools write it.
std::string ReferenceLoudnessText();

}  // namespace qm
