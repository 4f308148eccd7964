#include "encoders/audio_lame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "tags/text_encoding.h"

namespace qm {

using namespace mp3_messages;

namespace {

constexpr std::array<int32_t, 18> kKbps = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// Room for the largest MPEG audio frame the information frame can take.
constexpr size_t kInfoFrameBytes = 4096;

// The ID3v2 frames of the tag fields that have one; every other field
// goes into a user text frame (TXXX) under its own name.
constexpr std::array<std::pair<const char*, const char*>, 7> kId3Frames = {{
    {"TITLE", "TIT2"},
    {"ARTIST", "TPE1"},
    {"ALBUM", "TALB"},
    {"ALBUMARTIST", "TPE2"},
    {"GENRE", "TCON"},
    {"COMPOSER", "TCOM"},
    {"ISRC", "TSRC"},
}};

const char* Id3FrameOf(const std::string& name) {
  for (const auto& [field, frame] : kId3Frames)
    if (name == field) return frame;
  return nullptr;
}

const unsigned short* Utf16Units(const std::u16string& text) {
  return reinterpret_cast<const unsigned short*>(text.c_str());
}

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
  // The library writes the ID3v2 tag into the stream as it is set up.
  if (!Tags_.Empty()) SetId3v2Fields();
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
  int r = api.lame_encode_flush(Handle_, OutBuffer_.get(), OutBufferSize_);
  if (r > 0) Stream->WriteBuffer(OutBuffer_.get(), r);
  WriteInfoFrame();
}

void TMP3Out::SetId3v2Fields() {
  const lame::TEntryPoints& api = lame::Api();
  api.id3tag_init(Handle_);
  api.id3tag_add_v2(Handle_);
  // Latin-1 where it holds the text, which every reader takes; UTF-16
  // otherwise.
  auto text = [&](const char* frame, const std::string& value) {
    if (auto latin1 = Utf8ToLatin1(value)) api.id3tag_set_textinfo_latin1(Handle_, frame, latin1->c_str());
    else api.id3tag_set_textinfo_utf16(Handle_, frame, Utf16Units(Utf8ToUtf16WithMark(value)));
  };
  for (const TAudioTag& field : Tags_.Fields()) {
    if (field.Name == "TRACKTOTAL") continue;
    if (field.Name == "TRACKNUMBER") {
      const std::string total = Tags_.Get("TRACKTOTAL");
      text("TRCK", total.empty() ? field.Value : field.Value + "/" + total);
    } else if (field.Name == "DATE") {
      // The year frame holds four digits; a fuller date also goes whole
      // into a text frame of its own.
      const bool year = field.Value.size() >= 4 && std::all_of(field.Value.begin(), field.Value.begin() + 4, ::isdigit);
      if (year) text("TYER", field.Value.substr(0, 4));
      if (!year || field.Value.size() > 4) text("TXXX", "DATE=" + field.Value);
    } else if (field.Name == "COMMENT") {
      if (auto latin1 = Utf8ToLatin1(field.Value))
        api.id3tag_set_comment_latin1(Handle_, "XXX", "", latin1->c_str());
      else
        api.id3tag_set_comment_utf16(Handle_, "XXX", Utf16Units(Utf8ToUtf16WithMark("")),
                                     Utf16Units(Utf8ToUtf16WithMark(field.Value)));
    } else if (const char* frame = Id3FrameOf(field.Name)) {
      text(frame, field.Value);
    } else {
      text("TXXX", field.Name + "=" + field.Value);
    }
  }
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
