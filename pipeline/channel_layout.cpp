// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/channel_layout.h"

#include <cstddef>
#include <initializer_list>

namespace qm::channel_layout {

namespace {

// What a file without a mask holds, by channel count (index = count).
constexpr std::array<uint32_t, kMaxChannels + 1> kDefaultMasks = {
    0,
    kFrontCenter,                                                        // mono
    kFrontLeft | kFrontRight,                                            // stereo
    kFrontLeft | kFrontRight | kFrontCenter,                             // L R C
    kFrontLeft | kFrontRight | kBackLeft | kBackRight,                   // quad
    kFrontLeft | kFrontRight | kFrontCenter | kBackLeft | kBackRight,    // 5.0
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackLeft | kBackRight,  // 5.1
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackCenter | kSideLeft | kSideRight,  // 6.1
    kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency | kBackLeft | kBackRight | kSideLeft |
        kSideRight,  // 7.1
};

// One place of the Vorbis order: the speakers it takes, best first.
struct TPlace {
  uint32_t first, second;
};
constexpr TPlace kLeft{kFrontLeft, 0}, kRight{kFrontRight, 0}, kCentre{kFrontCenter, 0},
    kLfe{kLowFrequency, 0};
// Where a layout has one surround pair, it is the rear pair or the side
// pair, whichever the file has.
constexpr TPlace kRearLeft{kBackLeft, kSideLeft}, kRearRight{kBackRight, kSideRight};

// The Vorbis order for 3 to 8 channels.
const std::initializer_list<TPlace>& VorbisOrder(int channels) {
  static const std::initializer_list<TPlace> k3 = {kLeft, kCentre, kRight};
  static const std::initializer_list<TPlace> k4 = {kLeft, kRight, kRearLeft, kRearRight};
  static const std::initializer_list<TPlace> k5 = {kLeft, kCentre, kRight, kRearLeft, kRearRight};
  static const std::initializer_list<TPlace> k6 = {kLeft, kCentre, kRight, kRearLeft, kRearRight, kLfe};
  // 6.1: side pair, then the rear centre.
  static const std::initializer_list<TPlace> k7 = {
      kLeft, kCentre, kRight, {kSideLeft, kBackLeft}, {kSideRight, kBackRight}, {kBackCenter, 0}, kLfe};
  // 7.1: side pair, then rear pair.
  static const std::initializer_list<TPlace> k8 = {
      kLeft, kCentre, kRight, {kSideLeft, 0}, {kSideRight, 0}, {kBackLeft, 0}, {kBackRight, 0}, kLfe};
  switch (channels) {
    case 3: return k3;
    case 4: return k4;
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    default: return k8;
  }
}

}  // namespace

uint32_t DefaultChannelMask(int channels) {
  return channels >= 1 && channels <= kMaxChannels ? kDefaultMasks[static_cast<std::size_t>(channels)] : 0;
}

TChannelTable SpeakersOf(uint32_t mask, int channels) {
  if (mask == 0) mask = DefaultChannelMask(channels);
  TChannelTable speakers{};
  int c = 0;
  for (uint32_t bit = 1; bit != 0 && c < channels && c < kMaxChannels; bit <<= 1)
    if (mask & bit) speakers[static_cast<std::size_t>(c++)] = bit;
  return speakers;  // the rest stay kUnnamed
}

TSlotTable VorbisSlots(uint32_t mask, int channels) {
  TSlotTable slots{};
  for (int c = 0; c < kMaxChannels; ++c) slots[static_cast<std::size_t>(c)] = c;
  if (channels < 3 || channels > kMaxChannels) return slots;

  const TChannelTable speakers = SpeakersOf(mask, channels);
  std::array<bool, kMaxChannels> placed{}, taken{};
  auto place = [&](int channel, int slot) {
    slots[static_cast<std::size_t>(channel)] = slot;
    placed[static_cast<std::size_t>(channel)] = taken[static_cast<std::size_t>(slot)] = true;
  };
  auto findSpeaker = [&](uint32_t speaker) {
    for (int c = 0; c < channels; ++c)
      if (speaker != 0 && !placed[static_cast<std::size_t>(c)] && speakers[static_cast<std::size_t>(c)] == speaker) return c;
    return -1;
  };

  int slot = 0;
  for (const TPlace& p : VorbisOrder(channels)) {
    int c = findSpeaker(p.first);
    if (c < 0) c = findSpeaker(p.second);
    if (c >= 0) place(c, slot);
    ++slot;
  }
  // Channels the order has no place for take the free places in turn.
  int free = 0;
  for (int c = 0; c < channels; ++c) {
    if (placed[static_cast<std::size_t>(c)]) continue;
    while (taken[static_cast<std::size_t>(free)]) ++free;
    place(c, free);
  }
  return slots;
}

}  // namespace qm::channel_layout
