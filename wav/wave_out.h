// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pipeline's WAV file writer (TWaveOut).
//
// TWaveOut writes PCM (44-byte header) or IMA ADPCM, new or appended. When
// it finishes a file it always writes the true RIFF and data sizes; a file
// whose sizes would not fit the header's 32-bit fields is refused before
// they wrap.

#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/audio_classes.h"
#include "probe/wav_format.h"
#include "wav/ima_adpcm.h"

namespace qm {

namespace wave_messages {
inline constexpr const char* kCannotAppendToFile = "Cannot append data to this .wav file.";
inline constexpr const char* kCannotAppendDifferentFormat = "Cannot append data in different audio format.";
inline constexpr const char* kCannotEncode8Bit = "Cannot encode 8 bit sound into ADPCM.";
inline constexpr const char* kCannotEncodeChannels = "Cannot encode more than two channels into ADPCM.";
inline constexpr const char* kBlockSizeTooSmall = "ADPCM block size is too small for the channels.";
// The RIFF header counts bytes in 32 bits: a .wav file ends at 4 GiB.
inline constexpr const char* kFileTooLarge = "The .wav file would grow past 4 GiB, the most its header can describe.";
}  // namespace wave_messages

class TWaveOut : public TAudioFileOut {
 public:
  static constexpr int32_t kBufferSize = 16384;

  // The longest file the header's 32-bit RIFF size can describe.
  static constexpr int64_t kMaxFileSize = 0xFFFFFFFFll + 8;

  explicit TWaveOut(TComponent* owner = nullptr) : TAudioFileOut(owner) {}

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

 protected:
  // A new IMA file needs input it can encode; a PCM input announced larger
  // than a .wav file can be is refused here too.
  void CheckInput(TAudioInput& in) override;
  // Appending: the existing file decides the coding and where audio goes.
  void BeginFile() override;
  bool EncodeChunk() override;
  // The true sizes into the header.
  void EndFile() override;

 private:
  void WritePCMHeader();
  // Raises kFileTooLarge unless `bytes` more still fit the header's fields.
  void CheckRoomFor(int64_t bytes);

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
