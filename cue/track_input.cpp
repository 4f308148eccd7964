// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/track_input.h"

#include <algorithm>
#include <cmath>

namespace qm::cue {

using namespace audio_messages;

// Plays a list of file stretches as one continuous input, running one reader at a time.
// StartReading fixes the track's size and starts the first part, ReadData drains the current part
// and moves on when it is spent, and FinishReading closes a part still open and completes the
// report. Busy guards the order of calls: SetContext and StartReading throw during a run, ReadData
// throws outside one. Context parts pass through the same loop but stay out of Size, Position and
// the report.
TCueTrackIn::TCueTrackIn(std::vector<TPart> parts, TComponent* owner) : TAudioInput(owner), parts_(std::move(parts)) {}

TCueTrackIn::~TCueTrackIn() {
  if (Busy) ResetInput();
}

int32_t TCueTrackIn::BitsPerSample() { return FirstReader() ? FirstReader()->BitsPerSample() : 0; }
int32_t TCueTrackIn::Channels() { return FirstReader() ? FirstReader()->Channels() : 0; }
int32_t TCueTrackIn::SampleRate() { return FirstReader() ? FirstReader()->SampleRate() : 0; }

uint32_t TCueTrackIn::ChannelMask() const {
  return parts_.size() <= first_ ? 0 : parts_[first_].Reader->ChannelMask();
}

void TCueTrackIn::SetContext(std::vector<TPart> before, std::vector<TPart> after) {
  if (Busy) throw EAudioException(kTheComponentIsBuisy);
  // Context from an earlier call goes first, so calling again replaces it instead of stacking up.
  std::erase_if(parts_, [](const TPart& p) { return p.Context; });
  for (auto& p : before) p.Context = true;
  for (auto& p : after) p.Context = true;
  first_ = before.size();
  parts_.insert(parts_.begin(), std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
  parts_.insert(parts_.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
}

int64_t TCueTrackIn::Frames() const {
  int64_t n = 0;
  for (const auto& p : parts_)
    if (!p.Context) n += p.End - p.Start;
  return n;
}

int64_t TCueTrackIn::FrameBytes() { return static_cast<int64_t>(BitsPerSample() / 8) * Channels(); }

double TCueTrackIn::SecondsOf(int64_t bytes) {
  const double perSecond = static_cast<double>(FrameBytes()) * SampleRate();
  return perSecond > 0 && bytes > 0 ? static_cast<double>(bytes) / perSecond : 0;
}

int32_t TCueTrackIn::TotalTime() {
  const int32_t rate = SampleRate();
  return rate > 0 ? static_cast<int32_t>(std::nearbyint(static_cast<double>(Frames()) / rate)) : 0;
}

void TCueTrackIn::StartReading() {
  if (Busy) throw EAudioException(kTheComponentIsBuisy);
  Size = Frames() * FrameBytes();
  Position = 0;
  current_ = 0;
  report_ = TReadReport{};
  report_.SecondsAnnounced = SecondsOf(Size);
  if (!parts_.empty()) StartPart(0);
  Busy = true;
}

void TCueTrackIn::StartPart(size_t k) {
  TPart& p = parts_[k];
  TAudioFileIn& r = *p.Reader;
  bool seekable;
  {
    TFileInHold hold(r);
    seekable = p.Start == 0 || r.SeekSample(p.Start);
  }
  // Without seeking, the reader's range opens at 0 but still closes at End. For frames [1000,
  // 5000) of 4 bytes it gives 20000 bytes: the loop below discards 4000, and partLeft_ is the
  // 16000 that remain.
  r.SetStartSample(seekable ? p.Start : 0);
  r.SetEndSample(p.End);
  r.StartReading();
  partStarted_ = true;
  current_ = k;
  partAt_ = Position;
  const int64_t frameBytes = FrameBytes();
  partLeft_ = (p.End - p.Start) * frameBytes;
  if (seekable) return;
  // A coding without random access (compressed in the file): decode up to the start.
  int64_t skip = p.Start * frameBytes;
  std::vector<uint8_t> scratch(65536);
  while (skip > 0) {
    const int32_t n = r.ReadData(scratch.data(), static_cast<int32_t>(std::min<int64_t>(skip, scratch.size())));
    // The file ended before the part's start; partLeft_ keeps its full value, which lets
    // FinishPart mark the track as cut short.
    if (n <= 0) break;
    skip -= n;
  }
}

void TCueTrackIn::FinishPart() {
  // ReadData leaves current_ at parts_.size() after the last part, so this return also keeps the
  // later call from FinishReading from indexing past the end.
  if (!partStarted_) return;
  partStarted_ = false;
  TAudioFileIn& r = *parts_[current_].Reader;
  r.FinishReading();
  // The context around the track is the neighbours' business.
  if (parts_[current_].Context) return;
  // The reader's times count from the start of its stretch.
  report_.AddStretch(r.ReadReport(), SecondsOf(partAt_));
  // A stretch cut short, whatever its reader makes of it, leaves the track short.
  report_.EndedEarly |= partLeft_ > 0;
}

bool TCueTrackIn::EndedEarly() { return report_.EndedEarly || (Size >= 0 && Position < Size); }

int32_t TCueTrackIn::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kTheStreamIsNotOpened);
  while (current_ < parts_.size()) {
    if (partStarted_ && partLeft_ > 0) {
      // The minimum is taken in 64 bits because a part may hold more bytes than an int32_t can
      // express.
      const int32_t want = static_cast<int32_t>(std::min<int64_t>(BufferSize, partLeft_));
      const int32_t n = parts_[current_].Reader->ReadData(Buffer, want);
      if (n > 0) {
        partLeft_ -= n;
        if (!parts_[current_].Context) Position += n;
        // One call never joins two parts, so a short count is normal at a boundary and only 0
        // means the end.
        return n;
      }
    }
    // This part is done (or its file ended early): on to the next file.
    FinishPart();
    if (current_ + 1 >= parts_.size()) {
      current_ = parts_.size();
      break;
    }
    StartPart(current_ + 1);
  }
  return 0;
}

void TCueTrackIn::FinishReading() {
  // A caller may stop inside the context after the track; that part is closed here without
  // counting as an early end.
  FinishPart();
  report_.SecondsDelivered = SecondsOf(Position);
  report_.EndedEarly |= Size >= 0 && Position < Size;
  Busy = false;
}

}  // namespace qm::cue
