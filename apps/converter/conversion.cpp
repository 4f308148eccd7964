#include "apps/converter/conversion.h"

#include "apps/converter/converter_texts.h"
#include "platform/fs/fs.h"
#include "platform/streams/streams.h"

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
  WaveIn1_->SetName("WaveIn1");
  pipeline_ = program.CreatePipeline(*owner_, *WaveIn1_);
  TAudioOutput& output = Output();
  output.OnProgress = [this](TComponent*) { listener_.Changed(); };
  output.OnDone = [this](TComponent*) { OutputDone(); };
  output.OnThreadException = [this](TComponent*, const std::exception& e) { OutputFailed(e.what()); };
}

TConversion::~TConversion() {
  sourceHold_.Release();
  pipeline_.reset();
  owner_.reset();  // ends the outputs' workers while this object is whole
}

std::string TConversion::Prepare(const std::string& inputPath) {
  inputPath_ = inputPath;
  if (!FileExists(inputPath)) return kFileNotFound;
  WaveIn1_->SetFileName(inputPath);
  outputPath_ = OutputName(inputPath, program_.OutputExtension);
  try {
    sourceHold_ = TFileInHold(*WaveIn1_);
    if (WaveIn1_->WavType() == wtUnsupported) throw EAudioException(kFormatNotRecognised);
    if (!WaveIn1_->FormatSupported()) throw EAudioException(kFormatNotSupported);
    try {
      pipeline_->CheckSource(*WaveIn1_);
    } catch (const EAudioException&) {
      // The writer cannot take this shape of audio.
      throw EAudioException(kFormatNotSupported);
    }
    // Converting song.OGG into song.OGG would replace the source.
    if (fs::SameFile(inputPath, outputPath_)) throw EAudioException(kOutputIsSource);
  } catch (const std::exception& e) {
    sourceHold_.Release();
    return e.what();
  }
  pipeline_->SetFileNames(outputPath_);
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
  int64_t size = WaveIn1_->Size, position = WaveIn1_->Position;
  if (size <= 0) return 0;
  return position >= size ? 1 : static_cast<double>(position) / size;
}

double TConversion::SecondsDelivered() {
  const double bytesPerSecond =
      static_cast<double>(WaveIn1_->CachedBitsPerSample) / 8 * WaveIn1_->CachedChannels * WaveIn1_->CachedSampleRate;
  return bytesPerSecond > 0 ? static_cast<double>(WaveIn1_->Position) / bytesPerSecond : 0;
}

double TConversion::SecondsAnnounced() {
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
