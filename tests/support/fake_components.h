// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small in-memory components that drive the pipeline rules in tests.

#include <algorithm>
#include <chrono>
#include <functional>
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

}  // namespace qm::test
