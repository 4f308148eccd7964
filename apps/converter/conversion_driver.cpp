// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/conversion_driver.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "apps/converter/converter_texts.h"
#include "apps/converter/progress_texts.h"
#include "platform/fs/fs.h"

namespace qm {

using namespace form_messages;

namespace {

int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace

TConversionDriver::TConversionDriver(const TConverterProgram& program, const std::vector<std::string>& inputs, int jobs)
    : TConversionDriver(program, PlanBatch(program.Options, program.OutputExtension, inputs), jobs) {}

TConversionDriver::TConversionDriver(const TConverterProgram& program, TBatchPlan plan, int jobs)
    : program_(program), plan_(std::move(plan)), jobs_(std::max(1, jobs)) {
  result_ = TBatchResult(items_.size());
  for (const TBatchItem& item : items_) {
    inputs_.push_back(item.Label);
    totalWeight_ += item.Weight;
    gainGroups_.push_back(GainGroupOf(item));
  }
  // Each album waits for all its items: a sheet's tracks, or with
  // --album-gain every file of the command.
  std::map<std::string, int> sizes;
  for (const std::string& g : gainGroups_)
    if (!g.empty()) ++sizes[g];
  const bool albumTags = program.Options.ReplayGain != TConversionOptions::TReplayGain::Track;
  for (const auto& [group, size] : sizes) {
    // A file's own group ("file:...") is an album of one with no album tags.
    const bool ofOne = group.rfind("file:", 0) == 0;
    albums_[group] = std::make_unique<TAlbumCommit>(size, !ofOne && (albumTags || group.rfind("sheet:", 0) == 0));
  }
  spare_ = NewConversion();
}

TConversionDriver::~TConversionDriver() {
  // A driver torn down mid-run (the program is ending) stops what runs; each
  // conversion's destructor then waits for its workers.
  for (auto& run : running_list_) run.conversion->Stop();
}

std::unique_ptr<TConversion> TConversionDriver::NewConversion() {
  return std::make_unique<TConversion>(program_, static_cast<TChangeListener&>(*this));
}

void TConversionDriver::Changed() {
  if (observer_) {
    observer_->Changed();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(newsLock_);
    news_ = true;
  }
  newsArrived_.notify_one();
}

void TConversionDriver::WaitForChange() {
  if (observer_) {
    observer_->WaitForChange();
    return;
  }
  std::unique_lock<std::mutex> lock(newsLock_);
  newsArrived_.wait_for(lock, std::chrono::milliseconds(100), [this] { return news_; });
  news_ = false;
}

std::string TConversionDriver::GainGroupOf(const TBatchItem& item) const {
  using TGain = TConversionOptions::TReplayGain;
  const TGain mode = program_.Options.ReplayGain;
  if (mode == TGain::Off || !item.Refusal.empty()) return {};
  // In a library each folder (and each sheet) is one album.
  if (mode == TGain::Album && program_.Options.Recursive)
    return item.Track ? "sheet:" + item.Input : "folder:" + fs::FolderOf(item.Input);
  if (mode == TGain::Album) return "album";
  if (item.Track) return "sheet:" + item.Input;
  if (mode == TGain::Track) return "file:" + item.Label;
  return {};  // a plain file with no option stays as it always was
}

void TConversionDriver::EndInAlbum(size_t index, std::optional<TMeasuredFile> measured, bool complete) {
  auto it = albums_.find(gainGroups_[index]);
  if (it == albums_.end()) return;
  // Each failure names the output it is about, which may be another file's
  // than the one that ended last.
  SayAlbumLines(it->second->Ended(std::move(measured), complete));
}

void TConversionDriver::SayAlbumLines(const std::vector<TAlbumLine>& lines) {
  for (const TAlbumLine& line : lines) {
    if (line.Failure) result_.RecordLateFailure();
    if (observer_) observer_->Warning(line.Text, {});
  }
}

// Albums that a stop or a refusal left waiting: what they hold takes a free
// name with its own gain only, and replaces nothing.
void TConversionDriver::FlushAlbums() {
  for (auto& [group, album] : albums_) SayAlbumLines(album->Flush());
}

void TConversionDriver::Refuse(size_t index, std::string message) {
  EndInAlbum(index, std::nullopt, false);
  endedWeight_ += items_[index].Weight;
  TFileResult refused;
  refused.Input = inputs_[index];
  refused.Outcome = TFileOutcome::Refused;
  refused.Message = std::move(message);
  result_.Record(refused);
  if (observer_) observer_->FileEnded(refused);
}

void TConversionDriver::RefuseSheet(size_t first, std::string message) {
  const size_t end = SheetEnd(first);
  for (size_t k = first + 1; k < end; ++k) endedWeight_ += items_[k].Weight;
  next_ = std::max(next_, end);
  // One refusal names the sheet; none of its tracks is written.
  inputs_[first] = items_[first].Input;
  Refuse(first, std::move(message));
}

std::string TConversionDriver::CheckRestOfSheet(size_t first) {
  // The first track was just prepared. A later track reading another file
  // could still be refused by the writer: it is prepared once here too, so
  // a refusal comes before the first track is written.
  std::vector<std::pair<std::string, cue::TCueFileType>> checked;
  const cue::TCueSource& own = items_[first].Track->Sources.front();
  checked.emplace_back(own.Path, own.Type);
  for (size_t k = first + 1; k < SheetEnd(first); ++k) {
    const cue::TCueSource& source = items_[k].Track->Sources.front();
    if (std::find(checked.begin(), checked.end(), std::make_pair(source.Path, source.Type)) != checked.end()) continue;
    checked.emplace_back(source.Path, source.Type);
    std::string refusal = NewConversion()->Prepare(items_[k]);
    if (!refusal.empty()) return refusal;
  }
  return {};
}

bool TConversionDriver::PrepareNext() {
  if (prepared_) return true;
  while (next_ < inputs_.size() && !stopping_) {
    const size_t index = next_++;
    const bool sheet = items_[index].SheetTracks > 0;
    if (!spare_) spare_ = NewConversion();
    std::string refusal = spare_->Prepare(items_[index]);
    if (refusal.empty() && sheet) refusal = CheckRestOfSheet(index);
    if (refusal.empty()) {
      if (observer_) {
        for (const std::string& note : items_[index].Notes) observer_->Warning(note, items_[index].Input);
        for (const std::string& note : spare_->Notes()) observer_->Warning(note, items_[index].Input);
      }
      prepared_ = std::move(spare_);
      preparedIndex_ = index;
      return true;
    }
    spare_.reset();  // it may hold a source open
    if (sheet) RefuseSheet(index, std::move(refusal));
    else Refuse(index, std::move(refusal));
  }
  return false;
}

void TConversionDriver::StartPrepared() {
  TRunning run{std::move(prepared_), std::chrono::steady_clock::now(), items_[preparedIndex_].Weight, preparedIndex_};
  newestFile_ = preparedIndex_ + 1;
  if (!gainGroups_[preparedIndex_].empty()) run.conversion->MeasureLoudness();
  run.conversion->Start();
  running_list_.push_back(std::move(run));
}

int TConversionDriver::Run() {
  running_ = true;
  runStartedAt_ = std::chrono::steady_clock::now();
  for (;;) {
    while (!stopping_ && running_list_.size() < static_cast<size_t>(jobs_) && PrepareNext()) StartPrepared();
    CollectEnded();
    ShowProgressIfChanged();
    if (running_list_.empty() && (stopping_ || !PrepareNext())) break;
    if (running_list_.empty()) continue;
    WaitForChange();
    if (observer_ && observer_->StopWanted()) Stop();
  }
  // Inputs never started because of a stop are not converted.
  if (stopping_) {
    result_.RecordNotStarted(inputs_.size() - next_ + (prepared_ ? 1 : 0));
    prepared_.reset();
  }
  FlushAlbums();
  running_ = false;
  return ExitStatus();
}

void TConversionDriver::Stop() {
  stopping_ = true;
  for (auto& run : running_list_) run.conversion->Stop();
  Changed();
}

void TConversionDriver::CollectEnded() {
  for (size_t i = 0; i < running_list_.size();) {
    TRunning& run = running_list_[i];
    if (!run.conversion->Ended()) {
      ++i;
      continue;
    }
    if (inputs_.size() == 1) lastSingleProgress_ = run.conversion->Progress();
    std::optional<TMeasuredFile> measured = run.conversion->TakeMeasured();
    const int64_t heldBytes = measured ? measured->File->Size() : -1;
    TFileResult ended = Outcome(run, heldBytes);
    if (!gainGroups_[run.index].empty()) EndInAlbum(run.index, std::move(measured), ended.Converted());
    endedWeight_ += run.weight;
    running_list_.erase(running_list_.begin() + static_cast<std::ptrdiff_t>(i));
    result_.Record(ended);
    if (observer_) observer_->FileEnded(ended);
  }
}

TFileResult TConversionDriver::Outcome(TRunning& run, int64_t heldBytes) {
  TConversion& c = *run.conversion;
  TFileResult r;
  r.Input = c.InputPath();
  r.Output = c.OutputPath();
  if (c.Outcome() == TConversionOutcome::Failed) {
    r.Outcome = TFileOutcome::Failed;
    r.Message = c.FailureMessage();
    // Standard output cannot be taken back: the reader has a part of it.
    if (c.OutputPath() == kStandardStream) r.Message += std::string(" ; ") + option_messages::kStandardOutputIncomplete;
    else if (fs::WrittenThrough(fs::OutputPlaceOf(c.OutputPath())))
      r.Message += " ; " + Say(option_messages::kOutputIncomplete, c.OutputPath().c_str());
    return r;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.startedAt).count();
  const TReadReport& read = c.ReadReport();
  const double delivered = read.SecondsAnnounced > 0 ? read.SecondsDelivered : c.SecondsDelivered();
  const double announced = read.SecondsAnnounced > 0 ? read.SecondsAnnounced : c.SecondsAnnounced();
  const bool stopped = c.Outcome() == TConversionOutcome::Stopped;
  r.PreviousKept = c.PreviousFileKept();
  const bool noAudio = c.NoAudioWritten();
  if (stopped) r.Outcome = TFileOutcome::Stopped;
  else if (read.EndedEarly) r.Outcome = TFileOutcome::EndedEarly;
  else if (noAudio) r.Outcome = TFileOutcome::Failed;
  if (!r.PreviousKept && !noAudio)
    r.Summary = SummaryLine(c.InputPath(), c.OutputPath(), stopped, delivered, announced, heldBytes >= 0 ? heldBytes : FileBytes(c.OutputPath()),
                            wall);
  if (stopped && r.PreviousKept)
    r.Message = Say(kStoppedPreviousKept, Clock(delivered).c_str(), Clock(announced).c_str(),
                       c.OutputPath().c_str());
  if (!stopped && read.EndedEarly) {
    r.Message = Say(kEndedEarly, Clock(delivered).c_str(), Clock(announced).c_str());
    if (r.PreviousKept) r.Message += Say(kPreviousKept, c.OutputPath().c_str());
  }
  if (noAudio) r.Message += (r.Message.empty() ? "" : " ") + Say(kNoAudio, c.OutputPath().c_str());
  // The output is complete either way; the user is told what it lacks.
  if (observer_) {
    if (read.DamagedBlocks > 0)
      observer_->Warning(Say(kDamagedBlocks, static_cast<long long>(read.DamagedBlocks),
                                Clock(read.FirstDamageSeconds).c_str(), Clock(delivered).c_str(),
                                Clock(announced).c_str()),
                         c.InputPath());
    if (read.SizeWrapped) observer_->Warning(Say(kSizeWrapped, Clock(delivered).c_str()), c.InputPath());
    if (read.HeaderLost) observer_->Warning(kHeaderLost, c.InputPath());
    if (read.ChecksumFailed)
      observer_->Warning(Say(kChecksumFailed, Clock(delivered).c_str(), Clock(announced).c_str()), c.InputPath());
    if (read.LengthDiffers)
      observer_->Warning(Say(kLengthDiffers, Clock(announced).c_str(), Clock(delivered).c_str()), c.InputPath());
  }
  return r;
}

TProgressView TConversionDriver::Progress() {
  TProgressView view;
  view.Files = inputs_.size();
  // The newest file that still runs: once the newest one has ended, an
  // older one still running is what the line follows, not a finished file.
  size_t shown = newestFile_;
  if (!running_list_.empty()) {
    shown = 0;
    for (auto& run : running_list_) shown = std::max(shown, run.index + 1);
  }
  view.File = shown;
  if (shown > 0) view.Input = inputs_[shown - 1];
  double fraction = 0;
  if (inputs_.size() == 1) {
    view.Percent = running_list_.empty() ? lastSingleProgress_ : running_list_[0].conversion->Progress();
    fraction = running_list_.empty() ? 1 : running_list_[0].conversion->SourceFraction();
  } else if (totalWeight_ > 0) {
    double consumed = static_cast<double>(endedWeight_);
    for (auto& run : running_list_) consumed += run.conversion->SourceFraction() * static_cast<double>(run.weight);
    fraction = std::min(1.0, consumed / static_cast<double>(totalWeight_));
    view.Percent = static_cast<int>(100.0 * fraction);
    for (auto& run : running_list_)
      if (run.index + 1 == shown) view.FilePercent = run.conversion->Progress();
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStartedAt_).count();
  // Too early an estimate jumps about; say nothing until it settles.
  if (running_ && fraction >= 0.02 && elapsed >= 0.5) view.SecondsLeft = elapsed * (1 - fraction) / fraction;
  return view;
}

void TConversionDriver::ShowProgressIfChanged() {
  const TProgressView view = Progress();
  if (view.Percent == lastShown_ && view.FilePercent == lastShownFile_) return;
  lastShown_ = view.Percent;
  lastShownFile_ = view.FilePercent;
  if (observer_) observer_->ProgressChanged();
}

}  // namespace qm
