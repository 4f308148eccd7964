// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <vector>

#include "pipeline/channel_layout.h"

namespace qm {
namespace {

using namespace channel_layout;

// Checks the tables that map WAV channels to speakers and to Vorbis positions. Slots keeps the
// first entries of the VorbisSlots table, one per channel, so that tests can compare them with a
// plain list; entry i is the Vorbis position of WAV channel i. Known layouts are compared exactly,
// then a sweep over channel counts and masks checks that positions are never shared.
std::vector<int> Slots(uint32_t mask, int channels) {
  const TSlotTable all = VorbisSlots(mask, channels);
  return std::vector<int>(all.begin(), all.begin() + channels);
}

TEST(ChannelLayout, SpeakersAreTheMasksBitsInOrderAndUnnamedPastThem) {
  // The flags are combined right before left, yet the result follows bit order. Three bits for
  // four channels leave the last one unnamed.
  const TChannelTable s = SpeakersOf(kFrontRight | kFrontLeft | kLowFrequency, 4);
  EXPECT_EQ(s[0], kFrontLeft);
  EXPECT_EQ(s[1], kFrontRight);
  EXPECT_EQ(s[2], kLowFrequency);
  EXPECT_EQ(s[3], kUnnamed);
  // No mask: the usual 5.1 layout.
  EXPECT_EQ(SpeakersOf(0, 6)[3], kLowFrequency);
  EXPECT_EQ(SpeakersOf(0, 6)[5], kBackRight);
}

TEST(ChannelLayout, VorbisPlacesEachSpeakerWhereItsOrderWantsIt) {
  // For example, {0, 2, 1, 5, 3, 4} keeps front left at 0, sends front right to 2, centre to 1,
  // LFE to 5 and the surrounds to 3 and 4.
  struct Case {
    uint32_t mask;
    int channels;
    std::vector<int> slots;  // Vorbis position of each WAV channel
    const char* why;
  } cases[] = {
      {0, 1, {0}, "mono keeps its place"},
      {kFrontCenter | kLowFrequency, 2, {0, 1}, "two channels keep their order whatever the mask"},
      {0, 3, {0, 2, 1}, "L R C becomes L C R"},
      {0, 4, {0, 1, 2, 3}, "quad is the same in both orders"},
      {0, 5, {0, 2, 1, 3, 4}, "5.0: the centre moves between the front pair"},
      {0, 6, {0, 2, 1, 5, 3, 4}, "5.1 with rear surrounds: LFE last"},
      {0x60F, 6, {0, 2, 1, 5, 3, 4}, "5.1 with side surrounds takes the same places"},
      {0, 7, {0, 2, 1, 6, 5, 3, 4}, "6.1: sides, then rear centre, then LFE"},
      {0, 8, {0, 2, 1, 7, 5, 6, 3, 4}, "7.1: sides before rears"},
      {0x13F, 7, {0, 2, 1, 6, 3, 4, 5}, "6.1 with rear surrounds: they take the side places"},
      {kFrontLeft | kFrontRight | kFrontCenter | kLowFrequency, 4, {0, 1, 2, 3},
       "no place for centre and LFE in quad: they fill the free places in order"},
      {kFrontLeft | kFrontRight | kFrontCenter, 6, {0, 2, 1, 3, 4, 5},
       "channels past the mask fill what is left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Slots(c.mask, c.channels), c.slots);
  }
}

TEST(ChannelLayout, EveryLayoutIsAPermutation) {
  // Whatever the mask, no two channels share a place.
  for (int channels = 1; channels <= kMaxChannels; ++channels)
    for (uint32_t mask : {0u, 0x3u, 0xFFu, 0x3FFFFu, 0x30u, 0x80000000u}) {
      std::vector<int> seen(static_cast<size_t>(channels), 0);
      for (int slot : Slots(mask, channels)) {
        // An assertion rather than an expectation, because the slot is used as an index just
        // below.
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, channels);
        ++seen[static_cast<size_t>(slot)];
      }
      EXPECT_EQ(seen, std::vector<int>(static_cast<size_t>(channels), 1)) << channels << " channels, mask " << mask;
    }
}

}  // namespace
}  // namespace qm
