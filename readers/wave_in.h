// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pipeline's WAV file reader (TWaveIn): WAV family and AIFF.
//
// TWaveIn finds the fmt, fact and data chunks, works out the coding and
// delivers integer PCM: stored PCM as it is; float, G.711, ADPCM and MPEG
// Layer-3 decoded as they are read. Unrecognised files raise nothing: the
// detected type is wtUnsupported and ReadData returns 0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pipeline/audio_classes.h"
#include "platform/acm/mpeg_layer3_stream.h"
#include "wav/ima_adpcm.h"
#include "wav/ms_adpcm.h"
#include "probe/wav_format.h"
#include "probe/wave_header_scan.h"

namespace qm {

class TWaveIn : public TAudioFileIn {
 public:
  static constexpr int32_t kBufferSize = 16384;

  explicit TWaveIn(TComponent* owner = nullptr) : TAudioFileIn(owner) {}

  // The coding found by the last header scan; wtUnsupported only for a
  // coding the reader does not know or a file it cannot parse.
  TWavType WavType() const { return WavType_; }
  bool FormatRecognised() const override { return WavType_ != wtUnsupported; }
  // False when the coding is known but this shape of it cannot be
  // converted: channels outside 1..8, a sample width the coding does not
  // have (integer PCM 8/16/24/32, float 32/64, G.711 8), a rate outside
  // 1000..768000 Hz, ADPCM blocks the decoder cannot take. Such a file
  // delivers nothing, except integer PCM, which is delivered as stored.
  bool FormatSupported() const override { return FormatSupported_; }
  // The speaker layout an extensible header names (its channel mask); 0
  // when the file names none.
  uint32_t ChannelMask() const override { return ChannelMask_; }
  // The container the header walk found.
  wav::TContainer Container() const { return Container_; }
  const std::vector<uint8_t>& StoredInfoList() const override { return InfoList_; }
  // What the probe of `fileName` found, so that opening it looks at its
  // head no more. A reader given none (or another file name) probes itself.
  void SetProbe(const std::string& fileName, const sources::TSourceProbe& probe) {
    ProbedName_ = fileName;
    Probe_ = probe;
  }

  // The PCM delivered is integer and little-endian: 8-bit unsigned or
  // 16/24/32-bit signed, as BitsPerSample() says. Integer PCM comes as
  // stored (an extensible file at its container's width), float as 32-bit
  // integers (scaled by 2^31, clipped), A-law and mu-law as 16-bit, ADPCM
  // and MPEG Layer-3 as 16-bit.

  int64_t DataOffset = 0;  // file offset of the data chunk's body
  uint16_t IMABlockAlign = 0;
  uint16_t IMASamplesPerBlock = 0;
  int32_t IMATotalSamples = 0;
  uint16_t MSBlockAlign = 0;
  uint16_t MSSamplesPerBlock = 0;
  int32_t MSTotalSamples = 0;
  uint16_t CoefficientCount = 0;
  std::array<int16_t, 64> Coefficients{};  // up to 32 pairs

 protected:
  void OpenSource() override;
  void CloseSource() override;
  bool SeekSource(int64_t Sample) override;
  std::span<const uint8_t> ReadBlock() override;
  void StartRun() override;

 private:
  void ReadWaveHeader();
  // Takes the fmt body; false for a coding the reader does not know.
  bool TakeFmtFields(const uint8_t* body, uint32_t size);
  // The shape checks shared by every coding (channels, rate).
  bool ShapeSupported() const;
  // The data's length in the file: the declared size, or up to the end of
  // the file when it is 0, 0xFFFFFFFF, runs past the end or falls short of
  // it by a multiple of 4 GiB (a size that wrapped); -1 when it runs to the
  // end of a pipe, whose length is unknown.
  int64_t DataBytesInFile();
  // Stored samples into the order and signedness the decoders take:
  // big-endian samples swapped, signed bytes made unsigned.
  void ToStoredOrder(uint8_t* p, int64_t bytes) const;
  // The block buffer's first `bytes`: what a refill delivers.
  std::span<const uint8_t> Filled(int64_t bytes) const {
    return {Buffer_.data(), static_cast<size_t>(std::max<int64_t>(bytes, 0))};
  }
  // Integer PCM, float and G.711 (wave_in_samples.cpp).
  void OpenSamples();
  std::span<const uint8_t> RefillPCM();
  std::span<const uint8_t> RefillSamples();
  // Bytes of one stored frame of the sample codings.
  int64_t StoredFrameBytes() const;
  // ADPCM (wave_in_adpcm.cpp). OpenADPCM checks that the header describes
  // blocks we can decode into the block buffer (else the shape is not
  // supported) and sets the 16-bit format, Size and TotalSamples from
  // the fact count and the blocks present.
  void OpenADPCM();
  bool ADPCMFormatFits() const;
  int32_t ADPCMBlockAlign() const;
  int32_t ADPCMSamplesPerBlock() const;
  int32_t ADPCMFramesPerBlock() const;
  // Loads the decoder state; false when the header points outside the tables.
  bool LoadADPCMHeader(const uint8_t* block);
  // The next block's bytes, a short last block completed with zeros; null
  // at the end of the file.
  const uint8_t* NextADPCMBlock();
  std::span<const uint8_t> RefillADPCM();
  bool SeekADPCM(int64_t Sample);
  // MPEG Layer-3 (wave_in_acm.cpp): OpenCompressed checks that the data
  // decodes and sets the 16-bit format, Size and TotalSamples; each refill
  // decodes the frames it needs, silence standing in for missing ones.
  void OpenCompressed();
  void CloseCompressed();
  std::span<const uint8_t> RefillMp3();

  // How stored samples become delivered ones.
  enum class TSampleCoding : uint8_t { Stored, Float32, Float64, ALaw, MuLaw };

  std::string ProbedName_;
  sources::TSourceProbe Probe_;
  std::vector<uint8_t> InfoList_;  // the walk's LIST/INFO body
  TWavType WavType_ = wtUnsupported;
  bool FormatSupported_ = false;
  uint32_t ChannelMask_ = 0;
  TSampleCoding Coding_ = TSampleCoding::Stored;
  int32_t StoredBytes_ = 0;  // bytes of one stored sample (decoded codings)
  uint32_t DeclaredDataSize_ = 0;  // the data chunk's size field
  int64_t DeclaredDataLength_ = -1;  // a 64-bit data size; -1 none
  wav::TContainer Container_ = wav::TContainer::Riff;
  bool BigEndian_ = false;    // stored samples are big-endian
  bool SignedBytes_ = false;  // stored 8-bit samples are signed
  bool Piped_ = false;        // the source cannot seek and its length is unknown
  bool SizeWrapped_ = false;  // the data's size field had wrapped
  std::array<uint8_t, kBufferSize> Buffer_{};
  // Stored samples of the decoded codings before they are decoded.
  std::vector<uint8_t> StoredArea_;
  // The MPEG Layer-3 decoder over the data chunk, and what is left of the
  // frame it decoded last: silence for lost frames first, then its PCM.
  std::unique_ptr<acm::TMpegLayer3Source> Mp3Source_;
  std::unique_ptr<acm::TMpegLayer3Stream> Mp3_;
  int64_t Mp3SilenceLeft_ = 0;
  const uint8_t* Mp3Pcm_ = nullptr;
  size_t Mp3PcmLeft_ = 0;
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

}  // namespace qm
