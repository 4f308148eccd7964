// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MPEG Layer-3 data decoded to 16-bit PCM one frame at a time, as it is
// read from a source, by libmpg123. Nothing but the library's own frame
// buffers is held, whatever the length of the data.
//
// Frames the library cannot find (damaged headers, bytes lost), and
// headers found in damage that do not fit the stream, are not
// dropped silently: each piece of PCM says how many frames' worth of
// samples are missing just before it, measured by the bytes skipped over,
// so a reader can put silence of that length in their place.

#include <cstddef>
#include <cstdint>
#include <optional>

struct mpg123_handle_struct;

namespace qm::acm {

// Where the compressed bytes come from. Offsets count from the data's first
// byte.
class TMpegLayer3Source {
 public:
  virtual ~TMpegLayer3Source() = default;
  // Bytes placed in `buffer`; 0 at the end of the data, -1 on an error.
  virtual int64_t Read(uint8_t* buffer, size_t count) = 0;
  // Where the next read starts.
  virtual int64_t Position() = 0;
  // Moves to `offset`; false when the source cannot seek there.
  virtual bool SeekTo(int64_t offset) = 0;
  // The data's length, for a source that can seek; -1 for one that only
  // goes forward (a pipe).
  virtual int64_t Length() = 0;
};

class TMpegLayer3Stream {
 public:
  // Output format: `channels` (1 or 2) interleaved 16-bit samples at
  // `sampleRate` frames per second; a stream of another channel count or
  // rate is mixed or resampled to it by the library. Ok() is false when
  // the source holds no frame at all or one the format cannot take.
  TMpegLayer3Stream(TMpegLayer3Source& source, int channels, long sampleRate);
  ~TMpegLayer3Stream();
  TMpegLayer3Stream(const TMpegLayer3Stream&) = delete;
  TMpegLayer3Stream& operator=(const TMpegLayer3Stream&) = delete;

  bool Ok() const { return handle_ != nullptr; }
  mpg123_handle_struct* Handle() const { return handle_; }

  // For a source that can seek: the sample frames the whole stream
  // delivers (decoded ones, with the start and end trimming the stream
  // announces, plus the silence that stands in for missing frames); the
  // stream is back at its start afterwards. Nothing for a forward-only
  // source or on a read error.
  std::optional<int64_t> CountFrames();

  struct TPiece {
    const uint8_t* pcm = nullptr;  // valid until the next call
    size_t bytes = 0;              // whole sample frames
    int64_t lostFrames = 0;        // MPEG frames lost just before the PCM
    int64_t missingFrames = 0;     // the sample frames they held
    bool end = false;              // no more data; nothing else is set
  };
  // The next decoded frame. At the end of the data (or damage the library
  // cannot resync over) `end` is set and nothing else.
  TPiece Next();

 private:
  // MPEG frames lost between the last frame and the one now current, from
  // the bytes skipped; updates the bookkeeping to the current frame.
  int64_t LostBeforeCurrent();
  // Whether the current frame's header keeps the first frame's shape.
  bool CurrentFrameFits();

  TMpegLayer3Source& source_;
  mpg123_handle_struct* handle_ = nullptr;
  int64_t nextExpected_ = -1;  // byte offset where the next frame should start
  int lastFrameSize_ = 0;
  // The first frame's shape, which every frame of the stream keeps.
  int version_ = 0, layer_ = 0;
  long rate_ = 0;
  bool mono_ = false;
  bool sizeVaries_ = false;  // frames of different sizes followed each other
};

}  // namespace qm::acm
