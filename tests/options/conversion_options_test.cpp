#include <gtest/gtest.h>

#include "apps/converter/conversion_options.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using enum TVorbisBitRate;

struct Parsed {
  std::string error;
  TConversionOptions options;
  std::vector<std::string> rest;
};

Parsed Parse(TOptionSet set, std::vector<std::string> args) {
  Parsed p;
  p.error = TakeConversionOptions(args, set, p.options);
  p.rest = args;
  return p;
}

TEST(ConversionOptions, VelmoraTakesItsOptionsInEveryFormAndLeavesTheRest) {
  Parsed p = Parse(TOptionSet::Velmora, {"-q6", "a.wav", "-b", "128", "--min-bitrate=96", "--max-bitrate", "160",
                                         "-t", "T", "-a", "A", "-l", "L", "-N", "3/12", "-G", "G", "--date", "1999",
                                         "-c", "mood=calme", "-c", "MOOD=doux", "-j", "2", "--", "-q"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.Quality, 6);
  EXPECT_EQ(p.options.NominalBitrate, br128);
  EXPECT_EQ(p.options.MinimumBitrate, br96);
  EXPECT_EQ(p.options.MaximumBitrate, br160);
  for (auto [name, value] : {std::pair{"TITLE", "T"}, {"ARTIST", "A"}, {"ALBUM", "L"}, {"TRACKNUMBER", "3"},
                             {"TRACKTOTAL", "12"}, {"GENRE", "G"}, {"DATE", "1999"}})
    EXPECT_EQ(p.options.Tags.Get(name), value) << name;
  // -c adds, under the name in upper case; a repeated name keeps both.
  EXPECT_EQ(p.options.Tags.Fields().back(), (TAudioTag{"MOOD", "doux"}));
  EXPECT_EQ(p.options.Tags.Get("MOOD"), "calme");
  // Other options, and everything after "--", are left for the rest of the line.
  EXPECT_EQ(p.rest, (std::vector<std::string>{"a.wav", "-j", "2", "--", "-q"}));

  EXPECT_DOUBLE_EQ(Parse(TOptionSet::Velmora, {"--quality=4,5"}).options.Quality, 4.5);
  EXPECT_DOUBLE_EQ(Parse(TOptionSet::Velmora, {"-q", "-1"}).options.Quality, -1);
  // No option: the usual quality, quality-driven.
  EXPECT_EQ(Parse(TOptionSet::Velmora, {"a.wav"}).options.Quality, 2);
  EXPECT_EQ(Parse(TOptionSet::Velmora, {"a.wav"}).options.NominalBitrate, brAutoSelect);
}

TEST(ConversionOptions, TarnwellTakesItsOwnAndNotVelmoras) {
  Parsed p = Parse(TOptionSet::Tarnwell, {"-r", "44100", "-b192", "-m", "m", "--tt", "T", "--tn", "4", "--tc",
                                          "C", "-q", "5", "-o", "x.mp3", "--output-dir=out"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.Mp3SampleRate, 44100);
  EXPECT_EQ(p.options.Mp3BitRate, TMP3BitRate::br192);
  EXPECT_EQ(p.options.Mp3Mode, TMP3Mode::mmMono);
  EXPECT_TRUE(p.options.Mp3RateChosen);
  EXPECT_EQ(p.options.Mp3Comment, "C");
  EXPECT_EQ(p.options.Tags.Get("TITLE"), "T");
  EXPECT_EQ(p.options.Output, "x.mp3");
  EXPECT_EQ(p.options.OutputDir, "out");
  EXPECT_EQ(p.rest, (std::vector<std::string>{"-q", "5"}));
  EXPECT_FALSE(Parse(TOptionSet::Tarnwell, {"a.wav"}).options.Mp3RateChosen);
}

TEST(ConversionOptions, BadValuesAreUsageErrorsThatSayWhatIsAccepted) {
  struct Case {
    TOptionSet set;
    std::vector<std::string> args;
    const char* said;  // part of the message
  } cases[] = {
      {TOptionSet::Velmora, {"-q"}, "attend une valeur"},
      {TOptionSet::Velmora, {"-q", "10.5"}, "de -1 à 10"},
      {TOptionSet::Velmora, {"-q", "haute"}, "qualité invalide"},
      // Only the bitrates of the writer's table, which the message lists.
      {TOptionSet::Velmora, {"-b", "100"}, "45, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320, 499"},
      // Limits need a nominal bitrate, and must frame it.
      {TOptionSet::Velmora, {"--max-bitrate", "160"}, "demandent -b"},
      {TOptionSet::Velmora, {"-b", "128", "--min-bitrate", "160"}, "minimal"},
      {TOptionSet::Velmora, {"-b", "128", "--max-bitrate", "96"}, "maximal"},
      {TOptionSet::Velmora, {"-c", "sans signe egal"}, "NOM=VALEUR"},
      {TOptionSet::Velmora, {"-c", "=valeur"}, "NOM=VALEUR"},
      {TOptionSet::Tarnwell, {"-r", "44000"}, "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000"},
      {TOptionSet::Tarnwell, {"-b", "130"}, "8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192"},
      {TOptionSet::Tarnwell, {"-m", "x"}, "m : mono"},
      {TOptionSet::Tarnwell, {"-o", ""}, "vide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_NE(Parse(c.set, c.args).error.find(c.said), std::string::npos) << Parse(c.set, c.args).error;
  }
}

TEST(ConversionOptions, WhatTheOptionsSayAboutTheInputs) {
  test::TempDir dir;
  TConversionOptions none, output, title, toDir, missingDir, outputInMissing;
  output.Output = "x.ogg";
  title.Tags.Set("TITLE", "T");
  toDir.OutputDir = dir.Path();
  missingDir.OutputDir = dir / "nowhere";
  outputInMissing.Output = dir / "nowhere/x.ogg";
  struct Case {
    const char* why;
    const TConversionOptions& options;
    std::vector<std::string> inputs;
    bool terminal;
    int status;
    const char* said;
  } cases[] = {
      {"one output name for several inputs", output, {"a.wav", "b.wav"}, false, 2, "-o"},
      {"one title for a whole album", title, {"a.wav", "b.wav"}, false, 2, "titre"},
      {"standard input cannot be read twice", none, {"-", "-"}, false, 2, "entrée standard"},
      {"audio bytes would land on the terminal", none, {"-"}, true, 2, "terminal"},
      {"a missing output folder is named", missingDir, {"a.wav"}, false, 1, "nowhere"},
      {"so is the missing folder of -o", outputInMissing, {"a.wav"}, false, 1, "nowhere"},
      {"standard input to a pipe", none, {"-"}, false, 0, ""},
      {"standard input to a named file, on a terminal", output, {"-"}, true, 0, ""},
      {"a title for one input", title, {"a.wav"}, false, 0, ""},
      {"an existing output folder", toDir, {"a.wav", "b.wav"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TOptionsVerdict v = CheckConversionOptions(c.options, c.inputs, c.terminal);
    EXPECT_EQ(v.Status, c.status);
    EXPECT_NE(v.Message.find(c.said), std::string::npos) << v.Message;
  }
}

TEST(ConversionOptions, OutputPaths) {
  TConversionOptions none, output, toDir, toDirSlash;
  output.Output = "x.ogg";
  toDir.OutputDir = "out";
  toDirSlash.OutputDir = "/tmp/out/";
  EXPECT_EQ(OutputPathOf(none, "in/song.wav", "in/song.OGG"), "in/song.OGG");
  EXPECT_EQ(OutputPathOf(output, "in/song.wav", "in/song.OGG"), "x.ogg");
  EXPECT_EQ(OutputPathOf(toDir, "in/song.wav", "in/song.OGG"), "out/song.OGG");
  EXPECT_EQ(OutputPathOf(toDirSlash, "song.wav", "song.OGG"), "/tmp/out/song.OGG");
  EXPECT_EQ(OutputPathOf(none, "-", "-.OGG"), "-");
  EXPECT_EQ(OutputPathOf(toDir, "-", "-.OGG"), "-");
  EXPECT_EQ(OutputPathOf(output, "-", "-.OGG"), "x.ogg");
}

TEST(ConversionOptions, AnMp3BitrateTheRateCannotHaveIsSaidWithTheOneUsed) {
  TConversionOptions o;
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), "");  // the usual settings say nothing, as ever
  o.Mp3RateChosen = true;
  EXPECT_NE(ConversionNotice(o, TOptionSet::Tarnwell).find("128 kbit/s n'existe pas à 11025 Hz : le MP3 sera à 64"),
            std::string::npos);
  o.Mp3SampleRate = 44100;
  o.Mp3BitRate = TMP3BitRate::br192;
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), "");
  o.Mp3BitRate = TMP3BitRate::br8;  // MPEG-1 starts at 32
  EXPECT_NE(ConversionNotice(o, TOptionSet::Tarnwell).find("le MP3 sera à 32"), std::string::npos);
}

}  // namespace
}  // namespace qm
