#pragma once
// The pipeline's WAV file reader (TWaveIn) and writer (TWaveOut).
//
// TWaveIn finds the fmt, fact and data chunks, works out the coding and
// delivers PCM: stored PCM as it is, ADPCM decoded to 16-bit, MPEG Layer-3
// data converted through the codec manager. Unrecognised files raise
// nothing: the detected type is wtUnsupported and ReadData returns 0.
//
// TWaveOut writes PCM (44-byte header) or IMA ADPCM, new or appended. When
// it finishes a file it always writes the true RIFF and data sizes.

#include <array>
#include <cstdint>
#include <string>

#include "pipeline/audio_classes.h"
#include "wav/wav_format.h"

namespace qm {

namespace wave_messages {
inline constexpr const char* kStreamIsNotOpened = "The Stream is not opened";
inline constexpr const char* kFileNameIsNotAssigned = "File name is not assigned.";
}  // namespace wave_messages

class TWaveIn : public TAudioFileIn {
 public:
  static constexpr int32_t kBufferSize = 16384;

  explicit TWaveIn(TComponent* owner = nullptr) : TAudioFileIn(owner) {}

  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void OpenFile() override;
  void CloseFile() override;
  bool SeekSample(int32_t Sample) override;

  // The coding found by the last header scan.
  TWavType WavType() const { return WavType_; }

  uint16_t DataOffset = 0;  // file offset of the data chunk's body
  uint16_t IMABlockAlign = 0;
  uint16_t IMASamplesPerBlock = 0;
  int32_t IMATotalSamples = 0;
  uint16_t MSBlockAlign = 0;
  uint16_t MSSamplesPerBlock = 0;
  int32_t MSTotalSamples = 0;
  uint16_t CoefficientCount = 0;
  std::array<int16_t, 64> Coefficients{};  // up to 32 pairs

 private:
  void ReadWaveHeader();
  void TakeFmtFields(const uint8_t* body, uint32_t size);
  bool RefillPCM();
  // Converts MPEG Layer-3 data into a PCM image that stands in for the file.
  void OpenCompressed();

  TWavType WavType_ = wtUnsupported;
  std::array<uint8_t, kBufferSize> Buffer_{};
  // The file, set aside while Stream is the converted image of its MPEG
  // Layer-3 data; empty otherwise.
  std::unique_ptr<TStream> SavedStream;
};

class TWaveOut : public TAudioFileOut {
 public:
  static constexpr int32_t kBufferSize = 16384;

  explicit TWaveOut(TComponent* owner = nullptr) : TAudioFileOut(owner) {}
  ~TWaveOut() override { BeforeDestruction(); }

  bool WriteChunk(bool Abort) override;
  void FinishOutput() override;
  void PrepareOutput() override;
  void SetFileMode(TFileOutputMode Value) override { FileMode_ = Value; }

  TWavType WavType() const { return WavType_; }
  // Ignored while Busy; only wtPCM and wtDVIADPCM are stored.
  void SetWavType(TWavType Value);
  uint16_t BlockSize() const { return BlockSize_; }
  // Ignored while Busy; 0 and values that are not a multiple of 4 are ignored.
  void SetBlockSize(uint16_t Value);

 private:
  void WritePCMHeader();
  void CompleteHeader();

  TWavType WavType_ = wtPCM;
  uint16_t BlockSize_ = 512;
  bool InputExhausted = false;
  std::array<uint8_t, kBufferSize> Buffer_{};
};

}  // namespace qm
