// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which speaker each channel of interleaved PCM feeds, and where it goes
// when a consumer wants another channel order.
//
// A WAV file orders its channels by speaker: the channels are the set bits
// of its channel mask in ascending order (front left first). A file that
// names no layout (mask 0) is taken to have the usual layout of its channel
// count. Ogg Vorbis fixes its own order for 3 to 8 channels (centre between
// the front pair, LFE last), so a Vorbis writer reorders.

#include <array>
#include <cstdint>

namespace qm::channel_layout {

// Speaker bits of a channel mask.
enum TSpeaker : uint32_t {
  kUnnamed = 0,  // a channel beyond the speakers the mask names
  kFrontLeft = 0x1,
  kFrontRight = 0x2,
  kFrontCenter = 0x4,
  kLowFrequency = 0x8,
  kBackLeft = 0x10,
  kBackRight = 0x20,
  kFrontLeftOfCenter = 0x40,
  kFrontRightOfCenter = 0x80,
  kBackCenter = 0x100,
  kSideLeft = 0x200,
  kSideRight = 0x400,
  kTopCenter = 0x800,
  kTopFrontLeft = 0x1000,
  kTopFrontCenter = 0x2000,
  kTopFrontRight = 0x4000,
  kTopBackLeft = 0x8000,
  kTopBackCenter = 0x10000,
  kTopBackRight = 0x20000,
};

inline constexpr int kMaxChannels = 8;

// One entry per channel, in the source's channel order; only the first
// `channels` entries mean anything.
using TChannelTable = std::array<uint32_t, kMaxChannels>;
using TSlotTable = std::array<int, kMaxChannels>;

// The layout taken for `channels` channels (1..8) when a file names none:
// mono, stereo, L R C, quad, 5.0, 5.1, 6.1, 7.1.
uint32_t DefaultChannelMask(int channels);

// The speaker of each channel (1..8 channels): the mask's set bits in
// ascending order, kUnnamed for channels past its last bit. Mask 0 means
// the default layout of the count.
TChannelTable SpeakersOf(uint32_t mask, int channels);

// For each source channel, its position in the Vorbis channel order. One
// and two channels keep their order. Speakers the Vorbis layout has go to
// their place (side and back surrounds stand in for each other where the
// layout has only one pair); channels it has no place for fill the places
// left free, in source order, so no channel is ever lost.
TSlotTable VorbisSlots(uint32_t mask, int channels);

}  // namespace qm::channel_layout
