// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/audio_classes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm {

using namespace audio_messages;

// ---- TAudioInput ---------------------------------------------------------

void TAudioInput::ResetInput() {
  try {
    FinishReading();
  } catch (...) {
    // A run being reset may be in any state; its close errors do not matter.
  }
  Busy = false;
}

// ---- TReadReport ---------------------------------------------------------

void TReadReport::AddStretch(const TReadReport& stretch, double startSeconds) {
  if (stretch.DamagedBlocks > 0 && DamagedBlocks == 0)
    FirstDamageSeconds = startSeconds + std::max(0.0, stretch.FirstDamageSeconds);
  DamagedBlocks += stretch.DamagedBlocks;
  DamagedSeconds += stretch.DamagedSeconds;
  EndedEarly |= stretch.EndedEarly;
  HeaderLost |= stretch.HeaderLost;
  SizeWrapped |= stretch.SizeWrapped;
  ChecksumFailed |= stretch.ChecksumFailed;
  LengthDiffers |= stretch.LengthDiffers;
}

// ---- TAudioFileIn --------------------------------------------------------

namespace {
// Opens a file input for one query and closes it again, also on errors.
template <typename F>
auto WithFileOpen(TAudioFileIn& in, F&& f) {
  in.OpenFile();
  struct Closer {
    TAudioFileIn& in;
    ~Closer() { in.CloseFile(); }
  } closer{in};
  return f();
}

// The Input setter shared by outputs and converters. Outside a run it only
// stores; during a run the new input is started before the swap and the old
// one finished after it, so the reader never sees a half-started input.
void ReplaceInput(TComponent& self, std::atomic<TAudioInput*>& slot, TSpinFlag& lock, bool busy,
                  TAudioInput* value) {
  TAudioInput* old = slot.load(std::memory_order_acquire);
  if (!busy) {
    slot.store(value, std::memory_order_release);
  } else {
    if (!value) throw EAudioException(kInputIsNotAssigned);
    value->StartReading();
    {
      TSpinGuard guard(lock);
      slot.store(value, std::memory_order_release);
    }
    if (old) old->FinishReading();
  }
  if (old && old != value) self.RemoveFreeNotification(old);
  if (value) self.FreeNotification(value);
}

// A dying input: a run reading from it is not supported, so the reference
// is dropped under the lock and the run ends at its next read.
bool DropDyingInput(TComponent* dying, std::atomic<TAudioInput*>& slot, TSpinFlag& lock) {
  if (dying != slot.load(std::memory_order_acquire)) return false;
  TSpinGuard guard(lock);
  slot.store(nullptr, std::memory_order_release);
  return true;
}

// A file, a link (dangling or not), a device: whatever a new file would replace.
bool AnythingNamed(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int32_t ReadLocked(std::atomic<TAudioInput*>& slot, TSpinFlag& lock, uint8_t* buffer, int32_t size) {
  TSpinGuard guard(lock);
  TAudioInput* in = slot.load(std::memory_order_acquire);
  return in ? in->ReadData(buffer, size) : 0;
}
}  // namespace

int32_t TAudioFileIn::BitsPerSample() { return WithFileOpen(*this, [&] { return CachedBitsPerSample; }); }
int32_t TAudioFileIn::Channels() { return WithFileOpen(*this, [&] { return CachedChannels; }); }
int32_t TAudioFileIn::SampleRate() { return WithFileOpen(*this, [&] { return CachedSampleRate; }); }

int32_t TAudioFileIn::TotalTime() {
  return WithFileOpen(*this, [&]() -> int32_t {
    int32_t rate = SampleRate(), channels = Channels(), bits = BitsPerSample();
    if (rate == 0 || channels == 0 || bits == 0) return 0;
    // Bytes per sample in floating point: a 12-bit sample is 1.5 bytes, a
    // 4-bit one half a byte, not 1 and 0.
    double seconds = static_cast<double>(Size) / (static_cast<double>(rate) * channels * (bits / 8.0));
    return static_cast<int32_t>(std::nearbyint(seconds));  // halves to even
  });
}

void TAudioFileIn::ResetInput() {
  TAudioInput::ResetInput();
  OpenCount_ = 0;
}

const std::vector<uint8_t>& TAudioFileIn::StoredInfoList() const {
  static const std::vector<uint8_t> kNone;
  return kNone;
}

void TAudioFileIn::OpenFile() {
  if (OpenCount_ > 0) {
    ++OpenCount_;
    return;
  }
  OpenSource();
  OpenCount_ = 1;
}

void TAudioFileIn::CloseFile() {
  if (OpenCount_ == 1) CloseSource();
  if (OpenCount_ > 0) --OpenCount_;
}

bool TAudioFileIn::SeekSample(int64_t Sample) {
  TFileInHold hold(*this);
  return SeekSource(Sample);
}

void TAudioFileIn::StartReading() {
  if (Busy) throw EAudioException(kTheComponentIsBuisy);
  if (FileName_.empty()) throw EAudioException(kFileNameIsNotAssigned);
  OpenFile();
  try {
    Report_ = TReadReport{};
    if (StartSample_ != 0) SeekSample(StartSample_);
    if (StartSample_ != 0 || EndSample_ != -1) {
      int64_t frames = (EndSample_ == -1 ? TotalSamples : EndSample_) - StartSample_;
      Size = frames * (CachedBitsPerSample / 8) * CachedChannels;
    }
    Busy = true;
    Block_ = nullptr;
    BufferNext_ = 1;
    BufferLast_ = 0;
    Position = 0;
    StartRun();
  } catch (...) {
    // A run that could not start keeps nothing open.
    Busy = false;
    CloseFile();
    throw;
  }
  Report_.SecondsAnnounced = SecondsOf(Size);
  AnnouncedSize_ = Size;
}

void TAudioFileIn::FinishReading() {
  Report_.SecondsDelivered = SecondsOf(Position);
  CloseFile();
  Busy = false;
}

int64_t TAudioFileIn::RunLeft() const {
  const int64_t size = Size;
  if (size < 0 || (EndSample_ == -1 && !SizeBindsWholeRun())) return -1;
  return std::max<int64_t>(size - Position, 0);
}

void TAudioFileIn::SetBlock(std::span<const uint8_t> block) {
  Block_ = block.data();
  BufferNext_ = 1;
  BufferLast_ = static_cast<int32_t>(block.size());
}

double TAudioFileIn::SecondsOf(int64_t bytes) const {
  // Bytes per sample in floating point: stored integer PCM of 12 bits is
  // delivered as stored.
  const double perSecond = static_cast<double>(CachedSampleRate) * CachedChannels * (CachedBitsPerSample / 8.0);
  return perSecond > 0 && bytes > 0 ? static_cast<double>(bytes) / perSecond : 0;
}

void TAudioFileIn::NoteDamage(int64_t blocks, int64_t at, int64_t silentBytes) {
  if (Report_.DamagedBlocks == 0) Report_.FirstDamageSeconds = SecondsOf(at);
  Report_.DamagedBlocks += blocks;
  Report_.DamagedSeconds += SecondsOf(silentBytes);
}

void TAudioFileIn::NoteEndOfData() {
  if (Size >= 0 && Position < Size) Report_.EndedEarly = true;
  if (AnnouncedSize_ > 0 && Position > AnnouncedSize_) Report_.LengthDiffers = true;
}

int32_t TAudioFileIn::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  auto refill = [&] {
    SetBlock(ReadBlock());
    return !WindowEmpty();
  };
  // At the end of the range the reader is still asked: it may take its
  // source on to where the source checks itself.
  if ((WindowEmpty() || RunLeft() == 0) && !refill()) {
    // The window is left empty: a read after the end must not hand out
    // the previous block's bytes again.
    NoteEndOfData();
    if (!Loop_ || Size < 0) return 0;
    FinishReading();
    StartReading();
    if ((WindowEmpty() || RunLeft() == 0) && !refill()) return 0;
  }
  int64_t k = std::min<int64_t>(BufferSize, BufferLast_ - BufferNext_ + 1);
  if (const int64_t left = RunLeft(); left >= 0) k = std::min(k, left);
  if (k <= 0) return 0;
  std::memcpy(Buffer, Block_ + BufferNext_ - 1, static_cast<size_t>(k));
  BufferNext_ += static_cast<int32_t>(k);
  Position += k;
  // Past the announced length the size known so far is what came: progress
  // stays at its end rather than passing it.
  if (Size >= 0 && Position > Size) Size = Position.load();
  return static_cast<int32_t>(k);
}

// ---- TAudioConverter -----------------------------------------------------

void TAudioConverter::SetInput(TAudioInput* Value) {
  if (Value == this) return;
  ReplaceInput(*this, Input_, InputLock, Busy, Value);
}

void TAudioConverter::ReleaseInputLocks() {
  InputLock.Clear();
  if (auto* next = dynamic_cast<TAudioConverter*>(Input())) next->ReleaseInputLocks();
}

void TAudioConverter::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && DropDyingInput(component, Input_, InputLock)) return;
  TAudioInput::Notification(component, operation);
}

bool TAudioConverter::EndedEarly() {
  TAudioInput* in = Input();
  return in && in->EndedEarly();
}

int32_t TAudioConverter::ReadInput(uint8_t* Buffer, int32_t BufferSize) {
  return ReadLocked(Input_, InputLock, Buffer, BufferSize);
}

// ---- TAudioThread --------------------------------------------------------

void TAudioThread::Quit() {
  QuitRequested = true;
  Terminate();
  WaitFor();
}

void TAudioThread::Execute() {
  while (!QuitRequested) {
    try {
      if (!Output.WriteChunk(StopRequested)) {
        StopRequested = false;
        Output.FinishRun();
        if (SuspendWhenIdle && !QuitRequested) Sleep();
      }
    } catch (const std::exception& e) {
      StopRequested = false;
      Output.HandleRunFailure(e);
      if (SuspendWhenIdle && !QuitRequested) Sleep();
    }
  }
  QuitRequested = false;
}

// ---- TAudioOutput --------------------------------------------------------

TAudioOutput::TAudioOutput(TComponent* owner) : TComponent(owner), Worker_(std::make_unique<TAudioThread>(*this)) {}

TAudioOutput::~TAudioOutput() { BeforeDestruction(); }

void TAudioOutput::BeforeDestruction() {
  if (Worker_) Worker_->Quit();
}

void TAudioOutput::Run() {
  if (Busy_) throw EAudioException(kComponentIsBuisy);
  if (!Input()) throw EAudioException(kInputIsNotAssigned);
  InputLock_.Clear();
  BytesRead_ = 0;
  try {
    PrepareOutput();
  } catch (const std::exception& e) {
    HandleRunFailure(e);
    return;
  }
  Busy_ = true;
  Worker_->StopRequested = false;
  Active_ = true;
  // Always wake: a worker on its way to sleep keeps the wake-up pending.
  Worker_->Resume();
}

void TAudioOutput::Stop() { Worker_->StopRequested = true; }

TOutputStatus TAudioOutput::Status() const {
  if (!Busy_) return TOutputStatus::Idle;
  return Worker_->Suspended() ? TOutputStatus::Suspended : TOutputStatus::Running;
}

int32_t TAudioOutput::Progress() const {
  TAudioInput* in = Input();
  if (!in) return 0;
  int64_t size = in->Size;
  if (size == -1) return -1;
  if (size == 0) return 0;
  double percent = static_cast<double>(in->Position) / static_cast<double>(size) * 100.0;
  return static_cast<int32_t>(std::nearbyint(percent));  // halves to even
}

void TAudioOutput::FinishRun() {
  if (!Busy_) return;
  Active_ = false;
  FinishOutput();
  Busy_ = false;
  if (OnDone) OnDone(this);
}

void TAudioOutput::HandleRunFailure(const std::exception& E) {
  InputLock_.Clear();
  if (Busy_) {
    if (auto* conv = dynamic_cast<TAudioConverter*>(Input())) {
      try {
        conv->ReleaseInputLocks();
      } catch (...) {
      }
    }
    try {
      AbandonOutput();
    } catch (...) {
      // The run already failed; a second error says nothing new.
    }
  }
  Active_ = false;
  Busy_ = false;
  if (OnThreadException) OnThreadException(this, E);
}

void TAudioOutput::SetInput(TAudioInput* Value) { ReplaceInput(*this, Input_, InputLock_, Busy_, Value); }

void TAudioOutput::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && DropDyingInput(component, Input_, InputLock_)) return;
  TComponent::Notification(component, operation);
}

std::optional<bool> TAudioOutput::BeginChunk(bool Abort) {
  if (!Active_) return true;
  int32_t progress = Progress();
  if (progress != LastProgress_) {
    LastProgress_ = progress;
    if (OnProgress) OnProgress(this);
  }
  if (Abort) return false;
  return std::nullopt;
}

int32_t TAudioOutput::ReadInput(uint8_t* Buffer, int32_t BufferSize) {
  const int32_t n = ReadLocked(Input_, InputLock_, Buffer, BufferSize);
  Delivered(Buffer, n);
  return n;
}

void TAudioOutput::Delivered(const uint8_t* Data, int32_t Bytes) {
  if (Bytes <= 0) return;
  BytesRead_.fetch_add(Bytes, std::memory_order_relaxed);
  if (OnInputData) OnInputData(Data, Bytes);
}

// ---- TAudioFileOut -------------------------------------------------------

TAudioFileOut::~TAudioFileOut() {
  BeforeDestruction();
  if (Busy_) AbandonOutput();
}

void TAudioFileOut::PrepareOutput() {
  if (FileName_.empty()) throw EAudioException(kOutputFileNameIsNotAssigned);
  TAudioInput* in = Input();
  if (!in) throw EAudioException(kInputIsNotAssigned);
  if (std::exchange(Accepted_, nullptr) != in) CheckInput(*in);
  Stopped_ = false;
  PreviousFileKept_ = false;
  NoAudioWritten_ = false;
  OpenDestination();
  try {
    in->StartReading();
    InputStarted_ = true;
    BeginFile();
  } catch (...) {
    AbandonOutput();
    throw;
  }
}

void TAudioFileOut::AcceptInput() {
  TAudioInput* in = Input();
  if (!in) throw EAudioException(kInputIsNotAssigned);
  Accepted_ = nullptr;
  CheckInput(*in);
  Accepted_ = in;
}

bool TAudioFileOut::WritesThrough() const {
  return WritesToStandardOutput() || fs::WrittenThrough(fs::OutputPlaceOf(FileName_));
}

bool TAudioFileOut::AppendsInPlace() const {
  return FileMode_ == foAppend && !WritesToStandardOutput() && FileExists(FileName_);
}

void TAudioFileOut::OpenDestination() {
  ExistingLength_ = -1;
  HadPrevious_ = false;
  if (WritesToStandardOutput()) {
    Stream = std::make_unique<TForwardStream>(STDOUT_FILENO, "standard output");
  } else if (AppendsInPlace()) {
    // Appending writes in place; the former length is what an undo restores.
    Stream = std::make_unique<TFileStream>(FileName_, fmOpenReadWrite | fmShareExclusive);
    ExistingLength_ = Stream->Size();
    HadPrevious_ = true;
  } else {
    const bool named = AnythingNamed(FileName_);
    Stream = OpenOutputStream(FileName_);
    // A device or a pipe is written through: there is nothing to keep or replace.
    HadPrevious_ = named && dynamic_cast<TPendingFileStream*>(Stream.get());
  }
}

bool TAudioFileOut::WriteChunk(bool Abort) {
  if (auto r = BeginChunk(Abort)) {
    if (!*r) Stopped_ = true;  // only a stop ends a run here
    return *r;
  }
  return EncodeChunk();
}

bool TAudioFileOut::EndedShort() {
  if (Stopped_) return true;
  TAudioInput* in = Input();
  return in && in->EndedEarly();
}

bool TAudioFileOut::PreviousStillThere() const {
  if (!HadPrevious_) return false;
  if (ExistingLength_ >= 0) return true;  // the file is open in place
  return AnythingNamed(FileName_);
}

void TAudioFileOut::FinishOutput() {
  if (Stream && EndedShort() && PreviousStillThere()) {
    UndoFile();
    PreviousFileKept_ = true;
  } else if (Stream && BytesRead() == 0 && dynamic_cast<TPendingFileStream*>(Stream.get())) {
    UndoFile();
    NoAudioWritten_ = true;
  } else if (Stream) {
    try {
      EndFile();
      if (auto* pending = dynamic_cast<TPendingFileStream*>(Stream.get())) {
        if (HoldFinished_) {
          // Set aside with no descriptor open: a batch may hold thousands.
          pending->Park();
          std::lock_guard<std::mutex> lock(HeldLock_);
          Held_.reset(static_cast<TPendingFileStream*>(Stream.release()));
        } else {
          pending->Commit();
        }
      }
    } catch (...) {
      AbandonOutput();
      throw;
    }
  }
  ReleaseWriter();
  Stream.reset();
  ExistingLength_ = -1;
  FinishInput();
}

std::unique_ptr<TPendingFileStream> TAudioFileOut::TakeFinishedFile() {
  std::lock_guard<std::mutex> lock(HeldLock_);
  return std::move(Held_);
}

void TAudioFileOut::UndoFile() noexcept {
  ReleaseWriter();
  if (Stream && ExistingLength_ >= 0) {
    try {
      Stream->SetSize(ExistingLength_);
    } catch (...) {
      // Nothing better is left to do; the file keeps what it could not give back.
    }
  }
  Stream.reset();  // a new file that was never committed goes with it
  ExistingLength_ = -1;
}

void TAudioFileOut::AbandonOutput() {
  UndoFile();
  try {
    FinishInput();
  } catch (...) {
  }
}

void TAudioFileOut::FinishInput() {
  if (!InputStarted_) return;
  InputStarted_ = false;
  if (TAudioInput* in = Input()) in->FinishReading();
}

}  // namespace qm
