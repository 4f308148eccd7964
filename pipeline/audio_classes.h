// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The audio pipeline's component model.
//
// An input (TAudioInput) hands out PCM bytes on request; a converter
// (TAudioConverter) is an input that reads another input; an output
// (TAudioOutput) pulls blocks from its input on a worker thread of its own
// and writes them somewhere.
//
// PCM: interleaved channels, little-endian integers: 8-bit unsigned (128 is
// silence) or 16-, 24- or 32-bit signed, as BitsPerSample says. Position and
// Size count bytes as delivered.
//
// Lifecycle of one run, as an output drives it:
//   Run()                       owner's thread
//     PrepareOutput()             owner's thread; calls Input->StartReading()
//   WriteChunk(false) ...       worker thread, until it returns false
//     Input->ReadData() ...       under InputLock, until it returns 0
//   FinishRun()                 worker thread
//     FinishOutput()              calls Input->FinishReading()
//     OnDone(Sender)
// A failure anywhere ends the run through HandleRunFailure(), which undoes
// the output (AbandonOutput), and OnThreadException instead; errors never
// reach the caller of Run().
//
// Input rules: format queries may come at any time; within a run the
// consumer calls StartReading once, ReadData until it returns 0 (or stops
// early), then FinishReading once. ReadData returns 0 only at the end.
//
// Threads share only the atomic fields below and the InputLock spin flags.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/audio_tags.h"
#include "pipeline/spin_flag.h"
#include "platform/base/exception.h"
#include "platform/component/component.h"
#include "platform/streams/streams.h"
#include "platform/thread/thread.h"

namespace qm {

class EAudioException : public Exception {
 public:
  using Exception::Exception;
};

// The pipeline's fixed messages.
namespace audio_messages {
inline constexpr const char* kComponentIsBuisy = "Component is buisy";
inline constexpr const char* kInputIsNotAssigned = "Input is not assigned";
inline constexpr const char* kTheComponentIsBuisy = "The component is buisy";
inline constexpr const char* kFileNameIsNotAssigned = "The file name is not assigned";
// A file writer run without a file name.
inline constexpr const char* kOutputFileNameIsNotAssigned = "File name is not assigned.";
inline constexpr const char* kTheStreamIsNotOpened = "The Stream is not opened";
}  // namespace audio_messages

enum class TOutputStatus : int32_t { Running = 0, Suspended = 1, Idle = 2 };
enum TFileOutputMode : int32_t { foRewrite = 0, foAppend = 1 };

using TOutputDoneEvent = std::function<void(TComponent* Sender)>;
using TOutputProgressEvent = std::function<void(TComponent* Sender)>;
using TThreadExceptionEvent = std::function<void(TComponent* Sender, const std::exception& E)>;

class TAudioInput : public TComponent {
 public:
  explicit TAudioInput(TComponent* owner = nullptr) : TComponent(owner) {}

  // Format of the PCM this input delivers.
  virtual int32_t BitsPerSample() = 0;
  virtual int32_t Channels() = 0;
  virtual int32_t SampleRate() = 0;
  // Playing time in whole seconds; 0 when unknown.
  virtual int32_t TotalTime() { return 0; }
  // Places at most BufferSize bytes into Buffer, returns their count and
  // adds it to Position. 0 means the end of the run's data.
  virtual int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) = 0;
  // Ends a run whatever state it is in: FinishReading with its errors
  // ignored, then not Busy.
  virtual void ResetInput();
  virtual void StartReading() = 0;
  virtual void FinishReading() = 0;
  // True when the run's data ended before the length announced in Size (a
  // file that shrank while read, damage past repair): what was delivered is
  // short. Asked on the reading thread once ReadData has returned 0. By
  // default: fewer bytes delivered than a known Size.
  virtual bool EndedEarly() { return Size >= 0 && Position < Size; }
  // The speaker layout as a WAV channel mask; 0: the count's usual layout.
  virtual uint32_t ChannelMask() const { return 0; }

  // Written by the reading thread, read by Progress on the owner's thread.
  // 64-bit: a WAV file's data runs up to 4 GiB and a converter may double it.
  std::atomic<int64_t> Position{0};  // bytes delivered since StartReading
  std::atomic<int64_t> Size{0};      // bytes the run will deliver; -1 unknown
  std::atomic<bool> Busy{false};     // between StartReading and FinishReading

  // 1-based window into the input's internal block buffer; empty when
  // BufferNext() > BufferLast(). Only the input itself moves it.
  int32_t BufferNext() const { return BufferNext_; }
  int32_t BufferLast() const { return BufferLast_; }

 protected:
  int32_t BufferNext_ = 0;
  int32_t BufferLast_ = 0;
};

// An input that reads from a stream it opens and owns.
class TAudioStreamedInput : public TAudioInput {
 public:
  using TAudioInput::TAudioInput;

 protected:
  std::unique_ptr<TStream> Stream;
};

// How the last run of a file input went; valid after FinishReading. Times
// are seconds of the delivered PCM.
struct TReadReport {
  int64_t DamagedBlocks = 0;        // blocks or frames delivered as silence
  double FirstDamageSeconds = -1;   // where the first of them starts; -1 none
  double DamagedSeconds = 0;        // how much silence stands in for them
  bool EndedEarly = false;          // the data ended before its announced length
  bool SizeWrapped = false;         // a 32-bit size short by a multiple of 4 GiB, read to the end
  bool ChecksumFailed = false;      // the file's own checksum did not match the audio
  bool LengthDiffers = false;       // more audio than the header announced, all of it delivered
  bool HeaderLost = false;          // a damaged header block (tags, picture, padding) was left out; the audio is whole
  double SecondsDelivered = 0;
  double SecondsAnnounced = 0;

  // Takes in the report of one stretch of a longer run (a track made of
  // several files), the stretch starting `startSeconds` into the run: its
  // damage, placed in the run's time, and what went wrong. The run keeps
  // its own delivered and announced seconds.
  void AddStretch(const TReadReport& stretch, double startSeconds);
};

// An input that reads a named file, with a frame range and looping.
//
// The base runs what every reader shares: the counted open, the run (its
// range, its read report, the loop that fills a request from the reader's
// blocks, looping at the end). A reader supplies only what is its own:
//   OpenSource    opens and parses the file: the cached format, Size,
//                 TotalSamples; raises when the file cannot be opened
//   CloseSource   releases what OpenSource took
//   SeekSource    positions the open file at a frame
//   ReadBlock     the run's next block of PCM; empty at the end of the data
//   StartRun      (optional) what a run needs beyond the base's set-up
// The hooks run with the file open; ReadBlock and StartRun within a run.
class TAudioFileIn : public TAudioStreamedInput {
 public:
  explicit TAudioFileIn(TComponent* owner = nullptr) : TAudioStreamedInput(owner) {}

  // Each opens the file (counted), reads the cached value, closes it.
  int32_t BitsPerSample() override;
  int32_t Channels() override;
  int32_t SampleRate() override;
  int32_t TotalTime() override;
  // Hands out the blocks ReadBlock gives, never more than the run's range;
  // at the end of the data a Loop run starts again once.
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) final;
  void ResetInput() override;
  void StartReading() final;
  void FinishReading() final;

  // Counted open: the first call opens and parses the file and sets the
  // cached format, Size and TotalSamples; later calls only count. A failed
  // open counts nothing.
  void OpenFile();
  // Counted close: the call that balances the first OpenFile closes it.
  void CloseFile();
  // Positions the file at a frame (opened for the call); true when it could.
  bool SeekSample(int64_t Sample);

  // What the open file holds, for a program to refuse or route it before a
  // run: a coding the reader knows; a shape of it that it delivers.
  virtual bool FormatRecognised() const { return true; }
  virtual bool FormatSupported() const { return true; }
  // The body of a WAV-family LIST/INFO chunk met ahead of the audio when
  // the file was opened, as stored: the tags of a source that cannot be
  // opened again (standard input). Empty when none.
  virtual const std::vector<uint8_t>& StoredInfoList() const;
  // How the last run went; valid once it has finished (FinishReading).
  const TReadReport& ReadReport() const { return Report_; }
  // Tags the reader took from the file while opening it, for a source that
  // cannot be read a second time for them (standard input); none by default.
  virtual const TAudioTags& Tags() const {
    static const TAudioTags kNone;
    return kNone;
  }
  bool EndedEarly() override { return Report_.EndedEarly; }

  const std::string& FileName() const { return FileName_; }
  void SetFileName(const std::string& v) { FileName_ = v; }
  int64_t StartSample() const { return StartSample_; }
  void SetStartSample(int64_t v) { StartSample_ = v; }
  int64_t EndSample() const { return EndSample_; }   // exclusive; -1: end of file
  void SetEndSample(int64_t v) { EndSample_ = v; }
  bool Loop() const { return Loop_; }
  void SetLoop(bool v) { Loop_ = v; }
  // True: the audio runs to the end of the file whatever sizes its header
  // states (for writers that state wrong ones). Read when the file opens.
  bool IgnoreLength() const { return IgnoreLength_; }
  void SetIgnoreLength(bool v) { IgnoreLength_ = v; }

  // Outstanding OpenFile calls; 0 when the file is closed. Hold the file
  // open through TFileInHold rather than balancing the count by hand.
  int32_t OpenCount() const { return OpenCount_; }

  int32_t CachedBitsPerSample = 0;
  int32_t CachedSampleRate = 0;
  int32_t CachedChannels = 0;
  int64_t TotalSamples = 0;  // frames in the whole file

 protected:
  // The reader's part; see the class comment.
  virtual void OpenSource() = 0;
  virtual void CloseSource() = 0;
  virtual bool SeekSource(int64_t Sample) = 0;
  // The next PCM of the run, in a buffer the reader keeps until its next
  // call; never more than RunLeft() when that is not -1. Empty: the data
  // has ended (the base then notes an end short of Size).
  virtual std::span<const uint8_t> ReadBlock() = 0;
  // Called by StartReading once the base has set the run up (range, Size,
  // Position 0, an empty window), before the report's announced length is
  // taken.
  virtual void StartRun() {}
  // False when Size of a whole-file run is only what the header announced
  // and the reader goes on to the real end of the data (Size then grows
  // with what comes); a run given an end always stops at Size.
  virtual bool SizeBindsWholeRun() const { return true; }

  // Bytes the run may still deliver; -1 when nothing bounds it.
  int64_t RunLeft() const;
  // Makes `block` the window ReadData hands out from (a block read ahead
  // of the run, by StartRun).
  void SetBlock(std::span<const uint8_t> block);
  // Seconds of `bytes` of the delivered PCM; 0 for an unknown format.
  double SecondsOf(int64_t bytes) const;
  // Damage in the run: `blocks` blocks or frames, the first at byte `at`
  // of the run's PCM, made up by `silentBytes` bytes of silence.
  void NoteDamage(int64_t blocks, int64_t at, int64_t silentBytes);

  TReadReport Report_;

 private:
  // The end of the run's data: an end short of Size, or more audio than
  // was announced, goes into the report.
  void NoteEndOfData();
  bool WindowEmpty() const { return BufferNext_ > BufferLast_ || Block_ == nullptr; }

  int32_t OpenCount_ = 0;
  std::string FileName_;
  int64_t StartSample_ = 0;
  int64_t EndSample_ = -1;
  bool Loop_ = false;
  bool IgnoreLength_ = false;
  const uint8_t* Block_ = nullptr;  // what BufferNext_/BufferLast_ index
  int64_t AnnouncedSize_ = -1;      // Size as the run started
};

// Keeps a file input open for as long as it lives: the constructor opens
// (counted), the destructor balances that open. Movable, so a hold can be
// handed on; Release() gives the open back early.
class TFileInHold {
 public:
  TFileInHold() = default;
  explicit TFileInHold(TAudioFileIn& in) : in_(&in) { in.OpenFile(); }
  TFileInHold(TFileInHold&& other) noexcept : in_(std::exchange(other.in_, nullptr)) {}
  TFileInHold& operator=(TFileInHold&& other) noexcept {
    if (this != &other) {
      Release();
      in_ = std::exchange(other.in_, nullptr);
    }
    return *this;
  }
  TFileInHold(const TFileInHold&) = delete;
  TFileInHold& operator=(const TFileInHold&) = delete;
  ~TFileInHold() { Release(); }

  // Closes the open this hold made, once; later calls do nothing.
  void Release() noexcept {
    if (!in_) return;
    try {
      in_->CloseFile();
    } catch (...) {
      // Closing a read-only file has nothing to report to a caller that is done with it.
    }
    in_ = nullptr;
  }
  bool Holds() const { return in_ != nullptr; }

 private:
  TAudioFileIn* in_ = nullptr;
};

// An input whose data comes from another input.
class TAudioConverter : public TAudioInput {
 public:
  explicit TAudioConverter(TComponent* owner = nullptr) : TAudioInput(owner) {}

  TAudioInput* Input() const { return Input_.load(std::memory_order_acquire); }
  // Outside a run: stores the input. During a run: starts the new input,
  // swaps under InputLock, finishes the old one. Itself is ignored.
  virtual void SetInput(TAudioInput* Value);
  // Clears this converter's InputLock and those down the chain.
  void ReleaseInputLocks();
  // The input's answer: a converter delivers what its input gave it.
  bool EndedEarly() override;

  TSpinFlag InputLock;

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // Reads from Input under InputLock; 0 when there is no input.
  int32_t ReadInput(uint8_t* Buffer, int32_t BufferSize);

 private:
  std::atomic<TAudioInput*> Input_{nullptr};
};

class TAudioOutput;

// The worker thread of one output: created asleep, woken by Run, asleep
// again after each run when SuspendWhenIdle, ended by the output.
class TAudioThread : public TThread {
 public:
  explicit TAudioThread(TAudioOutput& output) : Output(output) {}
  ~TAudioThread() override { Quit(); }
  // Asks the loop to end, wakes it and waits until it has ended.
  void Quit();

  TAudioOutput& Output;
  std::atomic<bool> SuspendWhenIdle{true};
  std::atomic<bool> StopRequested{false};
  std::atomic<bool> QuitRequested{false};

 protected:
  void Execute() override;
};

class TAudioOutput : public TComponent {
 public:
  explicit TAudioOutput(TComponent* owner = nullptr);
  // Ends the worker. A concrete output must not be destroyed while its
  // worker may still call it: its owner calls BeforeDestruction first, and
  // TAudioFileOut does it for every file writer.
  ~TAudioOutput() override;
  void BeforeDestruction() override;

  // Owner's thread. Raises EAudioException when Busy or without Input;
  // otherwise prepares the output and hands the run to the worker.
  void Run();
  // Asks the worker to end the run at its next step; returns at once.
  void Stop();
  TOutputStatus Status() const;
  // Whole percent of the input consumed; -1 when the input cannot tell.
  int32_t Progress() const;
  // Bytes the run has read from its input so far (any thread).
  int64_t BytesRead() const { return BytesRead_; }

  TAudioInput* Input() const { return Input_.load(std::memory_order_acquire); }
  virtual void SetInput(TAudioInput* Value);
  bool SuspendWhenIdle() const { return Worker_->SuspendWhenIdle; }
  void SetSuspendWhenIdle(bool v) { Worker_->SuspendWhenIdle = v; }

  // Read-only state of the run, from any thread. Busy: from a successful
  // PrepareOutput until the run has ended. Active: while the worker is to
  // take steps.
  bool Busy() const { return Busy_; }
  bool Active() const { return Active_; }
  const TSpinFlag& InputLock() const { return InputLock_; }
  const TAudioThread& Worker() const { return *Worker_; }

  TOutputDoneEvent OnDone;                   // worker thread
  TOutputProgressEvent OnProgress;           // worker thread
  TThreadExceptionEvent OnThreadException;   // worker, or Run's caller
  // Every block the output reads from its input, as read (worker thread):
  // lets a caller measure the audio in the same pass as the encoding. Set
  // before Run, never during one.
  std::function<void(const uint8_t* data, int32_t bytes)> OnInputData;

  // Called by the worker for every step; false ends the run.
  virtual bool WriteChunk(bool Abort) = 0;
  // Completes and closes the destination; finishes the input. Worker thread.
  virtual void FinishOutput() = 0;
  // Makes the destination ready and starts the input. Run's caller. On a
  // failure it leaves nothing started.
  virtual void PrepareOutput() = 0;
  // Raises EAudioException when the output cannot take its input's format,
  // touching nothing; the next run on that input takes this answer instead
  // of asking again. Owner's thread, before Run.
  virtual void AcceptInput() {}

 protected:
  void Notification(TComponent* component, TOperation operation) override;
  // The start of every WriteChunk: does nothing while not Active, reports
  // progress when the whole percentage changed, honours Abort. Returns the
  // value WriteChunk must return at once, or nothing to go on.
  std::optional<bool> BeginChunk(bool Abort);
  // Reads one block from Input under InputLock; 0 when there is no input.
  int32_t ReadInput(uint8_t* Buffer, int32_t BufferSize);
  // What ReadInput does with a block it read; for a writer that reads its
  // input by other means.
  void Delivered(const uint8_t* Data, int32_t Bytes);
  // Ends a run that failed after PrepareOutput: by default the destination
  // is finished with what it holds. Worker thread; its errors are ignored.
  virtual void AbandonOutput() { FinishOutput(); }

  std::atomic<bool> Busy_{false};
  std::atomic<bool> Active_{false};
  // Guards Input while the worker reads from it.
  TSpinFlag InputLock_;

 private:
  friend class TAudioThread;
  void FinishRun();
  void HandleRunFailure(const std::exception& E);

  std::atomic<TAudioInput*> Input_{nullptr};
  std::atomic<int32_t> LastProgress_{0};
  std::atomic<int64_t> BytesRead_{0};
  std::unique_ptr<TAudioThread> Worker_;
};

// An output that writes to a stream it creates in PrepareOutput and frees
// in FinishOutput.
class TAudioStreamedOutput : public TAudioOutput {
 public:
  using TAudioOutput::TAudioOutput;

 protected:
  std::unique_ptr<TStream> Stream;
};

// A file writer. It runs the transaction of every run in one place; the
// writers supply only the steps that differ:
//   PrepareOutput   Run's caller
//     CheckInput      the input's format; raises before anything is touched
//     (the file)      foRewrite, or foAppend without an existing file: a new
//                     file under a temporary name beside FileName; foAppend
//                     over an existing file: that file, opened in place;
//                     FileName "-": standard output, written forward only,
//                     and so are a device, a FIFO, a socket, /dev/stdout,
//                     /dev/stderr and /dev/fd/N (never replaced)
//     StartReading    the input
//     BeginFile       headers, encoder set-up
//   WriteChunk      worker: progress and stop, then EncodeChunk
//   FinishOutput    worker, at the end of the input or after a stop
//     EndFile         completes the file (trailers, true sizes)
//     (the file)      a new file takes its name, replacing what had it
//     ReleaseWriter, FinishReading
// A short run (stopped, or an input that ended early) never costs what was
// there before: over an existing file it is undone like a failure and the
// previous file stays byte for byte (PreviousFileKept); with nothing at the
// name the shorter file is completed and kept. A new file that got no audio
// at all is dropped whatever the name held (NoAudioWritten).
// Undo, whatever failed: ReleaseWriter, the input finished if it was
// started, a new file dropped (what had the name stays as it was), an
// existing file given back its former length. A refused run changes no file.
// What is written through (standard output, a device, a pipe) has no undo:
// what was written stays written.
class TAudioFileOut : public TAudioStreamedOutput {
 public:
  using TAudioStreamedOutput::TAudioStreamedOutput;
  // Ends the worker here, for every writer, before the file state goes; an
  // unfinished run is undone (its new file dropped).
  ~TAudioFileOut() override;

  const std::string& FileName() const { return FileName_; }
  void SetFileName(const std::string& v) { FileName_ = v; }
  TFileOutputMode FileMode() const { return FileMode_; }
  // The base keeps foRewrite whatever it is given; writers that can append
  // store the value.
  virtual void SetFileMode(TFileOutputMode) { FileMode_ = foRewrite; }
  // FileName "-": the run writes to standard output (appending means nothing there).
  bool WritesToStandardOutput() const { return FileName_ == "-"; }
  // The run writes through its destination as it goes (standard output, a
  // device, a pipe): nothing there is replaced, held or taken back.
  bool WritesThrough() const;
  // True after a run that ended short over an existing file and so left
  // that file as it was. Read once the run has ended (OnDone, or not Busy).
  bool PreviousFileKept() const { return PreviousFileKept_; }
  // True after a run whose input gave no audio at all: its new file never
  // took the name (a file of headers only is no output), and whatever had
  // the name stays. Read once the run has ended.
  bool NoAudioWritten() const { return NoAudioWritten_; }

  // Holding: a run that would give its new file the output's name leaves it
  // finished and parked instead (TPendingFileStream::Park: no descriptor
  // held), for the caller to reopen, add to (tags known only at the end)
  // and commit, or drop. Set before Run.
  void SetHoldFinishedFile(bool v) { HoldFinished_ = v; }
  // The file the last run held, once it has ended; empty when it held none
  // (a failure, a stop over a previous file, standard output, appending).
  // Dropped uncommitted when the caller lets it go.
  std::unique_ptr<TPendingFileStream> TakeFinishedFile();

  void PrepareOutput() final;
  void AcceptInput() final;
  bool WriteChunk(bool Abort) final;
  void FinishOutput() final;

 protected:
  // Raises EAudioException when the writer cannot encode this input.
  virtual void CheckInput(TAudioInput& /*in*/) {}
  // Sets the writer up for a run and writes what comes first. Stream is
  // open: empty, or (appending) the existing file positioned at its start.
  virtual void BeginFile() = 0;
  // One step of the run; false when the input has ended (or the writer
  // has nothing more to write).
  virtual bool EncodeChunk() = 0;
  // Completes the file with what was encoded: the end of the input or a stop.
  virtual void EndFile() = 0;
  // Releases what BeginFile set up; runs at the end of every run, also a
  // failed one, and may find nothing set up. Must not raise.
  virtual void ReleaseWriter() {}
  void AbandonOutput() override;

  // The length the existing file had when this run opened it in place; -1
  // when the run writes a new file.
  int64_t ExistingLength() const { return ExistingLength_; }
  // True when a run would open an existing file in place (foAppend over a file).
  bool AppendsInPlace() const;

  TFileOutputMode FileMode_ = foRewrite;

 private:
  void OpenDestination();
  // Stopped, or the input ended before its announced length.
  bool EndedShort();
  // Something had the name before the run and still has it.
  bool PreviousStillThere() const;
  // Drops what the run wrote: a new file goes, an existing one gets its
  // former length back. Releases the writer; never raises.
  void UndoFile() noexcept;
  void FinishInput();

  std::string FileName_;
  int64_t ExistingLength_ = -1;
  bool InputStarted_ = false;
  TAudioInput* Accepted_ = nullptr;  // the input AcceptInput passed, until the next run
  // Worker's: the run ended on a stop.
  std::atomic<bool> Stopped_{false};
  // Anything at the name when the run began (a file, a link, a device).
  std::atomic<bool> HadPrevious_{false};
  std::atomic<bool> PreviousFileKept_{false};
  std::atomic<bool> NoAudioWritten_{false};
  bool HoldFinished_ = false;
  std::mutex HeldLock_;  // guards Held_: filled by the worker, taken by the owner
  std::unique_ptr<TPendingFileStream> Held_;
};

}  // namespace qm
