// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One track of a disc image as an input: stretches of one or more files
// delivered one after another, as if they were one file. Every stretch has
// the format of the first; the album check makes sure of that before a run.
// The track keeps its own read report, gathered from its stretches' readers:
// a file that shrank or is damaged is told about for the track that read it.

#include <memory>
#include <vector>

#include "pipeline/audio_classes.h"

namespace qm::cue {

class TCueTrackIn : public TAudioInput {
 public:
  // A reader with its file name set, and the frames [Start, End) it gives.
  struct TPart {
    std::unique_ptr<TAudioFileIn> Reader;
    int64_t Start = 0;
    int64_t End = 0;
    bool Context = false;  // audio around the track, read only for a converter's filter
  };

  explicit TCueTrackIn(std::vector<TPart> parts, TComponent* owner = nullptr);
  ~TCueTrackIn() override;

  int32_t BitsPerSample() override;
  int32_t Channels() override;
  int32_t SampleRate() override;
  int32_t TotalTime() override;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void StartReading() override;
  void FinishReading() override;

  // Before the run: the track delivers `before` first and `after` last,
  // the audio around it that a rate converter's filter reaches into. They
  // count in no size, position or report of the track; `after` may be
  // left unread.
  void SetContext(std::vector<TPart> before, std::vector<TPart> after);

  // Sample frames the track holds.
  int64_t Frames() const;
  // The first file's speaker layout, which the others share.
  uint32_t ChannelMask() const override;
  // The reader of the first stretch, which answers the format queries;
  // null for a track of no stretch.
  TAudioFileIn* FirstReader() { return parts_.size() <= first_ ? nullptr : parts_[first_].Reader.get(); }
  // How the last run went, valid once ReadData has returned 0; times are
  // seconds of the track.
  const TReadReport& ReadReport() const { return report_; }
  bool EndedEarly() override;

 private:
  int64_t FrameBytes();
  double SecondsOf(int64_t bytes);
  // Starts part `k`; a reader that cannot seek is read up to its start.
  void StartPart(size_t k);
  void FinishPart();

  std::vector<TPart> parts_;
  size_t first_ = 0;  // the track's own first part, after the context before it
  size_t current_ = 0;
  bool partStarted_ = false;
  int64_t partLeft_ = 0;  // bytes the current part still gives
  int64_t partAt_ = 0;    // Position where the current part started
  TReadReport report_;
};

}  // namespace qm::cue
