// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/acm/mpeg_layer3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qm::acm {
namespace {

constexpr int kBytesPerSample = 2;

// The bytes libmpg123 reads through our reader callbacks.
struct TMemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

mpg123_ssize_t ReadMemory(void* handle, void* buffer, size_t count) {
  auto* source = static_cast<TMemorySource*>(handle);
  size_t n = std::min(count, source->size - source->pos);
  if (n > 0) std::memcpy(buffer, source->data + source->pos, n);
  source->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t SeekMemory(void* handle, off_t offset, int whence) {
  auto* source = static_cast<TMemorySource*>(handle);
  off_t base = whence == SEEK_SET ? 0
               : whence == SEEK_CUR ? static_cast<off_t>(source->pos)
                                    : static_cast<off_t>(source->size);
  off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(source->size)) return -1;
  source->pos = static_cast<size_t>(target);
  return target;
}

// A libmpg123 handle reading one memory source, set up for the fixed output
// format and silent about damaged frames (the result says what was decoded).
class TOpenDecoder {
 public:
  TOpenDecoder(const uint8_t* data, size_t size, int channels, long sampleRate)
      : source_{data, size} {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (handle_ == nullptr) return;
    bool ready = mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0) == MPG123_OK &&
                 mpg123_format_none(handle_) == MPG123_OK &&
                 mpg123_format(handle_, sampleRate, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                               MPG123_ENC_SIGNED_16) == MPG123_OK &&
                 mpg123_replace_reader_handle(handle_, ReadMemory, SeekMemory, nullptr) == MPG123_OK &&
                 mpg123_open_handle(handle_, &source_) == MPG123_OK;
    // The first frame fixes the output format; no frame means no stream.
    long rate = 0;
    int outChannels = 0, encoding = 0;
    ready = ready && mpg123_getformat(handle_, &rate, &outChannels, &encoding) == MPG123_OK &&
            rate == sampleRate && outChannels == channels && encoding == MPG123_ENC_SIGNED_16;
    if (!ready) Release();
  }
  ~TOpenDecoder() { Release(); }
  TOpenDecoder(const TOpenDecoder&) = delete;
  TOpenDecoder& operator=(const TOpenDecoder&) = delete;

  mpg123_handle* Handle() const { return handle_; }
  size_t SourceUsed() const { return source_.pos; }

 private:
  void Release() {
    if (handle_ == nullptr) return;
    mpg123_close(handle_);
    mpg123_delete(handle_);
    handle_ = nullptr;
  }

  TMemorySource source_;
  mpg123_handle* handle_ = nullptr;
};

}  // namespace

TMpegLayer3Decoder::TMpegLayer3Decoder(int channels, long sampleRate)
    : channels_(channels), sampleRate_(sampleRate) {}

std::optional<uint64_t> TMpegLayer3Decoder::DecodedLength(const uint8_t* data, size_t size) const {
  TOpenDecoder decoder(data, size, channels_, sampleRate_);
  if (decoder.Handle() == nullptr || mpg123_scan(decoder.Handle()) != MPG123_OK) return std::nullopt;
  off_t frames = mpg123_length(decoder.Handle());
  if (frames < 0) return std::nullopt;
  return static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels_) * kBytesPerSample;
}

std::optional<TMpegLayer3Decoder::TResult> TMpegLayer3Decoder::Decode(const uint8_t* data, size_t size,
                                                                      uint8_t* pcm,
                                                                      size_t pcmSize) const {
  TOpenDecoder decoder(data, size, channels_, sampleRate_);
  if (decoder.Handle() == nullptr) return std::nullopt;
  // Whole sample frames only, so a short destination never ends mid-frame.
  const size_t frameBytes = static_cast<size_t>(channels_) * kBytesPerSample;
  const size_t capacity = pcmSize - pcmSize % frameBytes;
  size_t written = 0;
  while (written < capacity) {
    size_t done = 0;
    int err = mpg123_read(decoder.Handle(), pcm + written, capacity - written, &done);
    written += done;
    // NEW_FORMAT only confirms the fixed format; DONE is the end of the data;
    // an error is damage the decoder could not resync over: keep what came
    // before it.
    if (err == MPG123_NEW_FORMAT) continue;
    if (err != MPG123_OK || done == 0) break;
  }
  return TResult{decoder.SourceUsed(), written};
}

}  // namespace qm::acm
