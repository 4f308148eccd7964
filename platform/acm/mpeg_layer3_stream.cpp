// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/acm/mpeg_layer3_stream.h"

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qm::acm {
namespace {

mpg123_ssize_t ReadSource(void* handle, void* buffer, size_t count) {
  return static_cast<mpg123_ssize_t>(static_cast<TMpegLayer3Source*>(handle)->Read(static_cast<uint8_t*>(buffer), count));
}

off_t SeekSource(void* handle, off_t offset, int whence) {
  auto* source = static_cast<TMpegLayer3Source*>(handle);
  const int64_t length = source->Length();
  if (length < 0) return -1;
  int64_t target = offset;
  if (whence == SEEK_END) target = length + offset;
  else if (whence == SEEK_CUR) target = source->Position() + offset;
  else if (whence != SEEK_SET) return -1;
  if (target < 0 || target > length || !source->SeekTo(target)) return -1;
  return static_cast<off_t>(target);
}

}  // namespace

TMpegLayer3Stream::TMpegLayer3Stream(TMpegLayer3Source& source, int channels, long sampleRate)
    : source_(source) {
  static std::once_flag initOnce;
  std::call_once(initOnce, [] { mpg123_init(); });
  int err = MPG123_OK;
  handle_ = mpg123_new(nullptr, &err);
  if (handle_ == nullptr) return;
  // A forward-only source gets no seek callback, so the library never tries.
  const bool seekable = source.Length() >= 0;
  // Damage may hold bytes that look like frame headers; the library then
  // searches for the next frame, by default within 1 KiB only, and ends the
  // stream when it finds none there. Searching to the end lets the frames
  // after any damage be found.
  bool ready = mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
               mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0) == MPG123_OK &&
               mpg123_format_none(handle_) == MPG123_OK &&
               mpg123_format(handle_, sampleRate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                             MPG123_ENC_SIGNED_16) == MPG123_OK &&
               mpg123_replace_reader_handle(handle_, ReadSource, seekable ? SeekSource : nullptr, nullptr) ==
                   MPG123_OK &&
               mpg123_open_handle(handle_, &source) == MPG123_OK;
  // The first frame fixes the output format; no frame means no stream.
  long rate = 0;
  int outChannels = 0, encoding = 0;
  ready = ready && mpg123_getformat(handle_, &rate, &outChannels, &encoding) == MPG123_OK &&
          rate == sampleRate && outChannels == channels && encoding == MPG123_ENC_SIGNED_16;
  mpg123_frameinfo2 first{};
  ready = ready && mpg123_info2(handle_, &first) == MPG123_OK;
  if (!ready) {
    mpg123_delete(handle_);
    handle_ = nullptr;
    return;
  }
  version_ = first.version;
  layer_ = first.layer;
  rate_ = first.rate;
  mono_ = first.mode == MPG123_M_MONO;
}

bool TMpegLayer3Stream::CurrentFrameFits() {
  // A stream keeps its version, layer, rate and channel count from frame
  // to frame; a header that changes them is damage that looks like one.
  mpg123_frameinfo2 info{};
  if (mpg123_info2(handle_, &info) != MPG123_OK || info.version != version_ || info.layer != layer_ ||
      info.rate != rate_ || (info.mode == MPG123_M_MONO) != mono_)
    return false;
  // In a stream whose frames all had one size, a frame of another size
  // found after damage is one more false header: taken for audio, its bytes
  // would stand for fewer frames than they hid, and the length would shrink.
  const bool afterDamage = nextExpected_ >= 0 && lastFrameSize_ > 0 &&
                           mpg123_framepos(handle_) - nextExpected_ >= lastFrameSize_ / 2;
  return !(afterDamage && !sizeVaries_ && std::abs(info.framesize - lastFrameSize_) > 1);
}

TMpegLayer3Stream::~TMpegLayer3Stream() {
  if (handle_ == nullptr) return;
  mpg123_close(handle_);
  mpg123_delete(handle_);
}

int64_t TMpegLayer3Stream::LostBeforeCurrent() {
  mpg123_frameinfo2 info{};
  if (mpg123_info2(handle_, &info) != MPG123_OK || info.framesize <= 0) return 0;
  const int64_t at = mpg123_framepos(handle_);
  int64_t lost = 0;
  if (nextExpected_ >= 0 && at > nextExpected_ && lastFrameSize_ > 0) {
    // A few stray bytes are not a frame; a frame's worth of bytes or more
    // skipped is that many frames lost.
    lost = (at - nextExpected_ + lastFrameSize_ / 2) / lastFrameSize_;
  }
  // Frames that follow each other with different sizes (beyond the padding
  // byte) make a variable-rate stream.
  if (lost == 0 && nextExpected_ >= 0 && std::abs(info.framesize - lastFrameSize_) > 1) sizeVaries_ = true;
  nextExpected_ = at + info.framesize;
  lastFrameSize_ = info.framesize;
  return lost;
}

std::optional<int64_t> TMpegLayer3Stream::CountFrames() {
  if (handle_ == nullptr || source_.Length() < 0) return std::nullopt;
  // Frame headers only: the gaps between frames, then the library's own
  // count with the trimming the stream announces.
  // Frames that do not fit the stream are counted out: the library counts
  // them, the reader replaces them (with the frames they hid) by silence.
  int64_t missing = 0, foreign = 0;
  nextExpected_ = -1;
  sizeVaries_ = false;
  for (;;) {
    int err = mpg123_framebyframe_next(handle_);
    if (err == MPG123_NEW_FORMAT) continue;
    if (err != MPG123_OK) break;
    if (!CurrentFrameFits()) {
      foreign += mpg123_spf(handle_);
      continue;
    }
    missing += LostBeforeCurrent() * mpg123_spf(handle_);
  }
  if (mpg123_scan(handle_) != MPG123_OK) return std::nullopt;
  const off_t decoded = mpg123_length(handle_) - static_cast<off_t>(foreign);
  nextExpected_ = -1;
  lastFrameSize_ = 0;
  sizeVaries_ = false;
  if (decoded < 0 || mpg123_seek(handle_, 0, SEEK_SET) < 0) return std::nullopt;
  return static_cast<int64_t>(decoded) + missing;
}

TMpegLayer3Stream::TPiece TMpegLayer3Stream::Next() {
  TPiece piece;
  for (;;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    int err = mpg123_decode_frame(handle_, &number, &audio, &bytes);
    // NEW_FORMAT only confirms the fixed format (it comes with no audio).
    if (err == MPG123_NEW_FORMAT) continue;
    if (err != MPG123_OK) {
      piece.end = true;
      return piece;
    }
    if (!CurrentFrameFits()) continue;
    piece.lostFrames = LostBeforeCurrent();
    piece.missingFrames = piece.lostFrames * mpg123_spf(handle_);
    piece.pcm = audio;
    piece.bytes = bytes;
    return piece;
  }
}

}  // namespace qm::acm
