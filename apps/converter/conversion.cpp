#include "apps/converter/conversion.h"

#include "apps/converter/converter_texts.h"
#include "platform/fs/fs.h"
#include "platform/streams/streams.h"
#include "sources/audio_source.h"

namespace qm {

using namespace form_messages;

std::string OutputName(const std::string& inputPath, const std::string& extension) {
  size_t slash = inputPath.find_last_of('/');
  size_t dot = inputPath.find_last_of('.');
  bool dotInLastComponent = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (dotInLastComponent ? inputPath.substr(0, dot) : inputPath) + extension;
}

TConversion::TConversion(const TConverterProgram& program, TChangeListener& listener)
    : program_(program), listener_(listener), owner_(std::make_unique<TComponent>(nullptr)) {
  WaveIn1_ = new TWaveIn(owner_.get());
  source_ = WaveIn1_;
  WaveIn1_->SetName("WaveIn1");
  pipeline_ = program.CreatePipeline(*owner_, *WaveIn1_);
  pipeline_->Configure(program.Options);
  TAudioOutput& output = Output();
  output.OnProgress = [this](TComponent*) { listener_.Changed(); };
  output.OnDone = [this](TComponent*) { OutputDone(); };
  output.OnThreadException = [this](TComponent*, const std::exception& e) { OutputFailed(e.what()); };
}

TConversion::~TConversion() {
  sourceHold_.Release();
  pipeline_.reset();
  owner_.reset();  // ends the outputs' workers while this object is whole
  track_.reset();  // read by the outputs just ended
}

void TConversion::OpenSource(const std::string& path) {
  // The file's first bytes choose its reader; the pipeline takes it in CheckSource.
  if (SourceKindOf(path) != TSourceKind::Wave) {
    delete WaveIn1_;
    WaveIn1_ = CreateSourceReader(*owner_, path);
    WaveIn1_->SetName("WaveIn1");
    source_ = WaveIn1_;
  }
  WaveIn1_->SetFileName(path);
  WaveIn1_->SetIgnoreLength(program_.Options.IgnoreLength);
  sourceHold_ = TFileInHold(*WaveIn1_);
  if (!WaveIn1_->FormatRecognised()) throw EAudioException(kFormatNotRecognised);
  if (!WaveIn1_->FormatSupported()) throw EAudioException(kFormatNotSupported);
  try {
    pipeline_->CheckSource(*WaveIn1_);
  } catch (const EAudioException&) {
    // The writer cannot take this shape of audio.
    throw EAudioException(kFormatNotSupported);
  }
}

std::string TConversion::Prepare(const std::string& inputPath) {
  inputPath_ = inputPath;
  if (inputPath != kStandardStream && !FileExists(inputPath)) return kFileNotFound;
  outputPath_ = OutputPathOf(program_.Options, inputPath, OutputName(inputPath, program_.OutputExtension));
  try {
    OpenSource(inputPath);
    // Converting song.OGG into song.OGG would replace the source.
    if (fs::SameFile(inputPath, outputPath_)) throw EAudioException(kOutputIsSource);
  } catch (const std::exception& e) {
    sourceHold_.Release();
    return e.what();
  }
  pipeline_->SetFileNames(outputPath_);
  pipeline_->SetTags(TagsOf(program_.Options, inputPath));
  return {};
}

std::string TConversion::Prepare(const TBatchItem& item) {
  if (!item.Refusal.empty()) return item.Refusal;
  if (!item.Track) return Prepare(item.Input);
  try {
    return PrepareTrack(item);
  } catch (const std::exception& e) {
    sourceHold_.Release();
    return e.what();
  }
}

std::string TConversion::PrepareTrack(const TBatchItem& item) {
  const cue::TCueAlbumTrack& t = *item.Track;
  inputPath_ = item.Label;
  outputPath_ = t.OutputName;
  track_ = cue::MakeTrackInput(t, [](const std::string& path) { return CreateSourceReader(path); });
  // A file the readers take by content answers the writers' checks as a
  // plain file would; raw CD audio is 16-bit stereo, which every writer takes.
  const cue::TCueSource& first = t.Sources.front();
  if (first.Type == cue::TCueFileType::ByContent) OpenSource(first.Path);
  for (const auto& s : t.Sources)
    if (fs::SameFile(s.Path, outputPath_)) throw EAudioException(kOutputIsSource);
  // Everything that was to read WaveIn1 reads the track instead.
  for (TComponent* c : owner_->Components()) {
    if (auto* conv = dynamic_cast<TAudioConverter*>(c); conv && conv->Input() == WaveIn1_) conv->SetInput(track_.get());
    if (auto* out = dynamic_cast<TAudioOutput*>(c); out && out->Input() == WaveIn1_) out->SetInput(track_.get());
  }
  source_ = track_.get();
  pipeline_->SetFileNames(outputPath_);
  // The sheet's tags for this track, under those of the command line.
  TAudioTags tags = program_.Options.Tags;
  tags.FillFrom(t.Tags);
  pipeline_->SetTags(tags);
  return {};
}

void TConversion::Start() {
  started_ = true;
  try {
    Output().Run();
  } catch (const std::exception& e) {
    OutputFailed(e.what());
  }
}

void TConversion::Stop() {
  stopRequested_ = true;
  Output().Stop();
}

bool TConversion::Ended() {
  return (done_ || failed_) && Output().Status() == TOutputStatus::Idle;
}

TConversionOutcome TConversion::Outcome() const {
  if (failed_) return TConversionOutcome::Failed;
  return stoppedBeforeDone_ ? TConversionOutcome::Stopped : TConversionOutcome::Completed;
}

std::string TConversion::FailureMessage() const {
  std::lock_guard<std::mutex> lock(failureLock_);
  return failure_;
}

namespace {
// Until every writer can tell, a writer that cannot has replaced nothing it
// was not asked to.
template <class Out>
bool KeptPrevious(Out& output) {
  if constexpr (requires { output.PreviousFileKept(); }) return output.PreviousFileKept();
  else return false;
}
}  // namespace

bool TConversion::PreviousFileKept() {
  auto* file = dynamic_cast<TAudioFileOut*>(&Output());
  return file && KeptPrevious(*file);
}

int32_t TConversion::Progress() { return Output().Progress(); }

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
  const double bytesPerSecond =
      static_cast<double>(WaveIn1_->CachedBitsPerSample) / 8 * WaveIn1_->CachedChannels * WaveIn1_->CachedSampleRate;
  return bytesPerSecond > 0 ? static_cast<double>(WaveIn1_->Position) / bytesPerSecond : 0;
}

double TConversion::SecondsAnnounced() {
  if (track_) return track_->SampleRate() > 0 ? static_cast<double>(track_->Frames()) / track_->SampleRate() : 0;
  return WaveIn1_->CachedSampleRate > 0 ? static_cast<double>(WaveIn1_->TotalSamples) / WaveIn1_->CachedSampleRate
                                        : 0;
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
