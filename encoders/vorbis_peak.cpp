// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoders/vorbis_peak.h"

#include <algorithm>
#include <cmath>

#include "codecs/codec.h"

namespace qm {

TVorbisPeak::TVorbisPeak() {
  const auto& v = codec::Api();
  v.vorbis_info_init(&info_);
  v.vorbis_comment_init(&comment_);
}

TVorbisPeak::~TVorbisPeak() {
  const auto& v = codec::Api();
  // The block and decoder state exist only once ready_ is set. They are cleared before info_,
  // which dsp_ points to.
  if (ready_) {
    v.vorbis_block_clear(&block_);
    v.vorbis_dsp_clear(&dsp_);
  }
  v.vorbis_comment_clear(&comment_);
  v.vorbis_info_clear(&info_);
}

void TVorbisPeak::Add(ogg_packet& packet) {
  const auto& v = codec::Api();
  // A refused header is not counted; the third accepted one sets up the decoder within the same
  // call.
  if (headers_ < 3) {
    if (v.vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return;
    if (++headers_ < 3) return;
    if (v.vorbis_synthesis_init(&dsp_, &info_) != 0) return;
    if (v.vorbis_block_init(&dsp_, &block_) != 0) {
      // With ready_ still false the destructor skips dsp_, so it is released here; later packets
      // then add nothing.
      v.vorbis_dsp_clear(&dsp_);
      return;
    }
    ready_ = true;
    return;
  }
  if (!ready_ || v.vorbis_synthesis(&block_, &packet) != 0) return;
  v.vorbis_synthesis_blockin(&dsp_, &block_);
  float** pcm = nullptr;
  for (int frames; (frames = v.vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0;) {
    float high = 0;
    for (int c = 0; c < info_.channels; ++c)
      for (int i = 0; i < frames; ++i) high = std::max(high, std::fabs(pcm[c][i]));
    peak_ = std::max(peak_, static_cast<double>(high));
    // Marks the frames as consumed; otherwise vorbis_synthesis_pcmout would return the same ones
    // again and the loop would not end.
    v.vorbis_synthesis_read(&dsp_, frames);
  }
}

}  // namespace qm
