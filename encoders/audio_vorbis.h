// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TVorbisOut: the pipeline's Ogg Vorbis file writer.
//
// It pulls integer PCM (8, 16, 24 or 32 bits, 1 to 8 channels) from its
// input, hands it to the encoder as floats at the samples' full resolution
// with the channels in the Vorbis order, encodes it with libvorbis and
// frames the packets into one logical Ogg stream with libogg. Its steps in
// the file writer's run (TAudioFileOut):
//   BeginFile    sets up the encoder and writes the three header packets on
//                pages of their own (after the existing bytes when appending)
//   EncodeChunk  one buffer of input through the encoder and out as pages;
//                the read that returns 0 ends the stream with its
//                end-of-stream page
//   EndFile      ends the stream if a stop came first
// The codec libraries are bound when the program starts
// (BindVorbisLibraries); a writer cannot be created while one is missing.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "encoders/pcm_to_float.h"
#include "encoders/vorbis_peak.h"
#include "pipeline/audio_classes.h"
#include "pipeline/audio_tags.h"

namespace qm {

// Bitrates of managed encoding, in ascending order; brAutoSelect sets none
// and selects quality-driven encoding. Scoped, so that the MP3 writer's
// bitrates can be used beside them; TVorbisOut::br128 also names one.
enum class TVorbisBitRate : uint8_t {
  brAutoSelect, br45, br48, br56, br64, br80, br96, br112, br128,
  br144, br160, br192, br224, br256, br320, br499
};

// Bits per second of a bitrate; -1 for brAutoSelect.
int32_t VorbisBitRateValue(TVorbisBitRate rate);

// Bitrates as the usual Ogg Vorbis encoder takes them, in kbit/s. When any
// is set they replace the listed bitrates of TVorbisOut:
//   AverageKbps alone          a target the encoder aims at over the whole
//                              stream, with no limit on any stretch of it
//   AverageKbps and Managed    a hard bitrate: the limits not given equal it
//   AverageKbps and a limit    the target, and the limit held by the
//                              bitrate manager
//   a limit alone (or both)    quality-driven encoding held within them;
//                              under a ceiling the quality cannot keep to,
//                              the setting the limits call for
struct TVorbisBitrateRules {
  std::optional<int32_t> AverageKbps;
  std::optional<int32_t> MinKbps;
  std::optional<int32_t> MaxKbps;
  bool Managed = false;
  // A quality was asked for (-q): with limits alone it rules within them;
  // without it the limits alone give the setting, as with oggenc.
  bool QualityChosen = false;
  bool Set() const { return AverageKbps || MinKbps || MaxKbps; }
};

// Average bitrates in kbit/s that the library takes for this many channels
// at this rate, asked of the library itself; Min > Max when it takes none.
// Needs the libraries bound.
struct TKbpsRange {
  int32_t Min = 1, Max = 0;
  bool Contains(int32_t kbps) const { return kbps >= Min && kbps <= Max; }
};
TKbpsRange VorbisAverageBitrateRange(int32_t channels, int32_t sampleRate);
// Whether the library sets up an average of `kbps` for this shape: one
// setup, where the range above takes many.
bool VorbisTakesAverage(int32_t channels, int32_t sampleRate, int32_t kbps);

// Binds the four codec libraries (ogg, vorbis, vorbisfile, vorbisenc, in
// that order) for the life of the program; later calls do nothing. Raises
// ELibraryNotLoaded for the first one that is missing or incomplete. The
// program calls it where it starts.
void BindVorbisLibraries();

namespace vorbis_messages {
// Followed by the library's reason and the refused settings.
inline constexpr const char* kEncoderSetupRefused = "The Vorbis encoder refused its setup: ";
// A comment line without "=" is written under this tag, whole.
inline constexpr const char* kPlainCommentTag = "COMMENT";
}  // namespace vorbis_messages

class TVorbisOut : public TAudioFileOut {
 public:
  // True: the writer decodes its own packets as it makes them, so that the
  // peak of the file as players decode it is known at the end
  // (DecodedPeak). Off by default: it costs a decoder's work.
  void SetMeasureDecodedPeak(bool Value) { MeasureDecodedPeak_ = Value; }
  // The highest sample of the last run's file decoded, 1.0 at full scale
  // (above it where the coding overshoots); 0 when not measured.
  double DecodedPeak() const { return DecodedPeak_; }
  using enum TVorbisBitRate;

  // Binds the codec libraries if the program has not; raises
  // ELibraryNotLoaded naming the first one missing, and no writer is then
  // created.
  explicit TVorbisOut(TComponent* owner = nullptr);
  // Gives back the writer's hold on the libraries.
  ~TVorbisOut() override;

  // Base quality of quality-driven encoding (about -0.1 to 1.0), handed to
  // the library as it is; used only while DesiredNominalBitrate is
  // brAutoSelect.
  float Compression() const { return Compression_; }
  void SetCompression(float v) { Compression_ = v; }

  // User comments, one per line: "TAG=value", or a plain text written as a
  // COMMENT field. The getter gives the writer's own list; the setter copies
  // the lines. A finished run empties the list.
  std::vector<std::string>& Comments() { return Comments_; }
  void SetComments(const std::vector<std::string>& lines) { Comments_ = lines; }
  // Tags written after the comment lines, each field under its own name,
  // each picture as a METADATA_BLOCK_PICTURE field. A finished run empties
  // them too.
  const TAudioTags& Tags() const { return Tags_; }
  void SetTags(const TAudioTags& Value) { Tags_ = Value; }

  // Managed-bitrate settings; see the setters for how they keep
  // MinimumBitrate <= DesiredNominalBitrate <= DesiredMaximumBitrate.
  TVorbisBitRate DesiredNominalBitrate() const { return Nominal_; }
  TVorbisBitRate DesiredMaximumBitrate() const { return Maximum_; }
  TVorbisBitRate MinimumBitrate() const { return Minimum_; }
  // Stores v and drags the minimum down and the maximum up to it;
  // brAutoSelect resets all three.
  void SetDesiredNominalBitrate(TVorbisBitRate v);
  // Ignored while the nominal bitrate is brAutoSelect or when v is below it.
  void SetDesiredMaximumBitrate(TVorbisBitRate v);
  // Ignored when v is above the nominal bitrate (with brAutoSelect nominal,
  // only brAutoSelect is accepted).
  void SetMinimumBitrate(TVorbisBitRate v);

  // Bitrates by the rules of TVorbisBitrateRules; while none is set, the
  // three listed bitrates above (or the quality) rule. Read when a run is
  // prepared.
  const TVorbisBitrateRules& BitrateRules() const { return Rules_; }
  void SetBitrateRules(const TVorbisBitrateRules& Value) { Rules_ = Value; }

  // Serial number of the logical Ogg stream.
  int32_t Serial() const { return Serial_; }
  void SetSerial(int32_t v) { Serial_ = v; }

  // Stores the mode as given: foAppend adds a new Ogg stream after whatever
  // the file already holds (the file is created when missing).
  void SetFileMode(TFileOutputMode Value) override { FileMode_ = Value; }

  // The input's speaker layout as a WAV channel mask, which places its
  // channels in the Vorbis order; 0 (the default) takes the usual layout of
  // the channel count. Read when a run is prepared.
  uint32_t ChannelMask() const { return ChannelMask_; }
  void SetChannelMask(uint32_t Value) { ChannelMask_ = Value; }

  // Raises EAudioException unless the PCM is 8, 16, 24 or 32-bit with 1 to
  // 8 channels.
  static void CheckInputFormat(int32_t bitsPerSample, int32_t channels);

  // Size of the PCM buffer that one WriteChunk reads into, in bytes.
  static constexpr int32_t kBufferSize = 65536;

 protected:
  void CheckInput(TAudioInput& in) override;
  // Raises EAudioException when the encoder refuses its setup.
  void BeginFile() override;
  bool EncodeChunk() override;
  void EndFile() override;
  void ReleaseWriter() override;

 private:
  void SetUpEncoder();
  // The library's setup by Rules_; 0 or the library's error code.
  int SetUpByRules(int32_t rate, std::string& settings);
  // True when the quality's usual bitrate at this rate is within the
  // ceiling (or there is none).
  bool QualityFitsUnder(std::optional<int32_t> ceilingKbps, int32_t rate) const;
  void AddComments();
  void WriteHeaderPages();
  // Hands the whole frames in the buffer to the encoder and keeps a partial
  // frame's bytes for the next read.
  void SubmitSamples(int32_t bytes);
  // Moves every finished block through analysis and bitrate management and
  // writes the pages that become complete.
  void Drain();
  // Tells the encoder that the input has ended and writes what follows, up
  // to the end-of-stream page.
  void EndStream();
  void WritePage();

  float Compression_ = 0.2f;
  std::vector<std::string> Comments_;
  TAudioTags Tags_;
  TVorbisBitRate Nominal_ = brAutoSelect;
  TVorbisBitRate Maximum_ = brAutoSelect;
  TVorbisBitRate Minimum_ = brAutoSelect;
  TVorbisBitrateRules Rules_;
  int32_t Serial_ = 0;
  uint32_t ChannelMask_ = 0;

  // Run state, valid from PrepareOutput to FinishOutput. Held here so that
  // a chunk allocates nothing of its own.
  std::array<uint8_t, kBufferSize> Buffer_{};
  int32_t Pending_ = 0;      // bytes of a partial frame at the buffer's start
  int32_t FrameBytes_ = 0;   // bytes of one interleaved input frame
  int32_t Channels_ = 0;
  TPcmToFloat Unpack_;       // input frames to the encoder's channels
  ogg_stream_state StreamState_{};
  ogg_page Page_{};
  ogg_packet Packet_{};
  bool MeasureDecodedPeak_ = false;
  double DecodedPeak_ = 0;
  std::unique_ptr<TVorbisPeak> Peak_;  // this run's decoder, when measured
  vorbis_info Info_{};
  vorbis_comment Comment_{};
  vorbis_dsp_state Dsp_{};
  vorbis_block Block_{};
  ogg_packet Identification_{}, CommentHeader_{}, Codebooks_{};
  bool EndOfStream_ = false;   // a page with the end-of-stream mark is written

  // Which parts of the encoder state are set up, so that any failure
  // releases exactly those.
  bool InfoReady_ = false, CommentReady_ = false, DspReady_ = false;
  bool BlockReady_ = false, StreamReady_ = false;
};

}  // namespace qm
