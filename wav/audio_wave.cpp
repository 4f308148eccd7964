/*
 * Reads and writes WAV files as a source and a sink of audio data. On the reading side, opening a
 * file scans its header through callbacks, which settle the coding and with it how the file is
 * prepared, sought and refilled; callers are then served from one internal buffer. The writing
 * side pulls from its input: it starts that input, writes a header from the announced format,
 * copies or encodes chunk by chunk, and at the end corrects the sizes from the real file length.
 * Coding and block size can only be changed while no run is in progress.
 */
#include "wav/audio_wave.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "wav/wave_header_scan.h"

namespace qm {

using namespace wave_messages;

// ---- TWaveIn: header scan ------------------------------------------------

void TWaveIn::TakeFmtFields(const uint8_t* body, uint32_t) {
  // The tag is judged first, so an unknown coding leaves the cached format fields untouched.
  switch (wav::Get16(body + wav::kFmtTag)) {
    case wav::kTagPCM: WavType_ = wtPCM; break;
    case wav::kTagIMAADPCM: WavType_ = wtDVIADPCM; break;
    case wav::kTagMSADPCM: WavType_ = wtMSADPCM; break;
    case wav::kTagMPEGLayer3: WavType_ = wtACM; break;
    default: WavType_ = wtUnsupported; return;
  }
  CachedChannels = wav::Get16(body + wav::kFmtChannels);
  CachedSampleRate = static_cast<int32_t>(wav::Get32(body + wav::kFmtSampleRate));
  uint16_t blockAlign = wav::Get16(body + wav::kFmtBlockAlign);
  CachedBitsPerSample = wav::Get16(body + wav::kFmtBitsPerSample);
  uint16_t samplesPerBlock = wav::Get16(body + wav::kFmtSamplesPerBlock);
  switch (WavType_) {
    case wtDVIADPCM:
      IMABlockAlign = blockAlign;
      IMASamplesPerBlock = samplesPerBlock;
      break;
    case wtMSADPCM: {
      MSBlockAlign = blockAlign;
      MSSamplesPerBlock = samplesPerBlock;
      CoefficientCount = wav::Get16(body + wav::kFmtCoefficientCount);
      // The file may announce more pairs than the array holds, so only those that fit are copied.
      // Each pair takes two neighbouring elements.
      int pairs = std::min<int>(CoefficientCount, static_cast<int>(Coefficients.size() / 2));
      for (int i = 0; i < 2 * pairs; ++i)
        Coefficients[i] = static_cast<int16_t>(wav::Get16(body + wav::kFmtCoefficients + 2 * i));
      break;
    }
    case wtACM:
      MSBlockAlign = blockAlign;
      MSSamplesPerBlock = samplesPerBlock;
      break;
    default:
      MSBlockAlign = blockAlign;
      break;
  }
}

void TWaveIn::ReadWaveHeader() {
  WavType_ = wtUnsupported;
  wav::TWaveScanHandlers handlers;
  // The return value steers the scan: PCM goes straight to the data chunk, the compressed codings
  // pass by the fact chunk for their frame count, and an unknown coding stops it.
  handlers.Fmt = [this](const uint8_t* body, uint32_t size) {
    TakeFmtFields(body, size);
    if (WavType_ == wtUnsupported) return wav::TScanNext::Stop;
    return WavType_ == wtPCM ? wav::TScanNext::Data : wav::TScanNext::Fact;
  };
  handlers.Fact = [this](const uint8_t* body, int64_t) {
    int32_t frames = static_cast<int32_t>(wav::Get32(body));
    if (WavType_ == wtDVIADPCM) IMATotalSamples = frames;
    else MSTotalSamples = frames;
  };
  handlers.Data = [this](int64_t sizeOffset, uint32_t size) {
    if (WavType_ == wtPCM) Size = size;
    // The offset given is that of the four-byte size field, and the sound starts right behind it:
    // 40 gives 44 for a plain PCM header.
    DataOffset = static_cast<uint16_t>(sizeOffset + 4);
  };
  // A failed scan withdraws a coding that the fmt chunk may already have set.
  if (!wav::ScanWaveHeader(*Stream, handlers)) WavType_ = wtUnsupported;
}

// ---- TWaveIn: open, close, seek, read -------------------------------------

void TWaveIn::OpenFile() {
  // Opens nest: a further call only counts, keeping the stream and its position, and must be
  // matched by its own CloseFile.
  if (OpenCount_ > 0) {
    ++OpenCount_;
    return;
  }
  WavType_ = wtUnsupported;
  Stream = std::make_unique<TFileStream>(FileName(), fmOpenRead);
  ReadWaveHeader();
  switch (WavType_) {
    case wtPCM: {
      // Sixteen-bit stereo gives 2 * 2 = 4 bytes per frame, so 4000 bytes of data count as 1000
      // frames.
      int32_t frameBytes = (CachedBitsPerSample >> 3) * CachedChannels;
      // A frame size of 0 has no meaning; such a file delivers its bytes
      // but counts no frames.
      TotalSamples = frameBytes > 0 ? Size / frameBytes : 0;
      break;
    }
    case wtACM:
      OpenCompressed();
      break;
    case wtDVIADPCM:
    case wtMSADPCM:
      OpenADPCM();
      break;
    default:
      break;
  }
  // Counted only once everything has succeeded, so after an exception the count is still 0 and the
  // next call opens afresh.
  ++OpenCount_;
}

void TWaveIn::CloseFile() {
  // Only the last close releases the streams; a call with nothing open does nothing.
  if (OpenCount_ == 1) {
    Stream.reset();
    SavedStream.reset();
  }
  if (OpenCount_ > 0) --OpenCount_;
}

// The open and close here are a nested pair. The new position therefore lasts only if the caller
// already holds the file open, as otherwise the close drops the stream.
bool TWaveIn::SeekSample(int64_t Sample) {
  OpenFile();
  bool moved = false;
  switch (WavType_) {
    case wtPCM: {
      // Frame 100 of 16-bit stereo with data at 44 lies at 2 * 100 * 2 + 44 = 444. The cast makes
      // the product 64-bit.
      int64_t offset = static_cast<int64_t>(CachedBitsPerSample >> 3) * Sample * CachedChannels + DataOffset;
      Stream->SetPosition(offset);
      moved = true;
      break;
    }
    case wtDVIADPCM:
    case wtMSADPCM:
      moved = SeekADPCM(Sample);
      break;
    default:
      break;
  }
  CloseFile();
  return moved;
}

bool TWaveIn::RefillPCM() {
  auto fill = [this] {
    BufferNext_ = 1;
    int64_t n = Stream->Read(Buffer_.data(), kBufferSize);
    // Cuts the read at the end of the data chunk, so that chunks behind it are not delivered as
    // sound. With Size 1000 and Position 900, a read of 500 bytes counts as 100.
    if (Position + n >= Size) n = static_cast<int64_t>(Size) - Position;
    return n;
  };
  int64_t n = fill();
  if (n <= 0) {
    // At the end a looping input is restarted and filled once more. If that also brings nothing
    // the read ends, so an empty file cannot loop forever.
    if (!Loop()) return false;
    FinishReading();
    StartReading();
    n = fill();
    if (n <= 0) return false;
  }
  BufferLast_ = static_cast<int32_t>(n);
  return true;
}

// Serves what the buffer still holds and refills only when it is used up. A call may thus return
// less than asked for before the end; 0 is what tells the caller that no more came.
int32_t TWaveIn::ReadData(uint8_t* Buffer, int32_t BufferSize) {
  if (!Busy) throw EAudioException(kStreamIsNotOpened);
  if (BufferNext_ > BufferLast_) {
    bool filled = false;
    switch (WavType_) {
      case wtPCM: filled = RefillPCM(); break;
      case wtACM: filled = RefillPCM(); break;  // over the PCM image
      case wtDVIADPCM:
      case wtMSADPCM: filled = RefillADPCM(); break;
      default: break;
    }
    if (!filled) return 0;
  }
  // Both indices count from 1 and the last is inclusive: next 11 and last 100 leave 90 bytes.
  int32_t k = std::min(BufferSize, BufferLast_ - BufferNext_ + 1);
  if (k <= 0) return 0;
  std::memcpy(Buffer, Buffer_.data() + BufferNext_ - 1, static_cast<size_t>(k));
  BufferNext_ += k;
  Position += k;
  return k;
}

// ---- TWaveOut -------------------------------------------------------------

void TWaveOut::SetWavType(TWavType Value) {
  if (Busy) return;
  // Any other coding is ignored without an error and the previous one stays.
  if (Value == wtPCM || Value == wtDVIADPCM) WavType_ = Value;
}

void TWaveOut::SetBlockSize(uint16_t Value) {
  if (Busy) return;
  // Only non-zero multiples of 4 are taken: 1024 is kept, 1022 is ignored.
  if (Value != 0 && Value % 4 == 0) BlockSize_ = Value;
}

void TWaveOut::PrepareOutput() {
  InputExhausted = false;
  if (FileName().empty()) throw EAudioException(kFileNameIsNotAssigned);
  // Append mode with no file to append to creates one instead.
  bool append = FileMode_ == foAppend && FileExists(FileName());
  Stream = std::make_unique<TFileStream>(FileName(), append ? fmOpenReadWrite | fmShareExclusive : fmCreate);
  bool inputStarted = false;
  try {
    // The input must be started first, because the checks and the header below depend on its
    // format.
    Input()->StartReading();
    inputStarted = true;
    // An existing but empty file has no header to continue, so it gets a new one like a created
    // file.
    Appending_ = append && Stream->Size() > 0;
    if (Appending_) TakeAppendType();  // the existing file decides the coding
    if (WavType_ == wtDVIADPCM) CheckIMAInput();
    if (Appending_) PositionForAppend();
    else if (WavType_ == wtPCM) WritePCMHeader();
    else WriteIMAHeader();
    if (WavType_ == wtDVIADPCM) PrepareIMA();
  } catch (...) {
    // Leave nothing behind: the input is released and a file we created
    // (still without content) is removed.
    if (inputStarted) {
      // An error while releasing the input is swallowed, so that the one that stopped the
      // preparation is what the caller sees.
      try {
        Input()->FinishReading();
      } catch (...) {
      }
    }
    Stream.reset();
    // In append mode the file was there before and is kept.
    if (!append) ::unlink(FileName().c_str());
    throw;
  }
}

void TWaveOut::WritePCMHeader() {
  TAudioInput& in = *Input();
  int32_t channels = in.Channels(), rate = in.SampleRate(), bits = in.BitsPerSample();
  uint32_t size = static_cast<uint32_t>(static_cast<int32_t>(in.Size));
  // For 16-bit stereo this is 32 >> 3 = 4 bytes per frame; at 44100 Hz the byte rate below becomes
  // 176400.
  uint32_t align = static_cast<uint32_t>((bits * channels) >> 3);
  uint8_t h[wav::kPcmHeaderSize];
  std::memcpy(h, wav::kRiff, 4);
  // The RIFF size leaves out its own first 8 bytes, hence 36 for the rest of the 44-byte header.
  // Both sizes are provisional until CompleteHeader.
  wav::Put32(h + 4, size + 36);
  std::memcpy(h + 8, wav::kWave, 4);
  std::memcpy(h + 12, wav::kFmt, 4);
  wav::Put32(h + 16, 16);
  wav::Put16(h + 20, wav::kTagPCM);
  wav::Put16(h + 22, static_cast<uint32_t>(channels));
  wav::Put32(h + 24, static_cast<uint32_t>(rate));
  wav::Put32(h + 28, static_cast<uint32_t>(rate) * align);
  wav::Put16(h + 32, align);
  wav::Put16(h + 34, static_cast<uint32_t>(bits));
  std::memcpy(h + 36, wav::kData, 4);
  wav::Put32(h + 40, size);
  Stream->WriteBuffer(h, sizeof h);
}

bool TWaveOut::WriteChunk(bool Abort) {
  // BeginChunk may settle the call by itself; only when it returns no value is a chunk written
  // here. False means there is nothing more to write.
  if (auto r = BeginChunk(Abort)) return *r;
  if (InputExhausted) return false;
  if (WavType_ == wtDVIADPCM) return WriteIMABlock();
  // A read or write error ends the run through the failure path, which
  // still finishes the file with what was written and reports the error.
  int32_t n = ReadInput(Buffer_.data(), kBufferSize);
  if (n > 0) Stream->WriteBuffer(Buffer_.data(), n);
  return n > 0;
}

void TWaveOut::CompleteHeader() {
  // The sizes always tell the truth, whatever the input announced: a
  // stopped or short run never leaves a header claiming missing data.
  int64_t length = Stream->Size();
  uint8_t field[4];
  if (Appending_) {
    CompleteAppendHeader(length);
  } else if (WavType_ == wtDVIADPCM) {
    CompleteIMAHeader(length);
  } else if (WavType_ == wtPCM && length >= wav::kPcmHeaderSize) {
    // A PCM file of 1044 bytes gets a data size of 1000 here and a RIFF size of 1036 below.
    wav::Put32(field, static_cast<uint32_t>(length - wav::kPcmHeaderSize));
    Stream->SetPosition(wav::kPcmDataSizeOffset);
    Stream->WriteBuffer(field, 4);
  }
  wav::Put32(field, static_cast<uint32_t>(length - 8));
  Stream->SetPosition(wav::kRiffSizeOffset);
  Stream->WriteBuffer(field, 4);
}

// An error while completing the header is held back until the stream is closed and the input
// finished, then raised again. Without a stream, as after a failed preparation, only the input is
// finished.
void TWaveOut::FinishOutput() {
  std::exception_ptr failure;
  if (Stream) {
    try {
      CompleteHeader();
    } catch (...) {
      failure = std::current_exception();
    }
    Stream.reset();
  }
  if (TAudioInput* in = Input()) in->FinishReading();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qm
