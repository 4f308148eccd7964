// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoders/audio_vorbis.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "codecs/codec.h"
#include "codecs/ogg.h"
#include "codecs/vorbis_enc.h"
#include "codecs/vorbis_file.h"
#include "tags/pictures.h"

namespace qm {

using namespace vorbis_messages;

namespace {

// Takes one load of each codec library, each after the ones it depends on;
// when one is missing, the loads already taken are given back.
void AcquireLibraries() {
  ogg::Library().Acquire();
  try {
    codec::Library().Acquire();
    try {
      vorbisfile::Library().Acquire();
      try {
        vorbisenc::Library().Acquire();
      } catch (...) {
        vorbisfile::Library().Release();
        throw;
      }
    } catch (...) {
      codec::Library().Release();
      throw;
    }
  } catch (...) {
    ogg::Library().Release();
    throw;
  }
}

void ReleaseLibraries() {
  vorbisenc::Library().Release();
  vorbisfile::Library().Release();
  codec::Library().Release();
  ogg::Library().Release();
}

constexpr std::array<int32_t, 16> kBitsPerSecond = {
    -1,  // brAutoSelect: no bitrate set
    45000, 48000, 56000, 64000, 80000, 96000, 112000, 128000,
    144000, 160000, 192000, 224000, 256000, 320000, 499000};

const ogg::TEntryPoints& Ogg() { return ogg::Api(); }
const codec::TEntryPoints& Vorbis() { return codec::Api(); }

std::string SetupFailureReason(int code) {
  switch (code) {
    case OV_EIMPL: return "unsupported mode (OV_EIMPL)";
    case OV_EINVAL: return "invalid setup request (OV_EINVAL)";
    case OV_EFAULT: return "internal encoder fault (OV_EFAULT)";
    default: return "error " + std::to_string(code);
  }
}

// Frames handed to the encoder at a time.
constexpr int32_t kEncoderSlice = 1024;

}  // namespace

void BindVorbisLibraries() {
  // The program's own loads, kept until it exits.
  static std::once_flag bound;
  std::call_once(bound, AcquireLibraries);
}

int32_t VorbisBitRateValue(TVorbisBitRate rate) {
  const auto index = static_cast<size_t>(rate);
  return index < kBitsPerSecond.size() ? kBitsPerSecond[index] : -1;
}

TVorbisOut::TVorbisOut(TComponent* owner) : TAudioFileOut(owner) { AcquireLibraries(); }

TVorbisOut::~TVorbisOut() { ReleaseLibraries(); }

void TVorbisOut::SetDesiredNominalBitrate(TVorbisBitRate v) {
  Nominal_ = v;
  if (v < Minimum_) Minimum_ = v;
  if (Maximum_ < v) Maximum_ = v;
  if (v == brAutoSelect) Maximum_ = brAutoSelect;
}

void TVorbisOut::SetDesiredMaximumBitrate(TVorbisBitRate v) {
  if (Nominal_ == brAutoSelect) return;
  if (v == brAutoSelect || v >= Nominal_) Maximum_ = v;
}

void TVorbisOut::SetMinimumBitrate(TVorbisBitRate v) {
  if (v <= Nominal_) Minimum_ = v;
}

void TVorbisOut::CheckInputFormat(int32_t bitsPerSample, int32_t channels) {
  if (!TPcmToFloat::Accepts(bitsPerSample, channels))
    throw EAudioException(pcm_to_float_messages::kShapeNotEncodable);
}

// ---- The run's steps ------------------------------------------------------

void TVorbisOut::CheckInput(TAudioInput& in) { CheckInputFormat(in.BitsPerSample(), in.Channels()); }

void TVorbisOut::BeginFile() {
  Channels_ = Input()->Channels();
  Unpack_.SetUp(Input()->BitsPerSample(), Channels_, ChannelMask_);
  FrameBytes_ = Unpack_.FrameBytes();
  Pending_ = 0;
  EndOfStream_ = false;
  // Appending adds a new stream after whatever the file holds.
  Stream->Seek(0, TSeekOrigin::soEnd);
  SetUpEncoder();
  WriteHeaderPages();
}

void TVorbisOut::SetUpEncoder() {
  const auto& enc = vorbisenc::Api();
  const int32_t rate = Input()->SampleRate();
  Vorbis().vorbis_info_init(&Info_);
  InfoReady_ = true;

  int result;
  char settings[128];
  std::string ruled;
  if (Rules_.Set()) {
    result = SetUpByRules(rate, ruled);
    std::snprintf(settings, sizeof settings, "%s", ruled.c_str());
  } else if (Nominal_ == brAutoSelect) {
    result = enc.vorbis_encode_init_vbr(&Info_, Channels_, rate, Compression_);
    std::snprintf(settings, sizeof settings, "%d channels, %d Hz, quality %g", Channels_, rate,
                  static_cast<double>(Compression_));
  } else {
    const int32_t nominal = VorbisBitRateValue(Nominal_);
    int32_t maximum = VorbisBitRateValue(Maximum_);
    if (maximum < nominal) maximum = nominal;
    int32_t minimum = VorbisBitRateValue(Minimum_);
    if (minimum < 0) minimum = nominal;
    result = enc.vorbis_encode_init(&Info_, Channels_, rate, maximum, nominal, minimum);
    std::snprintf(settings, sizeof settings, "%d channels, %d Hz, bitrates %d/%d/%d bit/s (min/nominal/max)",
                  Channels_, rate, minimum, nominal, maximum);
  }
  // Encoding must not go on with an encoder that is not set up.
  if (result != 0)
    throw EAudioException(std::string(kEncoderSetupRefused) + SetupFailureReason(result) + ", " + settings);

  AddComments();

  if (int r = Vorbis().vorbis_analysis_init(&Dsp_, &Info_); r != 0)
    throw EAudioException(std::string(kEncoderSetupRefused) + SetupFailureReason(r) + ", " + settings);
  DspReady_ = true;
  Vorbis().vorbis_block_init(&Dsp_, &Block_);
  BlockReady_ = true;
  if (Ogg().ogg_stream_init(&StreamState_, Serial_) != 0)
    throw EAudioException(std::string(kEncoderSetupRefused) + "the Ogg stream could not be set up");
  StreamReady_ = true;
}

int TVorbisOut::SetUpByRules(int32_t rate, std::string& settings) {
  const auto& enc = vorbisenc::Api();
  auto bits = [](std::optional<int32_t> kbps) { return kbps ? long{*kbps} * 1000 : -1L; };
  auto text = [](std::optional<int32_t> kbps) { return kbps ? std::to_string(*kbps) : std::string("-"); };
  char quality[32];
  std::snprintf(quality, sizeof quality, "quality %g", static_cast<double>(Compression_));
  settings = std::to_string(Channels_) + " channels, " + std::to_string(rate) + " Hz, " +
             (Rules_.AverageKbps ? "average " + text(Rules_.AverageKbps) + " kbit/s" : std::string(quality)) +
             (Rules_.Managed ? " managed" : "") + ", limits " + text(Rules_.MinKbps) + "/" + text(Rules_.MaxKbps) +
             " kbit/s (min/max)";
  int result;
  if (Rules_.AverageKbps) {
    const long average = bits(Rules_.AverageKbps);
    // Managed: the limits not given hold the average itself.
    const long maximum = Rules_.MaxKbps || !Rules_.Managed ? bits(Rules_.MaxKbps) : average;
    const long minimum = Rules_.MinKbps || !Rules_.Managed ? bits(Rules_.MinKbps) : average;
    result = enc.vorbis_encode_setup_managed(&Info_, Channels_, rate, maximum, average, minimum);
    // A target alone: the library picks the setting that gives that bitrate
    // on average and the manager, which would hold every stretch to it,
    // stays off.
    if (result == 0 && !Rules_.Managed && !Rules_.MinKbps && !Rules_.MaxKbps)
      result = enc.vorbis_encode_ctl(&Info_, OV_ECTL_RATEMANAGE2_SET, nullptr);
  } else if (QualityFitsUnder(Rules_.MaxKbps, rate)) {
    result = enc.vorbis_encode_setup_vbr(&Info_, Channels_, rate, Compression_);
    if (result == 0) {
      ovectl_ratemanage2_arg manager{};
      result = enc.vorbis_encode_ctl(&Info_, OV_ECTL_RATEMANAGE2_GET, &manager);
      manager.management_active = 1;
      manager.bitrate_limit_min_kbps = Rules_.MinKbps.value_or(-1);
      manager.bitrate_limit_max_kbps = Rules_.MaxKbps.value_or(-1);
      manager.bitrate_average_kbps = -1;  // no target: the quality rules within the limits
      // The reservoir the limits are measured over: two seconds at them.
      const long bound = Rules_.MinKbps && Rules_.MaxKbps ? (*Rules_.MinKbps + *Rules_.MaxKbps) / 2
                                                          : Rules_.MaxKbps.value_or(Rules_.MinKbps.value_or(0));
      if (manager.bitrate_limit_reservoir_bits <= 0) manager.bitrate_limit_reservoir_bits = bound * 2000;
      // Quality-driven setups leave the manager's tuning at zero, which it
      // refuses; these are the values a managed setup starts from.
      if (manager.bitrate_limit_reservoir_bias <= 0) manager.bitrate_limit_reservoir_bias = 0.1;
      if (manager.bitrate_average_damping <= 0) manager.bitrate_average_damping = 1.5;
      if (result == 0) result = enc.vorbis_encode_ctl(&Info_, OV_ECTL_RATEMANAGE2_SET, &manager);
    }
  } else {
    // The manager only moves a quality's packets within a narrow span: a
    // ceiling well under the quality's bitrate would not be held. The
    // library then picks the setting from the limits themselves.
    result = enc.vorbis_encode_setup_managed(&Info_, Channels_, rate, bits(Rules_.MaxKbps), -1, bits(Rules_.MinKbps));
  }
  if (result == 0) result = enc.vorbis_encode_setup_init(&Info_);
  return result;
}

bool TVorbisOut::QualityFitsUnder(std::optional<int32_t> ceilingKbps, int32_t rate) const {
  if (!ceilingKbps) return true;
  vorbis_info info;
  Vorbis().vorbis_info_init(&info);
  const auto& enc = vorbisenc::Api();
  bool fits = true;
  if (enc.vorbis_encode_setup_vbr(&info, Channels_, rate, Compression_) == 0 &&
      enc.vorbis_encode_setup_init(&info) == 0)
    fits = info.bitrate_nominal <= long{*ceilingKbps} * 1000;
  Vorbis().vorbis_info_clear(&info);
  return fits;
}

bool VorbisTakesAverage(int32_t channels, int32_t sampleRate, int32_t kbps) {
  vorbis_info info;
  Vorbis().vorbis_info_init(&info);
  const bool ok =
      vorbisenc::Api().vorbis_encode_setup_managed(&info, channels, sampleRate, -1, long{kbps} * 1000, -1) == 0;
  Vorbis().vorbis_info_clear(&info);
  return ok;
}

TKbpsRange VorbisAverageBitrateRange(int32_t channels, int32_t sampleRate) {
  auto takes = [&](int32_t kbps) { return VorbisTakesAverage(channels, sampleRate, kbps); };
  // The library's tables give each shape one span of bitrates, per channel
  // at most a few hundred kbit/s: a coarse walk finds it, then each edge is
  // narrowed down to the exact value.
  constexpr int32_t kStep = 8, kLimitPerChannel = 1024;
  TKbpsRange range;
  for (int32_t kbps = kStep; kbps <= kLimitPerChannel * std::max(channels, 1); kbps += kStep) {
    if (!takes(kbps)) {
      if (range.Min <= range.Max) break;
      continue;
    }
    if (range.Min > range.Max) {
      int32_t low = kbps;
      while (low > 1 && takes(low - 1)) --low;
      range.Min = low;
    }
    range.Max = kbps;
  }
  if (range.Min <= range.Max)
    while (takes(range.Max + 1)) ++range.Max;
  return range;
}

void TVorbisOut::AddComments() {
  Vorbis().vorbis_comment_init(&Comment_);
  CommentReady_ = true;
  for (const std::string& line : Comments_) {
    const auto eq = line.find('=');
    // Each line carries its own value; a plain line is kept whole, as a
    // COMMENT field, rather than turned into an empty "=" comment.
    const std::string tag = eq == std::string::npos ? kPlainCommentTag : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    Vorbis().vorbis_comment_add_tag(&Comment_, tag.c_str(), value.c_str());
  }
  for (const TAudioTag& field : Tags_.Fields())
    Vorbis().vorbis_comment_add_tag(&Comment_, field.Name.c_str(), field.Value.c_str());
  for (const TAudioPicture& picture : Tags_.Pictures())
    Vorbis().vorbis_comment_add_tag(&Comment_, "METADATA_BLOCK_PICTURE", Base64(PictureBlock(picture)).c_str());
}

void TVorbisOut::WriteHeaderPages() {
  if (int r = Vorbis().vorbis_analysis_headerout(&Dsp_, &Comment_, &Identification_, &CommentHeader_, &Codebooks_);
      r != 0)
    throw EAudioException(std::string(kEncoderSetupRefused) + SetupFailureReason(r));
  Ogg().ogg_stream_packetin(&StreamState_, &Identification_);
  Ogg().ogg_stream_packetin(&StreamState_, &CommentHeader_);
  Ogg().ogg_stream_packetin(&StreamState_, &Codebooks_);
  // Flushing here puts the headers on pages of their own, before any audio.
  while (Ogg().ogg_stream_flush(&StreamState_, &Page_) != 0) WritePage();
}

bool TVorbisOut::EncodeChunk() {
  if (EndOfStream_) return false;
  const int32_t n = ReadInput(Buffer_.data() + Pending_, kBufferSize - Pending_);
  if (n <= 0) {
    EndStream();  // the next call returns false
    return true;
  }
  SubmitSamples(n);
  return true;
}

void TVorbisOut::SubmitSamples(int32_t bytes) {
  const int32_t total = Pending_ + bytes;
  const int32_t frames = total / FrameBytes_;
  const uint8_t* s = Buffer_.data();
  // The encoder takes the chunk in slices: after each block it moves all
  // the samples it still holds, so handing it a whole 64 KiB chunk at once
  // would cost a large copy per block.
  for (int32_t done = 0; done < frames;) {
    const int32_t count = std::min(kEncoderSlice, frames - done);
    Unpack_.Convert(s, count, Vorbis().vorbis_analysis_buffer(&Dsp_, count));
    s += count * FrameBytes_;
    Vorbis().vorbis_analysis_wrote(&Dsp_, count);
    Drain();
    done += count;
  }
  // A read need not end on a frame boundary: the bytes of a partial frame
  // wait for the rest of their frame, so channels never slip and a short
  // read never ends the stream.
  Pending_ = total - frames * FrameBytes_;
  if (Pending_ > 0) std::memmove(Buffer_.data(), Buffer_.data() + frames * FrameBytes_, Pending_);
}

void TVorbisOut::Drain() {
  const auto& v = Vorbis();
  const auto& o = Ogg();
  while (v.vorbis_analysis_blockout(&Dsp_, &Block_) == 1) {
    v.vorbis_analysis(&Block_, nullptr);
    v.vorbis_bitrate_addblock(&Block_);
    while (v.vorbis_bitrate_flushpacket(&Dsp_, &Packet_) == 1) {
      o.ogg_stream_packetin(&StreamState_, &Packet_);
      while (!EndOfStream_ && o.ogg_stream_pageout(&StreamState_, &Page_) != 0) {
        WritePage();
        if (o.ogg_page_eos(&Page_) != 0) EndOfStream_ = true;
      }
    }
  }
}

void TVorbisOut::EndStream() {
  Vorbis().vorbis_analysis_wrote(&Dsp_, 0);
  Drain();
}

void TVorbisOut::WritePage() {
  // A failed write raises, so the run ends through the failure path.
  Stream->WriteBuffer(Page_.header, Page_.header_len);
  Stream->WriteBuffer(Page_.body, Page_.body_len);
}

void TVorbisOut::EndFile() {
  // A stop (or a failed read) leaves the stream open: end it, so that the
  // file is complete with what was encoded so far.
  if (StreamReady_ && !EndOfStream_) EndStream();
  Comments_.clear();
  Tags_ = TAudioTags{};
}

void TVorbisOut::ReleaseWriter() {
  const auto& v = Vorbis();
  if (StreamReady_) Ogg().ogg_stream_clear(&StreamState_);
  if (BlockReady_) v.vorbis_block_clear(&Block_);
  if (DspReady_) v.vorbis_dsp_clear(&Dsp_);
  if (CommentReady_) v.vorbis_comment_clear(&Comment_);
  if (InfoReady_) v.vorbis_info_clear(&Info_);
  StreamReady_ = BlockReady_ = DspReady_ = CommentReady_ = InfoReady_ = false;
}

}  // namespace qm
