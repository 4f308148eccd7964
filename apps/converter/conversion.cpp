// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/conversion.h"

#include <algorithm>

#include "apps/converter/converter_texts.h"
#include "codecs/library_binding.h"
#include "converters/audio_converters.h"
#include "platform/fs/atomic_replace.h"
#include "platform/fs/fs.h"
#include "platform/streams/streams.h"
#include "probe/source_stream.h"
#include "readers/reader_factory.h"
#include "tags/pictures.h"
#include "tags/file_tags.h"

namespace qm {

using namespace form_messages;

namespace {
// A disk is never an output: replacing its node or writing over it would
// both lose what it holds.
void CheckOutputPlace(const std::string& output) {
  if (output != kStandardStream && fs::OutputPlaceOf(output) == fs::TOutputPlace::BlockDevice)
    throw EAudioException(Say(kOutputIsBlockDevice, output.c_str()));
}
}  // namespace

TConversion::TConversion(const TConverterProgram& program, TChangeListener& listener)
    : program_(program), listener_(listener), owner_(std::make_unique<TComponent>(nullptr)) {}

TConversion::~TConversion() {
  sourceHold_.Release();
  pipeline_.reset();
  owner_.reset();  // ends the outputs' workers while this object is whole
  track_.reset();  // read by the outputs just ended
}

void TConversion::Discard() {
  sourceHold_.Release();
  pipeline_.reset();
  owner_ = std::make_unique<TComponent>(nullptr);  // ends the outputs' workers while this object is whole
  track_.reset();  // read by the outputs just ended
  fileIn_ = nullptr;
  fileTags_ = {};
  source_ = nullptr;
  meter_.reset();
}

void TConversion::Build(TAudioInput& source) {
  source_ = &source;
  pipeline_ = program_.CreatePipeline(*owner_, source);
  pipeline_->Configure(program_.Options);
  TAudioOutput& output = Output();
  output.OnProgress = [this](TComponent*) { listener_.Changed(); };
  output.OnDone = [this](TComponent*) { OutputDone(); };
  output.OnThreadException = [this](TComponent*, const std::exception& e) { OutputFailed(e.what()); };
  try {
    pipeline_->CheckSource(source);
    output.AcceptInput();
  } catch (const EAudioException&) {
    // The writer cannot take this shape of audio.
    throw EAudioException(kFormatNotSupported);
  }
}

void TConversion::OpenSource(const std::string& path, const sources::TSourceProbe* probe, bool readTags) {
  // The file is opened once: the probe reads its head through that stream
  // (unless the plan's probe answered already), the tags are read through
  // it, and the reader takes it.
  sources::TProbedSource source;
  if (probe) {
    source.Probe = *probe;
    try {
      source.Stream = sources::OpenSourceStream(path);
    } catch (const std::exception&) {
      // The reader opens it itself and reports why it cannot.
    }
  } else {
    source = sources::ProbeOpened(path);
  }
  fileTags_ = readTags && source.Stream ? ReadFileTags(*source.Stream, path, source.Probe) : TAudioTags{};
  fileIn_ = CreateSourceReader(std::move(source), path, owner_.get()).release();
  fileIn_->SetName("WaveIn1");
  fileIn_->SetIgnoreLength(program_.Options.IgnoreLength);
  sourceHold_ = TFileInHold(*fileIn_);
  if (!fileIn_->FormatRecognised()) throw EAudioException(kFormatNotRecognised);
  if (!fileIn_->FormatSupported()) throw EAudioException(kFormatNotSupported);
  Build(*fileIn_);
}

std::string TConversion::Prepare(const TBatchItem& item) {
  if (!item.Refusal.empty()) return item.Refusal;
  try {
    return item.Track ? PrepareTrack(item) : PrepareFile(item);
  } catch (const ELibraryNotLoaded& e) {
    // The source's codec library (libFLAC) is missing: its package is what the user can install.
    Discard();
    return e.what() + Say(option_messages::kDebianPackage, e.Package.c_str());
  } catch (const std::exception& e) {
    Discard();
    return e.what();
  }
}

std::string TConversion::PrepareFile(const TBatchItem& item) {
  Discard();
  notes_.clear();
  const std::string& inputPath = item.Input;
  inputPath_ = inputPath;
  outputPath_ = item.Output;
  OpenSource(inputPath, item.Probed ? &item.Probe : nullptr, !item.FileTags);
  CheckOutputPlace(outputPath_);
  pipeline_->SetFileNames(outputPath_);
  TAudioTags tags = program_.Options.Tags;
  tags.FillFrom(item.FileTags ? *item.FileTags : fileTags_);
  // Standard input cannot be read again for its tags: its reader kept them
  // (a FLAC's comments, a WAV's INFO list).
  if (inputPath == kStandardStream) {
    tags.FillFrom(fileIn_->Tags());
    tags.FillFrom(TagsFromInfoList(fileIn_->StoredInfoList()));
  }
  // The files of an album, and those of a library, take the folder's cover
  // when they have none.
  const bool album = program_.Options.ReplayGain == TConversionOptions::TReplayGain::Album || program_.Options.Recursive;
  SetTags(tags, inputPath,
          album && inputPath != kStandardStream ? std::vector<std::string>{fs::FolderOf(inputPath)}
                                                : std::vector<std::string>{});
  return {};
}

std::string TConversion::PrepareTrack(const TBatchItem& item) {
  Discard();
  notes_.clear();
  const cue::TCueAlbumTrack& t = *item.Track;
  inputPath_ = item.Label;
  outputPath_ = item.Output;
  // Each file of the track is probed once, as its reader is made.
  track_ = cue::MakeTrackInput(t);
  // The first file stays open for the run, so its format is read once.
  if (TAudioFileIn* first = track_->FirstReader()) sourceHold_ = TFileInHold(*first);
  Build(*track_);
  // At another rate, the track is converted with its neighbours' audio
  // around it, on the disc's output grid, so the tracks join without a
  // seam and each keeps its share of the disc's converted length.
  if (TRateConverter* rate = pipeline_->Resampler(); rate && t.Disc) {
    const int32_t inRate = track_->SampleRate();
    const int64_t lead = TRateConverter::LeadFor(t.Offset, inRate, rate->OutSampleRate());
    const int64_t end = t.Offset + t.Frames;
    track_->SetContext(cue::MakeTrackParts(t.Disc->Stretch(t.Offset - lead, t.Offset)),
                       cue::MakeTrackParts(t.Disc->Stretch(end, std::min(t.Disc->Frames, end + inRate))));
    rate->SetSpan({t.Offset, t.Frames, lead});
  }
  CheckOutputPlace(outputPath_);
  pipeline_->SetFileNames(outputPath_);
  // The sheet's tags for this track, under those of the command line.
  TAudioTags tags = program_.Options.Tags;
  tags.FillFrom(t.Tags);
  // A track whose image has no picture takes the cover beside it or the sheet.
  SetTags(tags, t.Sources.front().Path, {fs::FolderOf(t.Sources.front().Path), fs::FolderOf(item.Input)});
  return {};
}

void TConversion::SetTags(TAudioTags tags, const std::string& source, const std::vector<std::string>& coverFolders) {
  notes_.clear();
  ChoosePictures(tags, {program_.Options.Pictures, program_.Options.NoPicture, coverFolders, source}, notes_);
  pipeline_->SetTags(tags);
}

void TConversion::MeasureLoudness() {
  TAudioFileOut* file = &Output();
  TAudioInput* in = Output().Input();
  // Only the files the gain tags are written into (Ogg Vorbis, MP3).
  const bool taggable = program_.OutputExtension == ".OGG" || program_.OutputExtension == ".MP3";
  if (!in || !taggable || file->WritesThrough()) return;
  try {
    meter_ = std::make_unique<TLoudnessMeter>(in->BitsPerSample(), in->Channels(), in->SampleRate());
  } catch (const EAudioException&) {
    return;
  }
  file->SetHoldFinishedFile(true);
  // The peak in the tags is that of the file as players decode it.
  pipeline_->MeasureDecodedPeak();
  Output().OnInputData = [meter = meter_.get()](const uint8_t* data, int32_t bytes) { meter->Add(data, bytes); };
}

std::optional<TMeasuredFile> TConversion::TakeMeasured() {
  TAudioFileOut* file = pipeline_ ? &Output() : nullptr;
  if (!file || !meter_) return std::nullopt;
  TMeasuredFile m;
  m.File = file->TakeFinishedFile();
  if (!m.File) return std::nullopt;
  m.Meter = std::move(meter_);
  // The album keeps the meter until its last track ends: only its counts.
  m.Meter->Finish();
  m.Meter->SetOutputPeak(pipeline_->DecodedPeak());
  m.Kind = program_.OutputExtension == ".MP3" ? TFinishedKind::Mp3 : TFinishedKind::OggVorbis;
  return m;
}

void TConversion::Start() {
  started_ = true;
  // A name of the user's pattern may ask for folders: they are made only
  // now that every check has passed.
  if (outputPath_ != kStandardStream) {
    const std::string folder = fs::FolderOf(outputPath_);
    if (!folder.empty() && !fs::IsFolder(folder)) fs::MakeFolders(folder);
  }
  try {
    Output().Run();
  } catch (const std::exception& e) {
    OutputFailed(e.what());
  }
}

void TConversion::Stop() {
  stopRequested_ = true;
  if (pipeline_) Output().Stop();
}

bool TConversion::Ended() {
  return (done_ || failed_) && (!pipeline_ || Output().Status() == TOutputStatus::Idle);
}

TConversionOutcome TConversion::Outcome() const {
  if (failed_) return TConversionOutcome::Failed;
  return stoppedBeforeDone_ ? TConversionOutcome::Stopped : TConversionOutcome::Completed;
}

std::string TConversion::FailureMessage() const {
  std::lock_guard<std::mutex> lock(failureLock_);
  return failure_;
}

bool TConversion::PreviousFileKept() {
  TAudioFileOut* file = pipeline_ ? &Output() : nullptr;
  return file && file->PreviousFileKept();
}

bool TConversion::NoAudioWritten() {
  auto* file = pipeline_ ? dynamic_cast<TAudioFileOut*>(&Output()) : nullptr;
  return file && file->NoAudioWritten();
}

int32_t TConversion::Progress() { return pipeline_ ? Output().Progress() : -1; }

const TReadReport& TConversion::ReadReport() const {
  static const TReadReport kNone;
  if (track_) return track_->ReadReport();
  return fileIn_ ? fileIn_->ReadReport() : kNone;
}

double TConversion::SourceFraction() {
  if (Ended()) return 1;
  if (!started_) return 0;
  int64_t size = source_->Size, position = source_->Position;
  if (size <= 0) return 0;
  return position >= size ? 1 : static_cast<double>(position) / size;
}

double TConversion::SecondsDelivered() {
  if (track_) {
    const double bytesPerSecond = static_cast<double>(track_->BitsPerSample()) / 8 * track_->Channels() * track_->SampleRate();
    return bytesPerSecond > 0 ? static_cast<double>(track_->Position) / bytesPerSecond : 0;
  }
  if (!fileIn_) return 0;
  const double bytesPerSecond =
      static_cast<double>(fileIn_->CachedBitsPerSample) / 8 * fileIn_->CachedChannels * fileIn_->CachedSampleRate;
  return bytesPerSecond > 0 ? static_cast<double>(fileIn_->Position) / bytesPerSecond : 0;
}

double TConversion::SecondsAnnounced() {
  if (track_) return track_->SampleRate() > 0 ? static_cast<double>(track_->Frames()) / track_->SampleRate() : 0;
  if (!fileIn_) return 0;
  return fileIn_->CachedSampleRate > 0 ? static_cast<double>(fileIn_->TotalSamples) / fileIn_->CachedSampleRate : 0;
}

void TConversion::OutputDone() {
  stoppedBeforeDone_ = stopRequested_.load();
  done_ = true;
  listener_.Changed();
}

void TConversion::OutputFailed(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(failureLock_);
    failure_ = message;
  }
  failed_ = true;
  listener_.Changed();
}

}  // namespace qm
