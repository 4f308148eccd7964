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
#include <vector>

#include "pipeline/audio_classes.h"
#include "wav/ima_adpcm.h"
#include "wav/ms_adpcm.h"
#include "wav/wav_format.h"

namespace qm {

namespace wave_messages {
inline constexpr const char* kStreamIsNotOpened = "The Stream is not opened";
inline constexpr const char* kFileNameIsNotAssigned = "File name is not assigned.";
inline constexpr const char* kCannotAppendToFile = "Cannot append data to this .wav file.";
inline constexpr const char* kCannotAppendDifferentFormat = "Cannot append data in different audio format.";
inline constexpr const char* kCannotEncode8Bit = "Cannot encode 8 bit sound into ADPCM.";
inline constexpr const char* kCannotEncodeChannels = "Cannot encode more than two channels into ADPCM.";
inline constexpr const char* kBlockSizeTooSmall = "ADPCM block size is too small for the channels.";
}  // namespace wave_messages

class TWaveIn : public TAudioFileIn {
 public:
  static constexpr int32_t kBufferSize = 16384;

  explicit TWaveIn(TComponent* owner = nullptr) : TAudioFileIn(owner) {}

  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override;
  void OpenFile() override;
  void CloseFile() override;
  bool SeekSample(int64_t Sample) override;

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
  // ADPCM (wave_in_adpcm.cpp). OpenADPCM checks that the header describes
  // blocks we can decode into the block buffer (else the file becomes
  // wtUnsupported) and sets the 16-bit format, Size and TotalSamples from
  // the fact count.
  void OpenADPCM();
  bool ADPCMFormatFits() const;
  int32_t ADPCMBlockAlign() const;
  int32_t ADPCMSamplesPerBlock() const;
  // Loads the decoder state; false when the header points outside the tables.
  bool LoadADPCMHeader(const uint8_t* block);
  // The next block's bytes, a short last block completed with zeros; null
  // at the end of the file.
  const uint8_t* NextADPCMBlock();
  // The next block with its header loaded into the decoder state; null at
  // the end of the file or for a block that cannot be decoded.
  const uint8_t* ReadIMABlock();
  const uint8_t* ReadMSBlock();
  bool RefillADPCM();
  bool SeekADPCM(int64_t Sample);
  // Converts MPEG Layer-3 data into a PCM image that stands in for the file.
  void OpenCompressed();

  TWavType WavType_ = wtUnsupported;
  std::array<uint8_t, kBufferSize> Buffer_{};
  // The file, set aside while Stream is the converted image of its MPEG
  // Layer-3 data; empty otherwise.
  std::unique_ptr<TStream> SavedStream;
  // ADPCM decoder state per channel, and the area whole blocks are read
  // into ahead of decoding: bytes [AheadNext_, AheadEnd_) are still to come.
  TIMAChannel IMAState[2];
  TMSChannel MSState[2];
  std::vector<uint8_t> BlockArea_;
  size_t AheadNext_ = 0;
  size_t AheadEnd_ = 0;
  // Frames of the next decoded block that lie before the sought frame.
  int32_t SkipFrames_ = 0;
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

  // What ReadAppendHeader found in the existing file of an append run; it
  // stays after the run. Offsets are file offsets.
  TWavType AppendType = wtUnsupported;
  uint16_t AppendChannels = 0;
  int32_t AppendSampleRate = 0;
  uint16_t AppendBitsPerSample = 0;
  int32_t FactCountOffset = 0;  // the fact chunk's sample count
  int32_t DataSizeOffset = 0;   // the data chunk's size field
  int32_t DataStart = 0;        // the data chunk's first byte

 private:
  void WritePCMHeader();
  void CompleteHeader();

  // Appending (wave_out_append.cpp): scans the existing file and takes its
  // coding, checks that the new audio has its format and positions the
  // stream where the audio goes; at the end, patches the file's sizes.
  void ReadAppendHeader();
  void TakeAppendType();
  void PositionForAppend();
  void CompleteAppendHeader(int64_t length);

  // IMA ADPCM (wave_out_adpcm.cpp).
  void CheckIMAInput();
  void PrepareIMA();
  void WriteIMAHeader();
  bool WriteIMABlock();
  void CompleteIMAHeader(int64_t length);
  int32_t IMASamplesPerBlock() const;

  TWavType WavType_ = wtPCM;
  uint16_t BlockSize_ = 512;
  bool InputExhausted = false;
  std::array<uint8_t, kBufferSize> Buffer_{};
  // True while a run adds to an existing file's content.
  bool Appending_ = false;
  // Where the new audio starts when appending, and the data chunk's
  // declared size in the existing file.
  int64_t AppendAt_ = 0;
  uint32_t AppendDataSize_ = 0;
  // IMA ADPCM encoder: per-channel state (step indexes carry from block to
  // block and from run to run), the input's channels, one block's PCM and
  // one block, the frames the input delivered in this run and the frames
  // that the existing blocks of an appended file hold.
  TIMAChannel IMAState_[2];
  int32_t IMAChannels_ = 0;
  std::vector<uint8_t> SampleArea_;
  std::vector<uint8_t> BlockArea_;
  int64_t FramesDelivered_ = 0;
  int64_t FramesBefore_ = 0;
};

}  // namespace qm
