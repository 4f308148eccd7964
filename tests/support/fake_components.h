// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small in-memory components that drive the pipeline rules in tests.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "pipeline/audio_classes.h"

namespace qm::test {

// Delivers `data` in pieces of at most `piece` bytes, in the format given;
// Size is known unless `sizeUnknown`. `afterRead` sees the position after
// each read (on the reading thread); `failAt` makes reads from that
// position on raise.
class TMemoryInput : public TAudioInput {
 public:
  TMemoryInput(TComponent* owner, std::vector<uint8_t> data, int32_t piece = 64, int bits = 16, int channels = 2,
               int rate = 44100)
      : TAudioInput(owner), data_(std::move(data)), piece_(piece), bits_(bits), channels_(channels), rate_(rate) {}
  int32_t BitsPerSample() override { return bits_; }
  int32_t Channels() override { return channels_; }
  int32_t SampleRate() override { return rate_; }
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    if (failAt >= 0 && Position >= failAt) throw EAudioException("read failed");
    int32_t n = static_cast<int32_t>(
        std::min<int64_t>({BufferSize, piece_, static_cast<int64_t>(data_.size()) - Position}));
    std::copy_n(data_.begin() + Position, n, Buffer);
    Position += n;
    if (afterRead) afterRead(Position);
    return n;
  }
  void StartReading() override {
    starts++;
    Position = 0;
    Size = sizeUnknown ? -1 : static_cast<int64_t>(data_.size());
    Busy = true;
  }
  void FinishReading() override {
    finishes++;
    Busy = false;
  }
  bool sizeUnknown = false;
  int32_t failAt = -1;
  std::function<void(int32_t)> afterRead;
  std::atomic<int> starts{0}, finishes{0};

 private:
  std::vector<uint8_t> data_;
  int32_t piece_;
  int bits_, channels_, rate_;
};

// Passes its input through unchanged, each read optionally slowed down.
class TPassThrough : public TAudioConverter {
 public:
  using TAudioConverter::TAudioConverter;
  int32_t BitsPerSample() override { return Input()->BitsPerSample(); }
  int32_t Channels() override { return Input()->Channels(); }
  int32_t SampleRate() override { return Input()->SampleRate(); }
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    int32_t n = ReadInput(Buffer, std::min(BufferSize, maxRead));
    Position += n;
    if (afterRead) afterRead(Position, Size);
    return n;
  }
  void StartReading() override {
    Input()->StartReading();
    Size = Input()->Size.load();
    Position = 0;
    Busy = true;
  }
  void FinishReading() override {
    Input()->FinishReading();
    Busy = false;
  }
  int delayMs = 0;
  int32_t maxRead = 1 << 30;
  std::function<void(int64_t position, int64_t size)> afterRead;  // on the reading thread
};

// Collects what it reads; records progress values and the call order.
class TCollectingOutput : public TAudioOutput {
 public:
  using TAudioOutput::TAudioOutput;
  ~TCollectingOutput() override { BeforeDestruction(); }
  bool WriteChunk(bool Abort) override {
    if (auto r = BeginChunk(Abort)) return *r;
    if (chunkDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(chunkDelayMs));
    uint8_t buf[16];
    int32_t n = ReadInput(buf, sizeof buf);
    std::lock_guard<std::mutex> lock(mutex);
    written.insert(written.end(), buf, buf + n);
    return n > 0;
  }
  void FinishOutput() override {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back("finish");
    if (failFinish) throw EAudioException("finish failed");
    Input()->FinishReading();
  }
  void PrepareOutput() override {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back("prepare");
    if (failPrepare) throw EAudioException("prepare failed");
    Input()->StartReading();
  }
  // Stands in for a run between Run() and the worker's first step.
  void SetBusy(bool v) { Busy_ = v; }
  std::mutex mutex;
  std::vector<uint8_t> written;
  std::vector<std::string> log;
  bool failPrepare = false, failFinish = false;
  int chunkDelayMs = 0;
};

// The ends of an output's runs, told by the output's own events (OnDone and
// OnThreadException both come once the output is idle again), instead of a
// loop that looks at its status.
class TRunEnds {
 public:
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Waits until more than `seen` runs have ended; false when `limit`
  // passed first (a safety net only).
  bool WaitPast(int seen, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, limit, [&] { return count_ > seen; });
  }
  // The failure message of the last run that ended; empty after a success.
  std::string Message() {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
  }
  void Ended(std::string message) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    message_ = std::move(message);
    ended_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards count_ and message_
  std::condition_variable ended_;
  int count_ = 0;
  std::string message_;
};

// The handlers that count the ends; each calls the test's own handler first.
struct TDoneRelay {
  TOutputDoneEvent inner;
  std::shared_ptr<TRunEnds> ends;
  void operator()(TComponent* sender) const {
    if (inner) inner(sender);
    ends->Ended("");
  }
};
struct TFailureRelay {
  TThreadExceptionEvent inner;
  std::shared_ptr<TRunEnds> ends;
  void operator()(TComponent* sender, const std::exception& e) const {
    if (inner) inner(sender, e);
    ends->Ended(e.what()[0] ? e.what() : "failure without message");
  }
};

// The run ends of `out`. The first call puts the relays in front of the
// handlers set so far, so it comes after the test has set its own and
// before the first run (a handler is never replaced while a run may call it).
inline std::shared_ptr<TRunEnds> RunEndsOf(TAudioOutput& out) {
  if (const auto* relay = out.OnDone.target<TDoneRelay>()) return relay->ends;
  auto ends = std::make_shared<TRunEnds>();
  out.OnDone = TDoneRelay{out.OnDone, ends};
  out.OnThreadException = TFailureRelay{out.OnThreadException, ends};
  return ends;
}

inline constexpr const char* kRunNeverEnded = "run did not end";

// Starts a run of `out`, waits for its end and returns its failure message:
// empty after a success, kRunNeverEnded if no end came.
inline std::string RunToEnd(TAudioOutput& out) {
  const std::shared_ptr<TRunEnds> ends = RunEndsOf(out);
  const int seen = ends->Count();
  out.Run();
  return ends->WaitPast(seen) ? ends->Message() : kRunNeverEnded;
}

}  // namespace qm::test
