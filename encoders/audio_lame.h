#pragma once
// TMP3Out: the pipeline's MP3 file writer. It pulls 16-bit PCM from its
// input, encodes it at a constant bitrate with the LAME library and writes
// the frames, then the ID3 tag the library appends, to FileName.
//
// Run on the output's lifecycle (pipeline/audio_classes.h): PrepareOutput
// on Run's caller creates the file and sets up the encoder; WriteChunk on
// the worker encodes one 16384-byte read per call; FinishOutput on the
// worker hands over the tag fields, flushes, fills in the information frame
// at the start of the stream and closes the file. The end of the input, a
// stop and an encoder error all end the run with a complete file.
//
// The library is loaded (counted) by the constructor and released by the
// destructor; a writer cannot be created without it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "encoders/lame.h"
#include "pipeline/audio_classes.h"

namespace qm {

// Constant bitrates, in kbit/s as their names say.
enum TMP3BitRate : int32_t {
  br8, br16, br24, br32, br40, br48,
  br56, br64, br80, br96, br112, br128,
  br144, br160, br192, br224, br256, br320,
};

// kbit/s of a bitrate value.
int32_t BitRateKbps(TMP3BitRate Value);

namespace mp3_messages {
inline constexpr const char* kLibraryNotLoaded = lame::kLibraryNotLoaded;
inline constexpr const char* kFileNameNotAssigned = "File name is not assigned.";
// Input the writer would misread: it encodes 16-bit mono or stereo PCM at
// a positive sample rate.
inline constexpr const char* kInputUnsupported = "The MP3 writer needs 16-bit mono or stereo PCM";
// The library's refusals while the encoder is set up.
inline constexpr const char* kEncoderNotCreated = "The MP3 encoder could not be created";
inline constexpr const char* kSettingsRejected = "The MP3 encoder rejected its settings";
}  // namespace mp3_messages

class TMP3Out : public TAudioFileOut {
 public:
  // Raises EAudioException "lame_enc.dll library could not be loaded." when
  // the library is missing or incomplete.
  explicit TMP3Out(TComponent* owner = nullptr);
  ~TMP3Out() override;

  // Worker thread: encodes one read of the input; false ends the run.
  bool WriteChunk(bool Abort) override;
  // Worker thread: tag, flush, information frame, close; finishes the input.
  void FinishOutput() override;
  // Run's caller: refuses unusable settings before the file is touched,
  // then creates the file, starts the input and sets up the encoder. A
  // failure after the file was created removes it again.
  void PrepareOutput() override;

  TMP3BitRate BitRate() const { return BitRate_; }
  void SetBitRate(TMP3BitRate Value) { BitRate_ = Value; }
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

  static constexpr int32_t kPcmBufferBytes = 16384;
  // 1.25 x 8192 + 7200: room for what the largest read can produce.
  static constexpr int32_t kOutBufferBytes = 17440;

 private:
  // Closes the file and the encoder, frees the output buffer and finishes
  // the input, each only if the run holds it.
  void ReleaseRun();
  // Fills in the information frame that the encoder reserved at the start.
  void WriteInfoFrame();

  TMP3BitRate BitRate_ = br128;
  std::string Id3TagTitle_, Id3TagArtist_, Id3TagAlbum_, Id3TagYear_, Id3TagTrack_, Id3TagComment_;

  // Run state, from PrepareOutput to FinishOutput.
  std::array<int16_t, kPcmBufferBytes / 2> PcmBuffer_{};
  lame_t Handle_ = nullptr;
  std::unique_ptr<uint8_t[]> OutBuffer_;
  int32_t OutBufferSize_ = 0;
  int32_t Channels_ = 0;       // the input's, read once per run
  bool InputStarted_ = false;  // FinishReading is owed to the input
};

}  // namespace qm
