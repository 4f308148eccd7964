// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/library_run.h"

#include <cerrno>
#include <sstream>

#include "apps/converter/batch_plan.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/library_texts.h"
#include "platform/base/exception.h"
#include "platform/base/line_text.h"

namespace qm {

using namespace library_messages;
using library::TUnitAction;

namespace {

// Every option that shapes what an output holds or where it lands, as
// text: a change of any of them makes the library convert again. Options
// that only decide how the run goes (-j, --quiet, --force) are not here.
std::string OutputSettings(const TConverterProgram& program) {
  // An option that changes the outputs must be added to this text, or a later run would take files
  // made with its old value for up to date. Changing the layout of the text has the same effect as
  // changing a setting.
  const TConversionOptions& o = program.Options;
  std::ostringstream s;
  // An unset value still writes its name, so an unset number differs from a zero: "abr=;" against
  // "abr=0;".
  const auto optional = [&](const char* name, const auto& value) {
    s << name << '=';
    if (value) s << *value;
    s << ';';
  };
  s << "ext=" << program.OutputExtension << ";q=" << o.Quality << ";nominal=" << static_cast<int>(o.NominalBitrate)
    << ";min=" << static_cast<int>(o.MinimumBitrate) << ";max=" << static_cast<int>(o.MaximumBitrate)
    << ";mp3rate=" << o.Mp3SampleRate << ";mp3bitrate=" << static_cast<int>(o.Mp3BitRate)
    << ";mp3mode=" << static_cast<int>(o.Mp3Mode) << ";mp3ratechosen=" << o.Mp3RateChosen
    << ";managed=" << o.Managed << ";downmix=" << o.Downmix << ";ignorelength=" << o.IgnoreLength
    << ";gain=" << static_cast<int>(o.ReplayGain) << ";nopicture=" << o.NoPicture << ";names=" << o.NamePattern
    << ";whole=" << o.Whole << ';';
  optional("comment", o.Mp3Comment);
  optional("avg", o.AverageKbps);
  optional("minkbps", o.MinKbps);
  optional("maxkbps", o.MaxKbps);
  optional("vbr", o.Mp3VbrQuality);
  optional("abr", o.Mp3AverageKbps);
  optional("algq", o.Mp3AlgorithmQuality);
  optional("resample", o.ResampleHz);
  for (const std::string& p : o.Pictures) s << "picture=" << p << ';';
  // The unit separator marks where a tag's name ends and its value begins. Fields are written in
  // their stored order, so reordering them changes the text too.
  for (const TAudioTag& t : o.Tags.Fields()) s << "tag=" << t.Name << '\x1F' << t.Value << ';';
  return s.str();
}

}  // namespace

library::TLibraryOptions LibraryOptionsOf(const TConverterProgram& program, const std::vector<std::string>& folders) {
  const TConversionOptions& o = program.Options;
  library::TLibraryOptions l;
  l.Folders = folders;
  l.OutputDir = o.OutputDir;
  l.Settings = OutputSettings(program);
  l.Force = o.Force;
  l.Delete = o.Delete;
  l.TranscodeLossy = o.TranscodeLossy;
  // Covers are asked for only when the command neither forbids pictures nor names its own.
  l.Covers = !o.NoPicture && o.Pictures.empty();
  l.AlbumPerFolder = o.ReplayGain == TConversionOptions::TReplayGain::Album;
  // A count of 0 means that no --shard was given, and the library's default share is left as it
  // is.
  if (o.ShardCount > 0) l.Shard = library::TShard{o.ShardIndex, o.ShardCount};
  return l;
}

// A unit to convert or copy is listed by its source, a kept one by each of its outputs, so a kept
// source with three outputs takes three lines.
void PrintLibraryPlan(const library::TLibraryPlan& plan, std::FILE* out) {
  const auto line = [&](const char* text, const std::string& path) {
    std::fprintf(out, "%s\n", Say(text, EscapeControls(path).c_str()).c_str());
  };
  for (const library::TLibraryUnit& u : plan.Units) {
    switch (u.Action) {
      case TUnitAction::Convert: line(kPlanConvert, u.Source); break;
      case TUnitAction::Copy: line(kPlanCopy, u.Source); break;
      case TUnitAction::Keep:
        for (const std::string& output : u.Outputs) line(kPlanKeep, output);
        break;
    }
  }
  for (const library::TLibraryDeletion& d : plan.Deletions) line(kPlanDelete, d.Path);
}

// The steps depend on each other: the locks are taken before planning so that no other run changes
// a destination between the plan and the work, and the batch is built from the planned units.
TLibraryRun::TLibraryRun(const TConverterProgram& program, const std::vector<std::string>& folders,
                         const std::vector<std::string>& files, int jobs)
    : program_(program) {
  const library::TLibraryOptions options = LibraryOptionsOf(program, folders);
  for (const std::string& folder : library::DestinationFolders(options)) {
    std::string refusal;
    bool busy = false;
    writers_.push_back(library::TMirrorWriter::Open(folder, options.Shard, refusal, busy));
    // An exception here destroys the writers opened so far along with the vector. The qualified
    // ::qm::Say is the text formatter, which the member Say would otherwise hide.
    if (!writers_.back()) throw Exception(busy ? ::qm::Say(kBusy, folder.c_str()) : refusal);
  }
  plan_ = library::PlanLibrary(options);
  // Writers and plan destinations share one index, so DestinationFolders and the plan must list
  // the folders in the same order. Each unit's and deletion's Destination relies on it later.
  for (size_t d = 0; d < writers_.size(); ++d) writers_[d]->Attach(plan_.Destinations[d]);
  std::vector<TPlanInput> inputs;
  for (size_t i = 0; i < plan_.Units.size(); ++i) {
    const library::TLibraryUnit& u = plan_.Units[i];
    if (u.Action != TUnitAction::Convert) continue;
    inputs.emplace_back(u.Source, u.OutputFolder);
    unitOf_[u.Source] = i;
  }
  for (const std::string& f : files) inputs.emplace_back(f);
  // No input at all would be the batch's "missing file".
  if (inputs.empty()) return;
  TBatchPlan batch = PlanBatch(program.Options, program.OutputExtension, inputs);
  // A source may give several items, and Expected counts them so that FileEnded knows when the
  // unit is whole. The label is mapped as well because a result may name its item by it. Adding to
  // a std::map leaves `it` valid. Items from the plain files belong to no unit and are passed
  // over.
  for (const TBatchItem& item : batch.Items)
    if (const auto it = unitOf_.find(item.Input); it != unitOf_.end()) {
      unitOf_[item.Label] = it->second;
      ++converting_[it->second].Expected;
    }
  driver_ = std::make_unique<TConversionDriver>(program, std::move(batch), jobs);
}

TLibraryRun::~TLibraryRun() = default;

// The driver reports to this object, which counts and records before or after passing each report
// to the caller's observer.
void TLibraryRun::SetObserver(TBatchObserver* observer) {
  observer_ = observer;
  if (driver_) driver_->SetObserver(observer ? this : nullptr);
}

// With 40 outputs kept and 10 copied, a driver at file 3 of 20 shows as 53 of 70. Until Run has
// gone through the kept and copied units, done_ is 0 and the driver's numbers stand alone.
TProgressView TLibraryRun::Progress() {
  TProgressView view = driver_ ? driver_->Progress() : TProgressView{};
  // The line counts the library: what is already up to date or copied is
  // done work ahead of the conversions.
  view.File += done_;
  view.Files += done_;
  return view;
}

void TLibraryRun::Changed() {
  if (observer_) observer_->Changed();
}
void TLibraryRun::WaitForChange() {
  if (observer_) observer_->WaitForChange();
}
bool TLibraryRun::StopWanted() { return stopping_ || (observer_ && observer_->StopWanted()); }
void TLibraryRun::Warning(const std::string& text, const std::string& file) { Say(text, file); }
void TLibraryRun::ProgressChanged() {
  if (observer_) observer_->ProgressChanged();
}

void TLibraryRun::Say(const std::string& text, const std::string& file) {
  if (observer_) observer_->Warning(text, file);
}

// Failures outside the driver are kept in ownResults_, since the driver's result knows only its
// own files; Run merges the two at the end. The observer is told before the result is moved away.
void TLibraryRun::Fail(const std::string& input, const std::string& output, const std::string& message) {
  TFileResult r;
  r.Input = input;
  r.Output = output;
  r.Outcome = TFileOutcome::Failed;
  r.Message = message;
  ++failed_;
  if (observer_) observer_->FileEnded(r);
  ownResults_.push_back(std::move(r));
}

void TLibraryRun::FileEnded(const TFileResult& result) {
  if (result.Converted()) ++converted_;
  else ++failed_;
  if (observer_) observer_->FileEnded(result);
  const auto it = unitOf_.find(result.Input);
  if (it == unitOf_.end()) return;
  TUnitProgress& p = converting_[it->second];
  ++p.Ended;
  // One failed item spoils the unit for good. With three items expected and the second failed,
  // Ended still reaches 3, but the unit never enters completed_ and so is not recorded as done.
  p.Failed = p.Failed || !result.Converted();
  if (result.Converted()) p.Outputs.push_back(result.Output);
  if (p.Ended == p.Expected && !p.Failed) completed_.push_back(it->second);
  // Also tries again the units that earlier calls had to leave waiting.
  RecordCompleted(false);
}

// Record returns an empty text on success and a reason otherwise. Before the last call a reason
// only means "not yet"; on the last call it becomes a warning and the unit is dropped.
void TLibraryRun::RecordCompleted(bool last) {
  // Files of an album take their names when the album ends: a unit whose
  // outputs are not all there yet waits for a later turn.
  for (size_t k = 0; k < completed_.size();) {
    const library::TLibraryUnit& u = plan_.Units[completed_[k]];
    const std::string why = writers_[u.Destination]->Record(u, plan_.Digest, converting_[completed_[k]].Outputs);
    if (!why.empty() && !last) {
      ++k;
      continue;
    }
    if (!why.empty()) Say(::qm::Say(kNotRecorded, why.c_str()), u.Source);
    // Erasing moves the next unit into place k, so k advances only when a unit is left waiting.
    completed_.erase(completed_.begin() + static_cast<std::ptrdiff_t>(k));
  }
}

// The flag is needed besides the driver's own stop: it ends the copies and deletions, and works
// when there is no driver.
void TLibraryRun::Stop() {
  stopping_ = true;
  if (driver_) driver_->Stop();
}

int TLibraryRun::Run() {
  // An unreadable folder adds to failed_, so the run exits with 1 even if every file in reach
  // succeeds.
  for (const std::string& problem : plan_.Problems) {
    Say(::qm::Say(kUnreadableFolder, problem.c_str()), {});
    ++failed_;
  }
  size_t kept = 0;
  for (const library::TLibraryUnit& u : plan_.Units) {
    library::TMirrorWriter& writer = *writers_[u.Destination];
    if (u.Action == TUnitAction::Keep) {
      kept += u.Outputs.size();
      // A run killed here earlier may have left a temporary beside them.
      writer.CleanFolder(u.OutputFolder);
    } else if (u.Action == TUnitAction::Copy && !StopWanted()) {
      // After a stop the remaining copies are skipped without being counted as failures. The first
      // output stands for the unit in a failure's report.
      if (std::string why = writer.Copy(u); why.empty()) ++copied_;
      else Fail(u.Source, u.Outputs.front(), why);
    } else if (u.Action == TUnitAction::Convert) {
      if (std::string why = writer.MakeFolder(u.OutputFolder); !why.empty()) Fail(u.Source, {}, why);
    }
  }
  // Set before the driver starts, because Progress adds it to the driver's counts while the
  // conversions run.
  done_ = kept + copied_;
  // A stop gives 1 without starting the driver, and a run with nothing to convert gives 0.
  int status = StopWanted() ? 1 : driver_ ? driver_->Run() : 0;
  // The driver has returned, so no later turn will come: units still waiting are recorded now or
  // reported.
  RecordCompleted(true);
  // A stopped run deletes nothing.
  if (!StopWanted())
    for (const library::TLibraryDeletion& d : plan_.Deletions) {
      std::string why;
      // False with an empty reason means the file was not removed but nothing failed, so it is
      // neither counted nor reported.
      if (writers_[d.Destination]->Delete(d, why)) {
        ++deleted_;
        Say(kDeleted, d.Path);
      } else if (!why.empty()) {
        Fail(d.Path, {}, why);
      }
    }
  // Finish is called on every writer, even after a stop, and before the summary so that its
  // failures are in the count.
  for (auto& writer : writers_)
    if (std::string why = writer->Finish(); !why.empty()) Fail({}, {}, ::qm::Say(kNotRecorded, why.c_str()));
  // The arguments must follow the order of the %zu fields in kSummary.
  Say(::qm::Say(kSummary, converted_, kept, copied_, deleted_, failed_), {});
  // Sized for both sources of results, then filled with the driver's first. Setting ended_
  // afterwards makes Result() switch from the driver's result to this merged one.
  result_ = TBatchResult((driver_ ? driver_->Result().InputCount() : 0) + ownResults_.size());
  if (driver_)
    for (const TFileResult& r : driver_->Result().Files()) result_.Record(r);
  for (const TFileResult& r : ownResults_) result_.Record(r);
  ended_ = true;
  return failed_ > 0 || status != 0 ? 1 : 0;
}

}  // namespace qm
