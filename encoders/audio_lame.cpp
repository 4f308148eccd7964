// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoders/audio_lame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "tags/id3v2_tag.h"
#include "text/text_encoding.h"

namespace qm {

using namespace mp3_messages;

namespace {

constexpr std::array<int32_t, 18> kKbps = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// Room for the largest MPEG audio frame the information frame can take.
constexpr size_t kInfoFrameBytes = 4096;

// Sets up `handle` for a stream at `sampleRate` as the writer does.
void ApplyStreamSettings(const lame::TEntryPoints& api, lame_t handle, int32_t inputChannels, int32_t sampleRate,
                         const TMP3Rate& rate, TMP3Mode mode, bool keepSampleRate) {
  api.lame_set_in_samplerate(handle, sampleRate);
  if (keepSampleRate) api.lame_set_out_samplerate(handle, sampleRate);
  switch (mode) {
    case TMP3Mode::mmTwoChannels:
      // Always two channels: a mono input is handed over as both.
      api.lame_set_num_channels(handle, 2);
      break;
    case TMP3Mode::mmStereo:
      api.lame_set_num_channels(handle, 2);
      api.lame_set_mode(handle, STEREO);
      break;
    case TMP3Mode::mmJointStereo:
      api.lame_set_num_channels(handle, 2);
      api.lame_set_mode(handle, JOINT_STEREO);
      break;
    case TMP3Mode::mmMono:
      // The library mixes a stereo input down itself.
      api.lame_set_num_channels(handle, inputChannels);
      api.lame_set_mode(handle, MONO);
      break;
  }
  if (rate.VbrQuality) {
    api.lame_set_VBR(handle, vbr_default);
    api.lame_set_VBR_quality(handle, static_cast<float>(*rate.VbrQuality));
  } else if (rate.AverageKbps) {
    api.lame_set_VBR(handle, vbr_abr);
    api.lame_set_VBR_mean_bitrate_kbps(handle, *rate.AverageKbps);
  } else {
    api.lame_set_brate(handle, BitRateKbps(rate.BitRate));
  }
  if (rate.AlgorithmQuality) api.lame_set_quality(handle, *rate.AlgorithmQuality);
}

}  // namespace

int32_t BitRateKbps(TMP3BitRate Value) { return kKbps.at(static_cast<size_t>(Value)); }

bool BitRateOfKbps(int32_t kbps, TMP3BitRate& Value) {
  for (size_t i = 0; i < kKbps.size(); ++i)
    if (kKbps[i] == kbps) {
      Value = static_cast<TMP3BitRate>(i);
      return true;
    }
  return false;
}

int32_t Mp3BitRateUsed(int32_t sampleRate, TMP3BitRate bitRate, TMP3Mode mode) {
  lame::Library().Acquire();
  const lame::TEntryPoints& api = lame::Api();
  int32_t used = -1;
  if (lame_t handle = api.lame_init()) {
    TMP3Rate rate;
    rate.BitRate = bitRate;
    ApplyStreamSettings(api, handle, 2, sampleRate, rate, mode, true);
    if (api.lame_init_params(handle) >= 0) used = api.lame_get_brate(handle);
    api.lame_close(handle);
  }
  lame::Library().Release();
  return used;
}

void BindLameLibrary() {
  // The program's own load, kept until it exits.
  static std::once_flag bound;
  std::call_once(bound, [] { lame::Library().Acquire(); });
}

// Throwing here destroys the half-built writer (its worker with it), and no
// load is held that the destructor would have to give back.
TMP3Out::TMP3Out(TComponent* owner) : TAudioFileOut(owner) { lame::Library().Acquire(); }

TMP3Out::~TMP3Out() { lame::Library().Release(); }

void TMP3Out::CheckInput(TAudioInput& in) {
  if (in.BitsPerSample() != 16 || in.Channels() < 1 || in.Channels() > 2 || in.SampleRate() <= 0)
    throw EAudioException(kInputUnsupported);
}

void TMP3Out::BeginFile() {
  TAudioInput& in = *Input();
  Channels_ = in.Channels();
  const lame::TEntryPoints& api = lame::Api();
  Handle_ = api.lame_init();
  if (!Handle_) throw EAudioException(kEncoderNotCreated);
  const int64_t size = in.Size;
  const int32_t frameBytes = in.BitsPerSample() / 8 * Channels_;
  if (size > 0) api.lame_set_num_samples(Handle_, static_cast<unsigned long>(size / frameBytes));
  ApplyStreamSettings(api, Handle_, Channels_, in.SampleRate(), Rate_, Mode_, KeepSampleRate_);
  DecodedPeak_ = 0;
  if (MeasureDecodedPeak_) api.lame_set_decode_on_the_fly(Handle_, 1);
  // The ID3v2 tag leads the stream, ahead of the first frame.
  if (!Tags_.Empty()) WriteId3v2Tag();
  if (int r = api.lame_init_params(Handle_); r < 0)
    throw EAudioException(std::string(kSettingsRejected) + " (error " + std::to_string(r) + ")");
  OutBuffer_ = std::make_unique<uint8_t[]>(kOutBufferBytes);
  OutBufferSize_ = kOutBufferBytes;
}

bool TMP3Out::EncodeChunk() {
  uint8_t* pcm = reinterpret_cast<uint8_t*>(PcmBuffer_.data());
  const int32_t n = ReadInput(pcm, kPcmBufferBytes);
  if (n <= 0) return false;
  const lame::TEntryPoints& api = lame::Api();
  int r;
  if (Channels_ == 2)
    r = api.lame_encode_buffer_interleaved(Handle_, PcmBuffer_.data(), n / 4, OutBuffer_.get(), OutBufferSize_);
  else
    r = api.lame_encode_buffer(Handle_, PcmBuffer_.data(), PcmBuffer_.data(), n / 2, OutBuffer_.get(), OutBufferSize_);
  // An encoder error ends the run like the end of the input: the file is
  // finished with what was encoded so far.
  if (r < 0) return false;
  // A failed write is a failure of the run, reported to the user.
  Stream->WriteBuffer(OutBuffer_.get(), r);
  return true;
}

void TMP3Out::EndFile() {
  const lame::TEntryPoints& api = lame::Api();
  // The fields are handed over after the audio: the flush then writes them
  // with the tag it appends to the stream.
  api.id3tag_init(Handle_);
  api.id3tag_set_title(Handle_, Id3TagTitle_.c_str());
  api.id3tag_set_artist(Handle_, Id3TagArtist_.c_str());
  api.id3tag_set_album(Handle_, Id3TagAlbum_.c_str());
  api.id3tag_set_year(Handle_, Id3TagYear_.c_str());
  api.id3tag_set_track(Handle_, Id3TagTrack_.c_str());
  api.id3tag_set_comment(Handle_, Id3TagComment_.c_str());
  if (Id3TagGenre_ < kId3v1Genres.size()) api.id3tag_set_genre(Handle_, std::to_string(Id3TagGenre_).c_str());
  int r = api.lame_encode_flush(Handle_, OutBuffer_.get(), OutBufferSize_);
  if (r > 0) Stream->WriteBuffer(OutBuffer_.get(), r);
  // The library's decoder gives its samples unclipped, in 16-bit units.
  // Decoders differ in their last bit: one more keeps the figure at or
  // above what any of them finds.
  if (MeasureDecodedPeak_) DecodedPeak_ = (api.lame_get_PeakSample(Handle_) + 1) / 32768.0;
  WriteInfoFrame();
}

void TMP3Out::SetTags(const TAudioTags& Value) {
  Tags_ = Value;
  Id3TagTitle_.clear(), Id3TagArtist_.clear(), Id3TagAlbum_.clear();
  Id3TagYear_.clear(), Id3TagTrack_.clear(), Id3TagComment_.clear();
  Id3TagGenre_ = Id3v1GenreByte({});
  // The fields the mapping table gives an ID3v1 field, where Latin-1 holds them.
  for (const TTagMapping& m : kTagMappings) {
    const std::string value = Value.Get(m.Name);
    const std::string latin1 = Utf8ToLatin1(value).value_or(std::string());
    switch (m.Id3v1) {
      case TId3v1Field::Title: Id3TagTitle_ = latin1; break;
      case TId3v1Field::Artist: Id3TagArtist_ = latin1; break;
      case TId3v1Field::Album: Id3TagAlbum_ = latin1; break;
      case TId3v1Field::Year: Id3TagYear_ = latin1.substr(0, 4); break;
      case TId3v1Field::Track: Id3TagTrack_ = latin1; break;
      case TId3v1Field::Comment: Id3TagComment_ = latin1; break;
      case TId3v1Field::Genre: Id3TagGenre_ = Id3v1GenreByte(value); break;
      case TId3v1Field::None: break;
    }
  }
}

void TMP3Out::WriteId3v2Tag() {
  const std::string tag = RenderId3v2Tag(Tags_);
  Stream->WriteBuffer(reinterpret_cast<const uint8_t*>(tag.data()), static_cast<int64_t>(tag.size()));
}

// The encoder reserves the stream's first frame for an information frame
// (length, encoder delay and padding). Left blank, players report a wrong
// length and play the delay and padding as silence; it is filled in once
// the whole stream is known.
void TMP3Out::WriteInfoFrame() {
  if (!Stream->CanSeek()) return;  // a pipe keeps the frame as the encoder wrote it
  uint8_t frame[kInfoFrameBytes];
  size_t n = lame::Api().lame_get_lametag_frame(Handle_, frame, sizeof frame);
  if (n == 0 || n > sizeof frame) return;
  // The frame follows the ID3v2 tag when there is one: its header gives its
  // length (four 7-bit bytes, then 10 more when a footer follows).
  uint8_t head[10] = {};
  int64_t start = 0;
  Stream->SetPosition(0);
  if (Stream->Read(head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0)
    start = 10 + (int64_t{head[6] & 0x7F} << 21 | int64_t{head[7] & 0x7F} << 14 | int64_t{head[8] & 0x7F} << 7 |
                  int64_t{head[9] & 0x7F}) + ((head[5] & 0x10) ? 10 : 0);
  if (start + static_cast<int64_t>(n) > Stream->Size()) return;
  // Only over a frame that is there.
  Stream->SetPosition(start);
  if (Stream->Read(head, 2) != 2 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return;
  Stream->SetPosition(start);
  Stream->WriteBuffer(frame, static_cast<int64_t>(n));
}

void TMP3Out::ReleaseWriter() {
  if (Handle_) lame::Api().lame_close(Handle_);
  Handle_ = nullptr;
  OutBuffer_.reset();
  OutBufferSize_ = 0;
}

}  // namespace qm
