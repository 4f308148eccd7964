// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The peak of an Ogg Vorbis stream as players decode it, found while the
// stream is made: the writer hands over its own packets, the three headers
// first, and they are decoded as any player would. A lossy coding
// overshoots its source, so the source's peak is not the file's.
// Only while a load of libvorbis is held (the writer holds one).

#include <vorbis/codec.h>

namespace qm {

class TVorbisPeak {
 public:
  TVorbisPeak();
  ~TVorbisPeak();
  TVorbisPeak(const TVorbisPeak&) = delete;
  TVorbisPeak& operator=(const TVorbisPeak&) = delete;

  // The next packet of the stream. A packet the decoder refuses adds
  // nothing (the writer's own packets are never refused).
  void Add(ogg_packet& packet);
  // The highest |sample| decoded so far, 1.0 at full scale, unclipped.
  double Peak() const { return peak_; }

 private:
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  int headers_ = 0;   // header packets taken, 3 once the decoder is ready
  bool ready_ = false;
  double peak_ = 0;
};

}  // namespace qm
