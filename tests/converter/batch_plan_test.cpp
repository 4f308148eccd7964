// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of a batch: where every output goes, decided before anything is
// converted, and what it refuses so that nothing is written over a file the
// command reads or another output.
#include "apps/converter/batch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/converter/command_line.h"
#include "apps/converter/converter_texts.h"
#include "cue/cue_texts.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

void Wav(const std::string& path, int frames = 8000) {
  test::WriteFile(path, test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, frames)));
}

// A FLAC of 0.2 s carrying `comments`.
void Flac(const std::string& path, std::vector<std::pair<std::string, std::string>> comments) {
  test::TFlacOptions options;
  options.comments = std::move(comments);
  test::WriteFlac(path, {1, 8000, 16}, test::SineS16(1, 8000, 1600), options);
}

// Lists the items in plan order: one for a plain input, one per output for a sheet. A refused item
// is listed too, and a missing file shows there as an empty string.
std::vector<std::string> Outputs(const TBatchPlan& plan) {
  std::vector<std::string> outputs;
  for (const TBatchItem& item : plan.Items) outputs.push_back(item.Output);
  return outputs;
}

TEST(BatchPlan, EveryOutputIsNamedInThePlan) {
  TempDir dir;
  Wav(dir / "a.wav");
  Wav(dir / "song");
  // The slash in Un/deux becomes an underscore in the track's name. Track 02 has no title, so its
  // name is the number alone, without the joiner.
  test::WriteText(dir / "disc.cue", "FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE \"Un/deux\"\nINDEX 01 00:00:00\n"
                                    "TRACK 02 AUDIO\nINDEX 01 00:00:40\n");
  std::filesystem::create_directory(dir / "out");
  // The cases below hold references to these options, so they have to outlive the table. The two
  // folders differ only by the last slash and must yield the same string, with no slash doubled.
  TConversionOptions none, output, toDir, toDirSlash;
  output.Output = dir / "x.ogg";
  toDir.OutputDir = dir / "out";
  toDirSlash.OutputDir = dir / "out/";
  struct Case {
    const char* why;
    const TConversionOptions& options;
    // An input can carry a folder of its own after its path. The case that does so names mirror/A,
    // which the test does not create: a folder need not exist before the plan is made.
    std::vector<TPlanInput> inputs;
    std::vector<std::string> outputs;
  } cases[] = {
      {"beside the source, its extension replaced", none, {{dir / "a.wav"}}, {dir / "a.OGG"}},
      {"a name without a dot gets the extension", none, {{dir / "song"}}, {dir / "song.OGG"}},
      {"-o names the one output", output, {{dir / "a.wav"}}, {dir / "x.ogg"}},
      {"--output-dir takes the usual name", toDir, {{dir / "a.wav"}}, {dir / "out/a.OGG"}},
      {"with or without its last slash", toDirSlash, {{dir / "a.wav"}}, {dir / "out/a.OGG"}},
      {"standard input goes to standard output", toDir, {{"-"}}, {"-"}},
      {"unless -o names a file", output, {{"-"}}, {dir / "x.ogg"}},
      {"a sheet's tracks go beside it", none, {{dir / "disc.cue"}}, {dir / "01 - Un_deux.OGG", dir / "02.OGG"}},
      {"or into the output folder", toDir, {{dir / "disc.cue"}}, {dir / "out/01 - Un_deux.OGG", dir / "out/02.OGG"}},
      {"an input's own folder goes before the options'", toDir, {{dir / "a.wav", dir / "mirror/A"}},
       {dir / "mirror/A/a.OGG"}},
      {"a missing input is refused unnamed", none, {{dir / "nothere.wav"}}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TBatchPlan plan = PlanBatch(c.options, ".OGG", c.inputs);
    EXPECT_EQ(Outputs(plan), c.outputs);
  }
  // The table shows only that a missing input gets no output name. Its reason is checked here: it
  // is kept in the item's Refusal, not thrown.
  const TBatchPlan missing = PlanBatch(none, ".OGG", std::vector<std::string>{dir / "nothere.wav"});
  EXPECT_EQ(missing.Items.front().Refusal, form_messages::kFileNotFound);
  const TBatchPlan nothing = PlanBatch(none, ".OGG", std::vector<std::string>{});
  ASSERT_EQ(nothing.Items.size(), 1u) << "no argument is one input that names no file";
  EXPECT_EQ(nothing.Items.front().Refusal, form_messages::kFileNotFound);
}

// A sheet stands for several outputs, each with its own title and number;
// the plan tells a sheet by its content, so only it can say.
TEST(BatchPlan, AnOptionThatNamesOneOutputIsAUsageErrorWithASheet) {
  using namespace option_messages;
  TempDir dir;
  const std::string sheet = dir / "album.cue";
  // album.wav is not written anywhere, so the usage error has to come from what the sheet says,
  // before its image matters.
  test::WriteText(sheet, "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  const std::string image = dir / "disc.flac", plainFlac = dir / "plain.flac";
  const test::TAudioShape shape{2, 44100, 16};
  // Two seconds of silence: 4 bytes per stereo 16-bit frame, 44100 frames a second, 352800 bytes
  // in all.
  const test::Bytes audio(44100 * 4 * 2, 0);
  test::TFlacOptions withSheet;
  // Two tracks, the second starting at 44100, halfway through the 88200 frames. With two outputs
  // in the image, a single output name cannot serve.
  withSheet.cueSheet = {{1, {{1, 0}}}, {2, {{1, 44100}}}};
  test::WriteFlac(image, shape, audio, withSheet);
  test::WriteFlac(plainFlac, shape, audio);
  TConversionOptions output, title, track, artist, wholeOutput;
  output.Output = dir / "x.ogg";
  wholeOutput.Output = dir / "x.ogg";
  // This is the only difference from `output`. Converted whole, the image has one output again, so
  // the same name is accepted.
  wholeOutput.Whole = true;
  title.Tags.Set("TITLE", "T");
  track.Tags.Set("TRACKNUMBER", "3");
  artist.Tags.Set("ARTIST", "A");
  struct Case {
    const char* why;
    const TConversionOptions& options;
    std::string input;
    std::string said;  // empty: planned
  } cases[] = {
      {"one output name for a sheet's tracks (its image is missing, it is a sheet all the same)", output, sheet,
       Say(kOutputForSheet, sheet.c_str())},
      {"one output name for the tracks of an image's own sheet", output, image, Say(kOutputForSheet, image.c_str())},
      {"an image converted whole has one output", wholeOutput, image, ""},
      {"a FLAC without a sheet has one output", output, plainFlac, ""},
      {"one title for every track of a sheet", title, sheet, Say(kTitleForSheet, sheet.c_str())},
      {"one number for every track of a sheet", track, sheet, Say(kTrackForSheet, sheet.c_str())},
      {"an album-wide tag over a sheet's", artist, sheet, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Both ways out are compared with `said`. If the plan is made, `said` has to be empty, so an
    // expected error that does not come fails the test; if EUsageError is thrown, its text has to
    // match exactly.
    try {
      PlanBatch(c.options, ".OGG", std::vector<std::string>{c.input});
      EXPECT_EQ(c.said, "");
    } catch (const EUsageError& e) {
      EXPECT_EQ(e.what(), c.said);
    }
  }
}

// No output may land on a file the command reads or on another output,
// -n or not: the item (a sheet whole) is refused with the reason, and the
// rest of the batch goes on.
TEST(BatchPlan, NoOutputReplacesAFileTheCommandReadsOrAnotherOutput) {
  using namespace form_messages;
  namespace texts = cue::texts;
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, text
    std::vector<std::string> inputs;
    std::string pattern;
    size_t refused;         // the item refused
    std::string refusal;    // its refusal, the folder's path written as DIR/
  } cases[] = {
      {"track 01's output is the image of track 02",
       {{"disc.cue", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE 01.OGG WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"}},
       {"disc.cue"}, "", 0, "ligne 4 : " + Say(texts::kOutputIsSheetFile, "DIR/01.OGG")},
      {"track 01's output is the sheet", {{"01.OGG", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"}}, {"01.OGG"},
       "", 0, "ligne 2 : " + Say(texts::kOutputIsSheet, "DIR/01.OGG")},
      {"the hidden track and a track 00 share a name",
       {{"disc.cue", "FILE a.wav WAVE\nTRACK 00 AUDIO\nINDEX 01 00:00:40\n"}}, {"disc.cue"}, "", 0,
       "ligne 2 : " + Say(texts::kOutputShared, "DIR/00.OGG")},
      {"-n gives a track the sheet's own name",
       {{"x.ogg", "FILE a.wav WAVE\nTRACK 01 AUDIO\nTITLE x.ogg\nINDEX 01 00:00:00\n"}}, {"x.ogg"}, "%t", 0,
       "ligne 2 : " + Say(texts::kOutputIsSheet, "DIR/x.ogg")},
      {"-n gives a track the name of its image",
       {{"disc.cue", "FILE img.ogg WAVE\nTRACK 01 AUDIO\nTITLE img\nINDEX 01 00:00:00\n"}}, {"disc.cue"}, "%t.ogg", 0,
       "ligne 1 : " + Say(texts::kOutputIsSheetFile, "DIR/img.ogg")},
      {"-n gives a file the name of a later input", {}, {"titled.flac", "b.ogg"}, "%t", 0,
       Say(kOutputIsInput, "DIR/b.ogg")},
      {"a file's usual name is a later input", {}, {"a.wav", "a.OGG"}, "", 0, Say(kOutputIsInput, "DIR/a.OGG")},
      {"and that input's usual name is itself", {}, {"a.wav", "a.OGG"}, "", 1, kOutputIsSource},
      {"two inputs, one output: the later is refused", {}, {"a.wav", "a.flac"}, "", 1,
       Say(kSameOutput, "DIR/a.OGG", "DIR/a.wav")},
      {"a sheet whose track another input writes is refused whole",
       {{"disc.cue", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"}}, {"01.wav", "disc.cue"}, "", 1,
       Say(kSameOutput, "DIR/01.OGG", "DIR/01.wav")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a new folder, because a sheet written for one case may replace a file that
    // another needs as audio.
    TempDir dir;
    Wav(dir / "a.wav");
    Wav(dir / "01.wav");
    Wav(dir / "a.OGG");  // a WAV under an output's name
    Wav(dir / "01.OGG");
    Wav(dir / "img.ogg");
    Flac(dir / "a.flac", {});
    // With the pattern %t this title gives b.ogg. It already ends in an extension of the
    // program's, so no .OGG is added and the output falls exactly on the other input.
    Flac(dir / "titled.flac", {{"TITLE", "b.ogg"}});
    test::WriteText(dir / "b.ogg", "an Ogg file the readers do not take\n");
    // Written after the audio files, because the sheet named 01.OGG has to replace the WAV of that
    // name; in the other order the case would read audio instead of a sheet.
    for (const auto& [name, text] : c.sheets) test::WriteText(dir / name, text);
    TConversionOptions options;
    // An empty pattern leaves the usual names: a.wav and a.flac both lead to a.OGG, and the input
    // a.OGG leads to itself.
    options.NamePattern = c.pattern;
    std::vector<std::string> inputs;
    for (const std::string& input : c.inputs) inputs.push_back(dir / input);
    const TBatchPlan plan = PlanBatch(options, ".OGG", inputs);
    std::string expected = c.refusal;
    // The shared-output message holds two paths, so every DIR/ is replaced. The search starts
    // again from the front each time, so the folder's own path must not contain DIR/ or the loop
    // would not end.
    for (size_t at; (at = expected.find("DIR/")) != std::string::npos;) expected.replace(at, 4, dir / "");
    // `refused` counts inputs, while the plan is indexed by items. SheetEnd moves from an input's
    // first item to the first item of the next input, so with 01.wav before disc.cue and `refused`
    // at 1, one step reaches the sheet's first item.
    size_t k = 0, item = 0;
    while (k < c.refused) item = plan.SheetEnd(item), ++k;
    // Stops the test before the index is used if the plan holds fewer items than the case expects.
    ASSERT_LT(item, plan.Items.size());
    EXPECT_EQ(plan.Items[item].Refusal, expected);
  }
}

// A file no reader takes is refused by its conversion; its usual name is
// left to the inputs that can be read.
TEST(BatchPlan, AnUnreadableInputClaimsNoOutputName) {
  TempDir dir;
  test::WriteText(dir / "song.OGG", "not audio the readers take\n");
  Flac(dir / "song.flac", {});
  // Both inputs would usually be named song.MP3. If the unreadable one, which comes first, claimed
  // that name, the FLAC would be refused as a second input with the same output.
  const TBatchPlan plan = PlanBatch({}, ".MP3", std::vector<std::string>{dir / "song.OGG", dir / "song.flac"});
  ASSERT_EQ(plan.Items.size(), 2u);
  EXPECT_TRUE(plan.Items[0].Unreadable());
  EXPECT_EQ(plan.Items[1].Refusal, "");
  EXPECT_EQ(plan.Items[1].Output, dir / "song.MP3");
}

}  // namespace
}  // namespace qm
