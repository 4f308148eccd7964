#include "encoders/audio_lame.h"

#include <cstring>
#include <mutex>

namespace qm {

using namespace mp3_messages;

namespace {

constexpr std::array<int32_t, 18> kKbps = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};

// Room for the largest MPEG audio frame the information frame can take.
constexpr size_t kInfoFrameBytes = 4096;

}  // namespace

int32_t BitRateKbps(TMP3BitRate Value) { return kKbps.at(static_cast<size_t>(Value)); }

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
  api.lame_set_in_samplerate(Handle_, in.SampleRate());
  // Always two channels: a mono input is handed over as both.
  api.lame_set_num_channels(Handle_, 2);
  api.lame_set_brate(Handle_, BitRateKbps(BitRate_));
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

// The encoder reserves the stream's first frame for an information frame
// (length, encoder delay and padding). Left blank, players report a wrong
// length and play the delay and padding as silence; it is filled in once
// the whole stream is known.
void TMP3Out::WriteInfoFrame() {
  if (!Stream->CanSeek()) return;  // a pipe keeps the frame as the encoder wrote it
  uint8_t frame[kInfoFrameBytes];
  size_t n = lame::Api().lame_get_lametag_frame(Handle_, frame, sizeof frame);
  if (n == 0 || n > sizeof frame || static_cast<int64_t>(n) > Stream->Size()) return;
  // Only over a frame that is there: the stream starts with it.
  uint8_t head[2] = {0, 0};
  Stream->SetPosition(0);
  if (Stream->Read(head, 2) != 2 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) return;
  Stream->SetPosition(0);
  Stream->WriteBuffer(frame, static_cast<int64_t>(n));
}

void TMP3Out::ReleaseWriter() {
  if (Handle_) lame::Api().lame_close(Handle_);
  Handle_ = nullptr;
  OutBuffer_.reset();
  OutBufferSize_ = 0;
}

}  // namespace qm
