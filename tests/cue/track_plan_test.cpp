// SPDX-License-Identifier: GPL-3.0-or-later
// The track plan: boundaries in sample frames over the sheet's files.
#include <gtest/gtest.h>

#include "cue/cue_texts.h"
#include "cue/track_plan.h"
#include "tests/support/test_support.h"

namespace qm::cue {
namespace {

using namespace test;
using Pieces = std::vector<TCuePiece>;

// Equal to 75 * kCd, so a time in whole seconds falls exactly on a CD frame.
constexpr int64_t kSecond = 44100;
constexpr int64_t kCd = 588;  // sample frames per CD frame at 44100 Hz

// What a planned track should be. Each piece is written as file position, first sample frame and
// end, with the end left out of the piece: where one track ends at a frame, the next starts at
// that same frame.
struct Planned {
  int number;
  Pieces pieces;
};

// Parses the text and plans it over made-up files. The three names exist as empty files so that
// the FILE lines resolve; lengths and rates come from the files argument, one entry per FILE line
// in order. The callback gives hiddenIsSilent as its answer without looking at the pieces.
TCuePlan Plan(const std::string& text, const std::vector<TCueFileInfo>& files, bool hiddenIsSilent = false) {
  TempDir dir;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteText(dir / name, "");
  const TCueSheet sheet = ParseCueSheet(dir / "disc.cue", text);
  return PlanTracks(sheet, files, [&](const Pieces&) { return hiddenIsSilent; });
}

void ExpectTracks(const TCuePlan& plan, const std::vector<Planned>& expected) {
  // A failed ASSERT leaves this helper, not the calling test, and keeps the loop from indexing
  // past the shorter list.
  ASSERT_EQ(plan.Tracks.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plan.Tracks[i].Number, expected[i].number) << "track " << i;
    EXPECT_EQ(plan.Tracks[i].Pieces, expected[i].pieces) << "track " << i;
  }
}

TEST(TrackPlan, PregapEndsThePreviousTrackAndTheLastRunsToTheEnd) {
  const std::string text =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\nINDEX 01 00:12:33\n"
      "TRACK 03 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:20:01\nPOSTGAP 00:02:00\n";
  const int64_t end = 30 * kSecond + 7;  // not a whole CD frame
  const TCuePlan plan = Plan(text, {{end, 44100}});
  const int64_t two = (12 * 75 + 33) * kCd, three = (20 * 75 + 1) * kCd;
  // With two = 933 * 588 = 548604 and three = 1501 * 588 = 882588, track 2's INDEX 00 at 441000
  // appears nowhere: that stretch stays in track 1. PREGAP and POSTGAP move no boundary and add no
  // piece.
  ExpectTracks(plan, {{1, {{0, 0, two}}}, {2, {{0, two, three}}}, {3, {{0, three, end}}}});
  EXPECT_EQ(plan.AudioTrackCount, 3);
}

TEST(TrackPlan, OneFilePerTrackGivesTheSameTracksAsOneImage) {
  // The image of the test above, cut into files at INDEX 01 (pregaps
  // appended to the previous file) and at INDEX 00 (pregaps leading the next).
  const int64_t two = (12 * 75 + 33) * kCd, three = (20 * 75 + 1) * kCd, end = 30 * kSecond + 7;
  const std::string appended =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:10:00\n"
      "FILE b.wav WAVE\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nFILE c.wav WAVE\nINDEX 01 00:00:00\n";
  // Piece positions restart with each file, so every track here covers its own file from 0 to the
  // end.
  ExpectTracks(Plan(appended, {{two, 44100}, {three - two, 44100}, {end - three, 44100}}),
               {{1, {{0, 0, two}}}, {2, {{1, 0, three - two}}}, {3, {{2, 0, end - three}}}});

  const int64_t gap = 10 * 75 * kCd;  // track 2's INDEX 00
  const std::string leading =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b.wav WAVE\nTRACK 02 AUDIO\nINDEX 00 00:00:00\n"
      "INDEX 01 00:02:33\nFILE c.wav WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
  // The pregap leads b.wav, so track 1 needs two pieces: all of a.wav, then the first two - gap =
  // 183 * 588 = 107604 frames of b.wav. Track 2 starts where that second piece ends.
  ExpectTracks(Plan(leading, {{gap, 44100}, {three - gap, 44100}, {end - three, 44100}}),
               {{1, {{0, 0, gap}, {1, 0, two - gap}}}, {2, {{1, two - gap, three - gap}}}, {3, {{2, 0, end - three}}}});
}

TEST(TrackPlan, AudioBeforeTheFirstTrackIsTrackZeroUnlessSilent) {
  const std::string text = "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:05:00\n";
  const int64_t one = 5 * kSecond, end = 9 * kSecond;
  ExpectTracks(Plan(text, {{end, 44100}}), {{0, {{0, 0, one}}}, {1, {{0, one, end}}}});
  // When the callback calls the stretch silent, track 0 is dropped, but track 1 still starts at
  // INDEX 01 and does not take the silence in.
  ExpectTracks(Plan(text, {{end, 44100}}, true), {{1, {{0, one, end}}}});
  EXPECT_EQ(Plan(text, {{end, 44100}}).AudioTrackCount, 1) << "the hidden track is not counted";
}

TEST(TrackPlan, CdFramesFollowTheFilesRate) {
  const std::string text = "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:01\n";
  for (int32_t rate : {44100, 48000, 96000, 22050, 8000}) {
    // 00:01:01 is 76 CD frames. Multiplying before dividing matters at 8000 Hz, where a CD frame
    // is no whole number of samples: 76 * 8000 / 75 gives 8106, while 76 * (8000 / 75) would give
    // 8056.
    const int64_t two = (75 + 1) * static_cast<int64_t>(rate) / 75;
    ExpectTracks(Plan(text, {{2LL * rate, rate}}), {{1, {{0, 0, two}}}, {2, {{0, two, 2LL * rate}}}});
  }
}

TEST(TrackPlan, DataTrackIsSkippedAndEndsTheTrackBeforeIt) {
  const std::string text =
      "FILE a.wav BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:04:00\n"
      "TRACK 03 AUDIO\nINDEX 01 00:06:00\n";
  const TCuePlan plan = Plan(text, {{8 * kSecond, 44100}});
  // Track 3 keeps its number from the sheet, and the data between four and six seconds belongs to
  // no piece.
  ExpectTracks(plan, {{1, {{0, 0, 4 * kSecond}}}, {3, {{0, 6 * kSecond, 8 * kSecond}}}});
  // The list holds positions in the sheet's Tracks, counted from 0, so the data track numbered 02
  // is entered as 1.
  EXPECT_EQ(plan.SkippedDataTracks, std::vector<int>{1});
  EXPECT_EQ(plan.AudioTrackCount, 2);
}

// A track must hold at least one frame: an index past its file's end, one at
// the very end, or two tracks starting together refuse the sheet at the
// line of the index that leaves nothing.
TEST(TrackPlan, IndexPastTheEndOrAnEmptyTrackIsRefusedAtItsLine) {
  const std::string twoTracks =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:02:00\nINDEX 01 00:03:00\n";
  const std::string sameStart =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
      "TRACK 03 AUDIO\nINDEX 01 00:01:00\n";
  const std::string beforeData =
      "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n"
      "TRACK 03 MODE1/2352\nINDEX 01 00:01:00\n";
  // Track 2 of twoTracks starts at frame 132300: a file of 132299 frames puts the index past the
  // end, and one of 132300 leaves the track empty. In the other two sheets the blame falls on the
  // track that gets no frames, not on the one that starts at the same place after it.
  const struct {
    std::string text;
    int64_t frames;
    int line;
    const char* error;
  } cases[] = {
      {twoTracks, 3 * kSecond - 1, 6, texts::kIndexPastEnd},
      {twoTracks, 3 * kSecond, 6, texts::kEmptyTrack},
      {sameStart, 3 * kSecond, 3, texts::kEmptyTrack},
      {beforeData, 3 * kSecond, 5, texts::kEmptyTrack},
  };
  for (const auto& c : cases) {
    try {
      // A refusal from the parser or from the planner would be caught alike, so the line and the
      // text below are what tell them apart.
      Plan(c.text, {{c.frames, 44100}});
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ECueError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(Plan(twoTracks, {{3 * kSecond + 1, 44100}})) << "one frame is a track";
}

}  // namespace
}  // namespace qm::cue
