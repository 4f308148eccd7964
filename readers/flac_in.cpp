// SPDX-License-Identifier: GPL-3.0-or-later
// TFlacIn: libFLAC owns the decoding and the checks (frame CRCs, the MD5);
// this file owns the stream it reads, how decoded frames become the
// pipeline's PCM, and what is done where frames are missing.

#include "readers/flac_in.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <string>

#include "codecs/flac.h"
#include "probe/source_stream.h"

namespace qm {

namespace {

constexpr int32_t kMinSampleRate = 1000;
constexpr int32_t kMaxSampleRate = 768000;
constexpr int32_t kMaxChannels = 8;
// A gap of unknown length in a stream of unknown length is taken as at
// most this many frames of silence: a damaged header must not invent hours.
constexpr int64_t kLongestUnknownGap = 1 << 20;

int32_t BytesOf(int32_t bits) { return (bits + 7) / 8; }

}  // namespace

// The C callbacks libFLAC calls, each handing on to the reader; nothing
// may be thrown through the library.
struct TFlacCallbacks {
  static TFlacIn& In(void* client) { return *static_cast<TFlacIn*>(client); }

  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* client) {
    try {
      const int64_t n = In(client).Stream->Read(buffer, static_cast<int64_t>(*bytes));
      *bytes = static_cast<size_t>(std::max<int64_t>(n, 0));
      return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    } catch (const std::exception&) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
  }
  static FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    TFlacIn& in = In(client);
    if (!in.SizeKnown_) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    in.Stream->SetPosition(static_cast<int64_t>(offset));
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    TFlacIn& in = In(client);
    if (!in.SizeKnown_) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    *offset = static_cast<FLAC__uint64>(in.Stream->Position());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    TFlacIn& in = In(client);
    if (!in.SizeKnown_) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = static_cast<FLAC__uint64>(in.Stream->Size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool Eof(const FLAC__StreamDecoder*, void* client) {
    TFlacIn& in = In(client);
    // A pipe's end is found by a read that returns nothing.
    return in.SizeKnown_ && in.Stream->Position() >= in.Stream->Size();
  }
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* client) {
    try {
      In(client).AppendFrame(frame, buffer);
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    } catch (const std::exception&) {
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
  }
  static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
    TFlacIn& in = In(client);
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
      const FLAC__StreamMetadata_StreamInfo& info = m->data.stream_info;
      in.Recognised_ = true;
      in.StoredBits_ = static_cast<int32_t>(info.bits_per_sample);
      in.CachedChannels = static_cast<int32_t>(info.channels);
      in.CachedSampleRate = static_cast<int32_t>(info.sample_rate);
      in.CachedBitsPerSample = BytesOf(in.StoredBits_) * 8;
      in.DeclaredFrames_ = static_cast<int64_t>(info.total_samples);
    } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      const FLAC__StreamMetadata_VorbisComment& vc = m->data.vorbis_comment;
      for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
        const std::string entry(reinterpret_cast<const char*>(vc.comments[i].entry), vc.comments[i].length);
        const size_t eq = entry.find('=');
        // The model normalises the name and leaves the source's encoder out.
        if (eq != std::string::npos) in.Tags_.AddFromSource(entry.substr(0, eq), entry.substr(eq + 1));
      }
    }
  }
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // Lost sync, a bad header or a failed frame checksum: the write that
    // follows (or the gap before it) tells how much audio it cost.
    In(client).SawDamage_ = true;
  }
};

TFlacIn::~TFlacIn() {
  CloseDecoder();
  if (HoldsLibrary_) flac::Library().Release();
}

uint32_t TFlacIn::ChannelMask() const {
  // The channel orders FLAC fixes for 1 to 8 channels, as WAV speaker bits:
  // L R C, quad with the back pair, 5.0, 5.1, 6.1 (back centre, sides),
  // 7.1 (backs and sides).
  static constexpr uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  return CachedChannels >= 1 && CachedChannels <= 8 ? kMasks[CachedChannels] : 0;
}

void TFlacIn::CloseDecoder() {
  if (Decoder_ != nullptr) {
    flac::Api().FLAC__stream_decoder_delete(Decoder_);  // finishes it first
    Decoder_ = nullptr;
  }
  Stream.reset();
}

void TFlacIn::OpenSource() { InitDecoder(); }

void TFlacIn::InitDecoder() {
  CloseDecoder();
  Recognised_ = Supported_ = false;
  Ended_ = SawDamage_ = ChecksumFailed_ = false;
  DeclaredFrames_ = NextFrame_ = 0;
  CachedBitsPerSample = CachedChannels = CachedSampleRate = 0;
  Tags_ = TAudioTags{};
  Pending_.clear();
  // The library is loaded by the first open, and kept while this reader lives.
  if (!HoldsLibrary_) {
    flac::Library().Acquire();
    HoldsLibrary_ = true;
  }
  const flac::TEntryPoints& api = flac::Api();
  Stream = sources::OpenSourceStream(FileName());
  SizeKnown_ = sources::IsSizeKnown(*Stream);
  const bool probed = !ProbedName_.empty() && ProbedName_ == FileName();
  const bool ogg = (probed ? Probe_ : sources::ProbeStream(*Stream)).Format == sources::TSourceFormat::OggFlac;
  Decoder_ = api.FLAC__stream_decoder_new();
  if (Decoder_ != nullptr) {
    api.FLAC__stream_decoder_set_md5_checking(Decoder_, true);
    api.FLAC__stream_decoder_set_metadata_respond(Decoder_, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    auto init = ogg ? api.FLAC__stream_decoder_init_ogg_stream : api.FLAC__stream_decoder_init_stream;
    const bool ready =
        init(Decoder_, TFlacCallbacks::Read, TFlacCallbacks::Seek, TFlacCallbacks::Tell, TFlacCallbacks::Length,
             TFlacCallbacks::Eof, TFlacCallbacks::Write, TFlacCallbacks::Metadata, TFlacCallbacks::Error,
             this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
        api.FLAC__stream_decoder_process_until_end_of_metadata(Decoder_);
    if (!ready) Recognised_ = false;
  }
  SawDamage_ = false;
  if (Recognised_) {
    Supported_ = CachedChannels >= 1 && CachedChannels <= kMaxChannels && CachedSampleRate >= kMinSampleRate &&
                 CachedSampleRate <= kMaxSampleRate && StoredBits_ >= 4 && StoredBits_ <= 32;
    const int64_t frameBytes = int64_t{CachedBitsPerSample / 8} * CachedChannels;
    TotalSamples = DeclaredFrames_;
    Size = DeclaredFrames_ > 0 ? DeclaredFrames_ * frameBytes : -1;
  } else {
    TotalSamples = 0;
    Size = 0;
  }
}

void TFlacIn::CloseSource() { CloseDecoder(); }

bool TFlacIn::SeekSource(int64_t Sample) {
  bool moved = false;
  // A decoder that went through to the end was finished (for its MD5):
  // a file starts it afresh.
  if (Ended_ && SizeKnown_) InitDecoder();
  if (Recognised_ && Supported_ && SizeKnown_ && Decoder_ != nullptr) {
    Pending_.clear();
    // The seek decodes the frame that holds the sample and writes from it on;
    // damage in that frame belongs to the run that starts here.
    NextFrame_ = std::max<int64_t>(Sample, 0);
    SawDamage_ = false;
    Report_ = TReadReport{};
    const flac::TEntryPoints& api = flac::Api();
    moved = api.FLAC__stream_decoder_seek_absolute(Decoder_, static_cast<FLAC__uint64>(NextFrame_));
    // A seek that lands on a damaged frame fails; one to an earlier frame
    // (the first one at worst) then decodes up to the sample, the frames
    // before it dropped and the damaged one counted as this run's.
    for (int64_t back : {int64_t{1} << 16, NextFrame_}) {
      if (moved || NextFrame_ == 0) break;
      api.FLAC__stream_decoder_flush(Decoder_);
      Pending_.clear();
      Report_ = TReadReport{};
      SawDamage_ = false;
      const int64_t target = std::max<int64_t>(NextFrame_ - back, 0);
      moved = api.FLAC__stream_decoder_seek_absolute(Decoder_, static_cast<FLAC__uint64>(target));
      while (moved && Pending_.empty() && api.FLAC__stream_decoder_get_state(Decoder_) <
                                              FLAC__STREAM_DECODER_END_OF_STREAM)
        moved = api.FLAC__stream_decoder_process_single(Decoder_);
      moved = moved && !Pending_.empty();
    }
    if (!moved) api.FLAC__stream_decoder_flush(Decoder_);
    Ended_ = false;
  }
  return moved;
}

void TFlacIn::StartRun() {
  // A file held open across runs starts again from its first frame.
  if (StartSample() == 0 && NextFrame_ != 0) SeekSample(0);
  // Only the frames from here on are delivered; a seek's frame is already
  // pending, and damage found in it is this run's.
  const TReadReport seek = Report_;
  Report_ = TReadReport{};
  if (!Pending_.empty()) {
    Report_.DamagedBlocks = seek.DamagedBlocks;
    Report_.FirstDamageSeconds = seek.FirstDamageSeconds;
    Report_.DamagedSeconds = seek.DamagedSeconds;
  }
  SetBlock(Pending_);
}

void TFlacIn::NoteDamageOf(int64_t frames) {
  // Before a run starts (a seek), what is pending is the run's beginning.
  const int64_t delivered = Busy ? Position.load() : 0;
  NoteDamage(1, delivered + static_cast<int64_t>(Pending_.size()), frames * FrameBytes());
}

void TFlacIn::AppendSilence(int64_t frames) {
  const size_t bytes = static_cast<size_t>(frames * FrameBytes());
  // 8-bit PCM is unsigned: its silence is 128.
  Pending_.insert(Pending_.end(), bytes, CachedBitsPerSample == 8 ? 0x80 : 0);
  NextFrame_ += frames;
}

void TFlacIn::AppendFrame(const FLAC__Frame* frame, const FLAC__int32* const buffer[]) {
  const FLAC__FrameHeader& h = frame->header;
  int64_t first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ? static_cast<int64_t>(h.number.sample_number)
                                                                         : NextFrame_;
  const bool wasDamaged = SawDamage_;
  SawDamage_ = false;
  bool counted = false;  // the damage just reported is this gap's
  if (first > NextFrame_) {
    // Frames lost to damage: silence of their length keeps the rest in time.
    // Within the announced length a gap ends there at most; past it (or
    // with no length announced) nothing bounds it but the longest gap.
    int64_t gap = first - NextFrame_;
    gap = std::min(gap, NextFrame_ < DeclaredFrames_ ? DeclaredFrames_ - NextFrame_ : kLongestUnknownGap);
    if (gap > 0) {
      NoteDamageOf(gap);
      AppendSilence(gap);
      counted = true;
    }
    first = NextFrame_;
  }
  const int64_t skip = std::clamp<int64_t>(NextFrame_ - first, 0, h.blocksize);  // frames already delivered
  const int64_t frames = static_cast<int64_t>(h.blocksize) - skip;
  if (frames <= 0) return;
  if (static_cast<int32_t>(h.channels) != CachedChannels) {
    // A frame of another shape cannot stand in the stream: silence of its length.
    NoteDamageOf(frames);
    AppendSilence(frames);
    return;
  }
  if (wasDamaged && !counted) NoteDamageOf(frames);  // a failed checksum: the library hands silence
  const int32_t bytes = CachedBitsPerSample / 8;
  const int shift = bytes * 8 - StoredBits_;
  const size_t at = Pending_.size();
  Pending_.resize(at + static_cast<size_t>(frames) * static_cast<size_t>(bytes) * CachedChannels);
  uint8_t* out = Pending_.data() + at;
  const int64_t end = static_cast<int64_t>(h.blocksize);
  const int32_t channels = CachedChannels;
  // One loop per width, so each is a plain interleave the compiler can unroll.
  switch (bytes) {
    case 1:
      for (int64_t i = skip; i < end; ++i)
        for (int32_t c = 0; c < channels; ++c) *out++ = static_cast<uint8_t>((static_cast<uint32_t>(buffer[c][i]) << shift) + 0x80);
      break;
    case 2:
      for (int64_t i = skip; i < end; ++i)
        for (int32_t c = 0; c < channels; ++c, out += 2) {
          const uint16_t v = static_cast<uint16_t>(static_cast<uint32_t>(buffer[c][i]) << shift);
          std::memcpy(out, &v, 2);
        }
      break;
    case 3:
      for (int64_t i = skip; i < end; ++i)
        for (int32_t c = 0; c < channels; ++c, out += 3) {
          const uint32_t v = static_cast<uint32_t>(buffer[c][i]) << shift;
          out[0] = static_cast<uint8_t>(v);
          out[1] = static_cast<uint8_t>(v >> 8);
          out[2] = static_cast<uint8_t>(v >> 16);
        }
      break;
    default:
      for (int64_t i = skip; i < end; ++i)
        for (int32_t c = 0; c < channels; ++c, out += 4) {
          const uint32_t v = static_cast<uint32_t>(buffer[c][i]) << shift;
          std::memcpy(out, &v, 4);
        }
      break;
  }
  NextFrame_ += frames;
}

bool TFlacIn::DecodeMore() {
  Pending_.clear();
  const flac::TEntryPoints& api = flac::Api();
  while (Pending_.empty() && !Ended_) {
    const bool ok = api.FLAC__stream_decoder_process_single(Decoder_);
    const FLAC__StreamDecoderState state = api.FLAC__stream_decoder_get_state(Decoder_);
    if (!ok || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) {
      Ended_ = true;
      // Frames missing at the end cannot be told from a file cut short:
      // the run ends early and says so, as for a WAV file.
      // The MD5 is checked once the whole stream went through; damage
      // already reported explains a mismatch.
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM && !api.FLAC__stream_decoder_finish(Decoder_) &&
          Report_.DamagedBlocks == 0)
        ChecksumFailed_ = true;
      Report_.ChecksumFailed = ChecksumFailed_;
    }
  }
  return !Pending_.empty();
}

std::span<const uint8_t> TFlacIn::ReadBlock() {
  // A run given an end stops at its Size; a run to the end of the file goes
  // to the last frame, whatever length the header announced.
  if (!Recognised_ || !Supported_ || Decoder_ == nullptr || RunLeft() == 0) {
    // At the end of the range the stream is still taken on, so that a
    // range ending with the file reaches its end, where libFLAC checks the MD5.
    if (Decoder_ != nullptr && !Ended_) DecodeMore();
    return {};
  }
  if (!DecodeMore()) return {};
  return Pending_;
}

}  // namespace qm
