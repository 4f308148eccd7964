// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TConversion: one input file's conversion, with its own source and its own
// copy of the program's pipeline, so that several can run at once.
//
// Lifecycle, all on the main thread: Prepare (the probe picks the source's
// reader, then the pipeline is built once on that source and checked;
// nothing is touched for a refused input), Start (the output's
// Run), Stop at any time, then Ended() becomes true once the output's
// worker has reported completion or failure. The worker's reports set the
// atomics of this object and tell the listener that something changed;
// nothing else runs on the worker. Destroying a conversion ends its
// components' workers first.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apps/converter/batch_plan.h"
#include "apps/converter/change_listener.h"
#include "apps/converter/converter_program.h"
#include "album/album_commit.h"
#include "probe/source_probe.h"

namespace qm {

enum class TConversionOutcome {
  Completed,  // the whole input was written
  Stopped,    // a stop ended it early
  Failed,     // the output reported a failure (FailureMessage says which)
};

class TConversion {
 public:
  // Nothing is built before Prepare. `listener` outlives the conversion.
  TConversion(const TConverterProgram& program, TChangeListener& listener);
  ~TConversion();
  TConversion(const TConversion&) = delete;
  TConversion& operator=(const TConversion&) = delete;

  // Opens the item's source (a file, or one track of a disc) and builds
  // the pipeline on it, to write the output the plan named. Returns the
  // message for the user when the input is refused (a pipeline that cannot
  // be built included), empty when it can be converted. The source stays
  // open from here to the end of the run, so its header is read once. A
  // refused conversion may be prepared again for another item.
  std::string Prepare(const TBatchItem& item);
  // Runs the output. A failure to start is reported like any other.
  void Start();
  // Asks the output to end its run at its next step. A stop that arrives
  // after the output reported completion changes nothing.
  void Stop();

  bool Started() const { return started_; }
  // The output reported completion or failure and is idle.
  bool Ended();
  // Meaningful once Ended().
  TConversionOutcome Outcome() const;
  std::string FailureMessage() const;

  // A file of the output's name existed before the run and stayed, the
  // shorter result of a stop or an early end being discarded.
  bool PreviousFileKept();
  // The run gave no audio, and its output was not written.
  bool NoAudioWritten();

  // Before Start: the loudness of what the output reads is measured in the
  // same pass, and a new file it finishes waits unnamed for TakeMeasured's
  // caller. Nothing happens for an output that cannot hold its file
  // (standard output) or audio the meter cannot read.
  void MeasureLoudness();
  // Once ended: the finished file and its measure; empty when the run left
  // no new file (a failure, a stop over a previous file) or measured nothing.
  std::optional<TMeasuredFile> TakeMeasured();

  // Whole percent of the output's input consumed; -1 when it cannot tell.
  int32_t Progress();
  // Share of the source delivered so far, 0..1 (1 once ended).
  double SourceFraction();
  // Seconds of audio delivered by the source so far, and in the whole file.
  double SecondsDelivered();
  double SecondsAnnounced();

  // Lines to say once about the prepared input (a picture file skipped).
  const std::vector<std::string>& Notes() const { return notes_; }
  const std::string& InputPath() const { return inputPath_; }
  const std::string& OutputPath() const { return outputPath_; }
  // How the source's last run went: a disc track's own, else the file reader's.
  const TReadReport& ReadReport() const;
  // Valid once Prepare has accepted the input.
  TAudioFileOut& Output() { return pipeline_->Output(); }

 private:
  void OutputDone();                              // worker thread
  std::string PrepareFile(const TBatchItem& item);
  std::string PrepareTrack(const TBatchItem& item);
  // Opens `path` once, for the reader `probe` names (probed here when
  // null: standard input) and, with `readTags`, for its tags; builds the
  // pipeline on the reader; raises with the message for the user.
  void OpenSource(const std::string& path, const sources::TSourceProbe* probe, bool readTags);
  // Builds the pipeline on `source` (open) and asks whether it takes it.
  void Build(TAudioInput& source);
  // Drops the components of an earlier Prepare.
  void Discard();
  void OutputFailed(const std::string& message);  // worker, or Start's caller
  // Hands the output its tags, with the pictures the command line chose;
  // `coverFolders` are where a cover file may stand in for none.
  void SetTags(TAudioTags tags, const std::string& source, const std::vector<std::string>& coverFolders);

  const TConverterProgram& program_;
  TChangeListener& listener_;
  // Owns a file's reader (WaveIn1) and the pipeline's components; reset
  // first on destruction so that no worker outlives the members its
  // handlers touch.
  std::unique_ptr<TComponent> owner_;
  TAudioFileIn* fileIn_ = nullptr;  // a file's reader; null for a track
  TAudioTags fileTags_;              // the file's tags, read as it was opened
  std::unique_ptr<TConverterPipeline> pipeline_;
  TFileInHold sourceHold_;  // the open Prepare keeps for the conversion
  std::unique_ptr<cue::TCueTrackIn> track_;  // a disc's track
  TAudioInput* source_ = nullptr;  // what the pipeline reads: the file's reader, or the track
  std::string inputPath_, outputPath_;
  std::unique_ptr<TLoudnessMeter> meter_;  // fed by the output's worker during the run
  std::vector<std::string> notes_;

  bool started_ = false;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stoppedBeforeDone_{false};
  mutable std::mutex failureLock_;  // guards failure_
  std::string failure_;
};

}  // namespace qm
