#include "apps/converter/conversion_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "apps/converter/converter_texts.h"

namespace qm {

namespace {

int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// 75.4 s -> "1:15"; an hour or more -> "1:02:03".
std::string Clock(double seconds) {
  long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string Bytes(int64_t n) {
  char buf[32];
  if (n >= 1000 * 1000) std::snprintf(buf, sizeof buf, "%.1f MB", n / 1e6);
  else std::snprintf(buf, sizeof buf, "%.0f kB", n / 1e3);
  return buf;
}

// One of the printf-style texts of form_messages filled in.
template <typename... Args>
std::string Format(const char* text, Args... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, text, args...);
  return buf;
}

}  // namespace

std::string SummaryLine(const std::string& input, const std::string& output, bool stopped, double secondsDelivered,
                        double secondsAnnounced, int64_t outputBytes, double wallSeconds) {
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.1f s", wallSeconds);
  std::string line = input + " -> " + output;
  if (stopped)
    return line + " stopped early at " + Clock(secondsDelivered) + " of " + Clock(secondsAnnounced) + " (" +
           Bytes(outputBytes) + ", " + wall + ")";
  return line + " (" + Clock(secondsDelivered) + " of audio, " + Bytes(outputBytes) + ", " + wall + ")";
}

TConversionDriver::TConversionDriver(const TConverterProgram& program, std::vector<std::string> inputs, int jobs,
                                     TDriverHooks hooks)
    : program_(program), inputs_(std::move(inputs)), jobs_(std::max(1, jobs)), hooks_(std::move(hooks)) {
  // No argument is one input that names no file.
  if (inputs_.empty()) inputs_.push_back("");
  items_ = BatchItems(inputs_, program.OutputExtension);
  inputs_.clear();
  for (const TBatchItem& item : items_) {
    inputs_.push_back(item.Label);
    weights_.push_back(item.Track ? item.Weight : FileBytes(item.Input));
    totalWeight_ += weights_.back();
  }
  spare_ = NewConversion();
}

TConversionDriver::~TConversionDriver() {
  // A driver torn down mid-run (the program is ending) stops what runs; each
  // conversion's destructor then waits for its workers.
  for (auto& run : running_list_) run.conversion->Stop();
}

std::unique_ptr<TConversion> TConversionDriver::NewConversion() {
  // Through the driver, so that hooks set later reach every conversion.
  TConversion::THandlers handlers;
  handlers.Progress = [this](TComponent* s) {
    if (hooks_.Progress) hooks_.Progress(s);
  };
  handlers.Done = [this](TComponent* s) {
    if (hooks_.Done) hooks_.Done(s);
  };
  handlers.Wake = [this] { Wake(); };
  return std::make_unique<TConversion>(program_, std::move(handlers));
}

void TConversionDriver::Wake() {
  if (hooks_.Wake) {
    hooks_.Wake();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(newsLock_);
    news_ = true;
  }
  newsArrived_.notify_one();
}

void TConversionDriver::WaitForNews() {
  if (hooks_.WaitForNews) {
    hooks_.WaitForNews();
    return;
  }
  // The bound lets a stop asked by a signal be seen without any news.
  std::unique_lock<std::mutex> lock(newsLock_);
  newsArrived_.wait_for(lock, std::chrono::milliseconds(100), [this] { return news_; });
  news_ = false;
}

bool TConversionDriver::PrepareNext() {
  if (prepared_) return true;
  while (next_ < inputs_.size() && !stopping_) {
    const size_t index = next_++;
    if (!spare_) spare_ = NewConversion();
    if (hooks_.Message)
      for (const std::string& note : items_[index].Notes) hooks_.Message(note, items_[index].Input);
    std::string refusal = spare_->Prepare(items_[index]);
    if (refusal.empty()) {
      prepared_ = std::move(spare_);
      preparedWeight_ = weights_[index];
      return true;
    }
    ++failures_;
    endedWeight_ += weights_[index];
    if (hooks_.Message) hooks_.Message(refusal, items_[index].Input);
  }
  return false;
}

void TConversionDriver::StartPrepared() {
  TRunning run{std::move(prepared_), std::chrono::steady_clock::now(), preparedWeight_};
  preparedWeight_ = 0;
  run.conversion->Start();
  running_list_.push_back(std::move(run));
}

int TConversionDriver::Run() {
  running_ = true;
  for (;;) {
    while (!stopping_ && running_list_.size() < static_cast<size_t>(jobs_) && PrepareNext()) StartPrepared();
    CollectEnded();
    ShowProgressIfChanged();
    if (running_list_.empty() && (stopping_ || !PrepareNext())) break;
    if (running_list_.empty()) continue;
    WaitForNews();
    if (hooks_.StopWanted && hooks_.StopWanted()) Stop();
  }
  // Inputs never started because of a stop are not converted.
  if (stopping_) {
    failures_ += static_cast<int>(inputs_.size() - next_) + (prepared_ ? 1 : 0);
    prepared_.reset();
  }
  running_ = false;
  return ExitStatus();
}

void TConversionDriver::Stop() {
  stopping_ = true;
  for (auto& run : running_list_) run.conversion->Stop();
  Wake();
}

void TConversionDriver::CollectEnded() {
  for (size_t i = 0; i < running_list_.size();) {
    TRunning& run = running_list_[i];
    if (!run.conversion->Ended()) {
      ++i;
      continue;
    }
    if (inputs_.size() == 1) lastSingleProgress_ = run.conversion->Progress();
    Report(run);
    endedWeight_ += run.weight;
    running_list_.erase(running_list_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TConversionDriver::Report(TRunning& run) {
  TConversion& c = *run.conversion;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.startedAt).count();
  switch (c.Outcome()) {
    case TConversionOutcome::Failed:
      ++failures_;
      if (hooks_.Message)
        hooks_.Message(c.FailureMessage() + (c.OutputPath() == kStandardStream
                                                 ? std::string(" ; ") + option_messages::kStandardOutputIncomplete
                                                 : ""),
                       c.InputPath());
      return;
    case TConversionOutcome::Stopped:
      ++failures_;
      break;
    case TConversionOutcome::Completed:
      break;
  }
  const TReadReport& read = c.WaveIn1().ReadReport();
  const bool stopped = c.Outcome() == TConversionOutcome::Stopped;
  const double delivered = read.SecondsAnnounced > 0 ? read.SecondsDelivered : c.SecondsDelivered();
  const double announced = read.SecondsAnnounced > 0 ? read.SecondsAnnounced : c.SecondsAnnounced();
  if (hooks_.Summary)
    hooks_.Summary(SummaryLine(c.InputPath(), c.OutputPath(), stopped, delivered, announced,
                               FileBytes(c.OutputPath()), wall));
  // The output is complete either way; the user is told what it lacks.
  if (read.DamagedBlocks > 0 && hooks_.Message)
    hooks_.Message(Format(form_messages::kDamagedBlocks, static_cast<long long>(read.DamagedBlocks),
                          Clock(read.FirstDamageSeconds).c_str(), Clock(delivered).c_str(), Clock(announced).c_str()),
                   c.InputPath());
  if (read.SizeWrapped && hooks_.Message)
    hooks_.Message(Format(form_messages::kSizeWrapped, Clock(delivered).c_str()), c.InputPath());
  if (read.ChecksumFailed && hooks_.Message)
    hooks_.Message(Format(form_messages::kChecksumFailed, Clock(delivered).c_str(), Clock(announced).c_str()),
                   c.InputPath());
  if (stopped) return;
  if (read.EndedEarly) {
    ++failures_;
    if (hooks_.Message)
      hooks_.Message(Format(form_messages::kEndedEarly, Clock(delivered).c_str(), Clock(announced).c_str()),
                     c.InputPath());
    return;
  }
  ++converted_;
}

int TConversionDriver::ExitStatus() const {
  return failures_ == 0 && converted_ == static_cast<int>(inputs_.size()) ? 0 : 1;
}

int TConversionDriver::Progress() {
  if (inputs_.size() == 1) return running_list_.empty() ? lastSingleProgress_ : running_list_[0].conversion->Progress();
  if (totalWeight_ <= 0) return 0;
  double consumed = static_cast<double>(endedWeight_);
  for (auto& run : running_list_) consumed += run.conversion->SourceFraction() * static_cast<double>(run.weight);
  return static_cast<int>(std::min(100.0, 100.0 * consumed / static_cast<double>(totalWeight_)));
}

void TConversionDriver::ShowProgressIfChanged() {
  int value = Progress();
  if (value == lastShown_) return;
  lastShown_ = value;
  if (hooks_.ShowProgress) hooks_.ShowProgress(value);
}

}  // namespace qm
