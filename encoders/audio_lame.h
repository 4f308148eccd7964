// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TMP3Out: the pipeline's MP3 file writer. It pulls 16-bit PCM from its
// input, encodes it with the LAME library (a constant bitrate unless a
// variable or average one is set) and writes the frames, then the ID3 tag
// the library appends, to FileName.
//
// Its steps in the file writer's run (TAudioFileOut): BeginFile sets up the
// encoder; EncodeChunk encodes one 16384-byte read per call; EndFile hands
// over the tag fields, flushes and fills in the information frame at the
// start of the stream. The end of the input, a stop and an encoder error all
// end the run with a complete file.
//
// The library is bound where the program starts (BindLameLibrary); each
// writer also holds a load for its life, taken by the constructor, so a
// writer cannot be created without it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "codecs/lame.h"
#include "pipeline/audio_classes.h"
#include "pipeline/audio_tags.h"

namespace qm {

// Constant bitrates, in kbit/s as their names say. Scoped, so that the Ogg
// Vorbis writer's bitrates can be used beside them; TMP3Out::br128 also
// names one.
enum class TMP3BitRate : int32_t {
  br8, br16, br24, br32, br40, br48,
  br56, br64, br80, br96, br112, br128,
  br144, br160, br192, br224, br256, br320,
};

// kbit/s of a bitrate value.
int32_t BitRateKbps(TMP3BitRate Value);
// The bitrate value of `kbps`; false when no value has it.
bool BitRateOfKbps(int32_t kbps, TMP3BitRate& Value);

// How the channels are coded. mmTwoChannels hands every input over as two
// channels (a mono input as two equal ones) and lets the library choose the
// stereo coding; the others ask for that coding, mmMono also mixing a
// stereo input down.
enum class TMP3Mode : int32_t { mmTwoChannels, mmStereo, mmJointStereo, mmMono };

// How the bitrate is chosen. Unset fields leave the constant bitrate.
struct TMP3Rate {
  TMP3BitRate BitRate = TMP3BitRate::br128;  // the constant bitrate
  // Variable bitrate at this quality, 0 (best) to 9.999, with the library's
  // default method; wins over AverageKbps.
  std::optional<double> VbrQuality;
  // Average bitrate in kbit/s, 8 to 320.
  std::optional<int32_t> AverageKbps;
  // The library's algorithm quality, 0 (best, slowest) to 9; unset: its own
  // default for the mode.
  std::optional<int32_t> AlgorithmQuality;
};

// The bitrate in kbit/s that the library will use for `bitRate` at
// `sampleRate` (it takes the nearest one that the MPEG version of that rate
// has), with the output kept at that rate. Raises ELibraryNotLoaded.
int32_t Mp3BitRateUsed(int32_t sampleRate, TMP3BitRate bitRate, TMP3Mode mode);

// Binds the LAME library for the life of the program; later calls do
// nothing. Raises ELibraryNotLoaded when it is missing or incomplete. The
// program calls it where it starts.
void BindLameLibrary();

namespace mp3_messages {
// Input the writer would misread: it encodes 16-bit mono or stereo PCM at
// a positive sample rate.
inline constexpr const char* kInputUnsupported = "The MP3 writer needs 16-bit mono or stereo PCM";
// The library's refusals while the encoder is set up.
inline constexpr const char* kEncoderNotCreated = "The MP3 encoder could not be created";
inline constexpr const char* kSettingsRejected = "The MP3 encoder rejected its settings";
}  // namespace mp3_messages

class TMP3Out : public TAudioFileOut {
 public:
  using enum TMP3BitRate;

  // Raises ELibraryNotLoaded ("lame_enc.dll library could not be loaded.
  // (...)") when the library is missing or incomplete.
  explicit TMP3Out(TComponent* owner = nullptr);
  // Gives back the writer's load of the library.
  ~TMP3Out() override;

  TMP3BitRate BitRate() const { return Rate_.BitRate; }
  void SetBitRate(TMP3BitRate Value) { Rate_.BitRate = Value; }
  // Variable or average bitrate and algorithm quality (see TMP3Rate); the
  // constant bitrate above is replaced by VbrQuality or AverageKbps when
  // set. Read when a run is prepared.
  std::optional<double> VbrQuality() const { return Rate_.VbrQuality; }
  void SetVbrQuality(std::optional<double> Value) { Rate_.VbrQuality = Value; }
  std::optional<int32_t> AverageKbps() const { return Rate_.AverageKbps; }
  void SetAverageKbps(std::optional<int32_t> Value) { Rate_.AverageKbps = Value; }
  std::optional<int32_t> AlgorithmQuality() const { return Rate_.AlgorithmQuality; }
  void SetAlgorithmQuality(std::optional<int32_t> Value) { Rate_.AlgorithmQuality = Value; }
  TMP3Mode Mode() const { return Mode_; }
  void SetMode(TMP3Mode Value) { Mode_ = Value; }
  // True: the stream keeps the input's sample rate whatever the bitrate.
  // False (the default): the library may choose a lower one.
  bool KeepSampleRate() const { return KeepSampleRate_; }
  void SetKeepSampleRate(bool Value) { KeepSampleRate_ = Value; }
  // The tags, whole: fields named as Vorbis comments, values in UTF-8, and
  // pictures. They go into an ID3v2 tag at the start of the stream (none
  // when empty): each field in the frame the tag model names for it (text
  // that Latin-1 cannot hold in UTF-16), TRACKTOTAL and DISCTOTAL after
  // their numbers, every COMMENT a comment frame, fields without a frame of
  // their own user text frames, every picture an attached picture frame
  // with its type and description. Setting them also sets the ID3v1
  // properties below from the fields that Latin-1 can hold; set those
  // afterwards to write something else at the end.
  const TAudioTags& Tags() const { return Tags_; }
  void SetTags(const TAudioTags& Value);
  // ID3 fields, written at the end of the file when any is set.
  const std::string& Id3TagTitle() const { return Id3TagTitle_; }
  void SetId3TagTitle(const std::string& v) { Id3TagTitle_ = v; }
  const std::string& Id3TagArtist() const { return Id3TagArtist_; }
  void SetId3TagArtist(const std::string& v) { Id3TagArtist_ = v; }
  const std::string& Id3TagAlbum() const { return Id3TagAlbum_; }
  void SetId3TagAlbum(const std::string& v) { Id3TagAlbum_ = v; }
  const std::string& Id3TagYear() const { return Id3TagYear_; }
  void SetId3TagYear(const std::string& v) { Id3TagYear_ = v; }
  const std::string& Id3TagTrack() const { return Id3TagTrack_; }
  void SetId3TagTrack(const std::string& v) { Id3TagTrack_ = v; }
  const std::string& Id3TagComment() const { return Id3TagComment_; }
  void SetId3TagComment(const std::string& v) { Id3TagComment_ = v; }
  // The genre byte (0..147, 255 none) as the ID3v1 genre list numbers it.
  uint8_t Id3TagGenre() const { return Id3TagGenre_; }
  void SetId3TagGenre(uint8_t v) { Id3TagGenre_ = v; }

  static constexpr int32_t kPcmBufferBytes = 16384;
  // 1.25 x 8192 + 7200: room for what the largest read can produce.
  static constexpr int32_t kOutBufferBytes = 17440;

 protected:
  // Refuses input the writer would misread, before the file is touched.
  void CheckInput(TAudioInput& in) override;
  void BeginFile() override;
  // Encodes one read of the input; false ends the run.
  bool EncodeChunk() override;
  // Tag, flush, information frame.
  void EndFile() override;
  // Closes the encoder and frees the output buffer.
  void ReleaseWriter() override;

 private:
  // Fills in the information frame that the encoder reserved at the start.
  void WriteInfoFrame();
  // Writes the ID3v2 tag of Tags_ at the start of the stream.
  void WriteId3v2Tag();

  TMP3Rate Rate_;
  TMP3Mode Mode_ = TMP3Mode::mmTwoChannels;
  bool KeepSampleRate_ = false;
  TAudioTags Tags_;
  std::string Id3TagTitle_, Id3TagArtist_, Id3TagAlbum_, Id3TagYear_, Id3TagTrack_, Id3TagComment_;
  uint8_t Id3TagGenre_ = 255;

  // Run state, from PrepareOutput to FinishOutput.
  std::array<int16_t, kPcmBufferBytes / 2> PcmBuffer_{};
  lame_t Handle_ = nullptr;
  std::unique_ptr<uint8_t[]> OutBuffer_;
  int32_t OutBufferSize_ = 0;
  int32_t Channels_ = 0;  // the input's, read once per run
};

}  // namespace qm
