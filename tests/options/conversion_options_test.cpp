// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "apps/converter/command_line.h"
#include "apps/converter/option_tables.h"
#include "apps/converter/conversion_options.h"
#include "apps/converter/converter_texts.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace option_messages;
using TReplayGain = TConversionOptions::TReplayGain;

// Checks how command lines of the two option sets become a TConversionOptions and what is refused
// on the way. Parse runs the parser on the table of a set; UsageError turns a refusal into its
// text, so that whole tables of bad lines can be compared by message. Expected texts are built
// with Say from the option_messages constants, so they follow a rewording. The last two tests go
// past the parser: CheckConversionOptions weighs the options against the inputs and the terminal,
// and ConversionNotice tells of a bitrate that had to be replaced.
TConverterCommandLine Parse(TOptionSet set, const std::vector<std::string>& args) {
  return ParseConverterCommandLine(OptionTable(set), args);
}

// The text of the EUsageError that Parse throws, or an empty string when the line is accepted.
// Another exception type is not caught and fails the test that called.
std::string UsageError(TOptionSet set, const std::vector<std::string>& args) {
  try {
    Parse(set, args);
  } catch (const EUsageError& e) {
    return e.what();
  }
  return {};
}

TEST(ConversionOptions, VelmoraTakesItsOptionsInEveryForm) {
  // The values come in different shapes: joined to a short name (-q6), as the next argument (-b
  // 100), after an equals sign (--min-bitrate=64), and absent for the plain switch --managed.
  TConverterCommandLine l =
      Parse(TOptionSet::Velmora, {"-q6", "a.wav", "-b", "100", "--min-bitrate=64", "-M", "160", "--managed", "-t", "T",
                                  "-a", "A", "-l", "L", "-N", "3/12", "-G", "G", "--date", "1999", "-c", "mood=calme",
                                  "-c", "MOOD=doux", "-j", "2", "--", "-q"});
  const TConversionOptions& o = l.Options;
  EXPECT_EQ(o.Quality, 6);
  EXPECT_EQ(o.AverageKbps, 100);  // any value: the encoder judges it at the input
  EXPECT_EQ(o.MinKbps, 64);
  EXPECT_EQ(o.MaxKbps, 160);
  EXPECT_TRUE(o.Managed);
  // -N 3/12 is one argument but two fields: TRACKNUMBER gets 3 and TRACKTOTAL gets 12.
  for (auto [name, value] : {std::pair{"TITLE", "T"}, {"ARTIST", "A"}, {"ALBUM", "L"}, {"TRACKNUMBER", "3"},
                             {"TRACKTOTAL", "12"}, {"GENRE", "G"}, {"DATE", "1999"}})
    EXPECT_EQ(o.Tags.Get(name), value) << name;
  // -c adds, under the name in upper case; a repeated name keeps both.
  EXPECT_EQ(o.Tags.Fields().back(), (TAudioTag{"MOOD", "doux"}));
  // Get returns the first field of a repeated name, here calme, while doux stays at the back of
  // the list.
  EXPECT_EQ(o.Tags.Get("MOOD"), "calme");
  EXPECT_EQ(l.Jobs, 2);
  // After "--" an argument is a file even when it looks like an option, so "-q" ends up here.
  // a.wav stood between options and is kept too, in the order given.
  EXPECT_EQ(l.Files, (std::vector<std::string>{"a.wav", "-q"}));

  // The decimal comma is read like a point: 4,5 is 4.5.
  EXPECT_DOUBLE_EQ(Parse(TOptionSet::Velmora, {"--quality=4,5"}).Options.Quality, 4.5);
  // The value begins with a dash and is still taken as the number of -q, since -1 is the lowest
  // quality accepted.
  EXPECT_DOUBLE_EQ(Parse(TOptionSet::Velmora, {"-q", "-1"}).Options.Quality, -1);
  // No option: the usual quality, no bitrate, nothing added.
  const TConversionOptions none = Parse(TOptionSet::Velmora, {"a.wav"}).Options;
  EXPECT_EQ(none.Quality, 2);
  EXPECT_FALSE(none.AverageKbps || none.MinKbps || none.MaxKbps || none.ResampleHz);
  // Default is a state of its own, distinct from Off: the user said nothing about gain, which is
  // not the same as refusing it.
  EXPECT_EQ(none.ReplayGain, TReplayGain::Default);
}

TEST(ConversionOptions, TarnwellTakesItsOwnAndNotVelmoras) {
  TConverterCommandLine l = Parse(TOptionSet::Tarnwell, {"-r", "44100", "-b192", "-m", "m", "--tt", "T", "--tn", "4",
                                                         "--tc", "C", "-q", "5", "-o", "x.mp3", "--output-dir=out"});
  const TConversionOptions& o = l.Options;
  EXPECT_EQ(o.Mp3SampleRate, 44100);
  EXPECT_EQ(o.Mp3BitRate, TMP3BitRate::br192);
  EXPECT_EQ(o.Mp3Mode, TMP3Mode::mmMono);
  // True once the line has chosen a rate and bitrate, false below for a line that names neither.
  // ConversionNotice depends on this flag, as the last test of the file shows.
  EXPECT_TRUE(o.Mp3RateChosen);
  EXPECT_EQ(o.Mp3Comment, "C");
  EXPECT_EQ(o.Tags.Get("TITLE"), "T");
  EXPECT_EQ(o.Mp3AlgorithmQuality, 5);  // Tarnwell's -q is lame's
  // -o and --output-dir on one line do not disturb each other in the parser: each value lands in
  // its own field.
  EXPECT_EQ(o.Output, "x.mp3");
  EXPECT_EQ(o.OutputDir, "out");
  EXPECT_FALSE(Parse(TOptionSet::Tarnwell, {"a.wav"}).Options.Mp3RateChosen);
  // The title is -t for one program and --tt for the other, and -V belongs to Tarnwell alone. The
  // message names the option without the value that followed it.
  EXPECT_EQ(UsageError(TOptionSet::Tarnwell, {"-t", "T"}), Say(kUnknownOption, "-t"));
  EXPECT_EQ(UsageError(TOptionSet::Velmora, {"-V", "2"}), Say(kUnknownOption, "-V"));
}

// Each new row sets its field, and only that: what the pipelines read.
TEST(ConversionOptions, TheRowsOfTheAlbumTheSoundAndTheBitrateModes) {
  using Check = std::function<void(const TConversionOptions&)>;
  // One command line and the function that inspects its result. The rows read fields of different
  // types, so a plain expected value would not do.
  struct Case {
    TOptionSet set;
    std::vector<std::string> args;
    Check check;
  } cases[] = {
      {TOptionSet::Velmora, {"--resample", "22050", "--downmix", "--ignorelength"},
       [](const TConversionOptions& o) {
         EXPECT_EQ(o.ResampleHz, 22050);
         EXPECT_TRUE(o.Downmix && o.IgnoreLength);
       }},
      {TOptionSet::Tarnwell, {"-a", "--ignorelength"},
       [](const TConversionOptions& o) { EXPECT_TRUE(o.Downmix && o.IgnoreLength); }},
      {TOptionSet::Velmora, {"-n", "%a/%l/%n %t", "--picture", "front.jpg", "--picture=back.png", "--whole"},
       [](const TConversionOptions& o) {
         EXPECT_EQ(o.NamePattern, "%a/%l/%n %t");
         // A repeated --picture adds to the list in the order typed; it does not replace the
         // earlier one.
         EXPECT_EQ(o.Pictures, (std::vector<std::string>{"front.jpg", "back.png"}));
         EXPECT_TRUE(o.Whole);
       }},
      {TOptionSet::Tarnwell, {"--ti", "a.jpg", "--picture", "b.png"},
       [](const TConversionOptions& o) { EXPECT_EQ(o.Pictures, (std::vector<std::string>{"a.jpg", "b.png"})); }},
      {TOptionSet::Velmora, {"--no-picture"}, [](const TConversionOptions& o) { EXPECT_TRUE(o.NoPicture); }},
      {TOptionSet::Velmora, {"--replaygain"},
       [](const TConversionOptions& o) { EXPECT_EQ(o.ReplayGain, TReplayGain::Track); }},
      {TOptionSet::Tarnwell, {"--no-replaygain"},
       [](const TConversionOptions& o) { EXPECT_EQ(o.ReplayGain, TReplayGain::Off); }},
      {TOptionSet::Velmora, {"--album-gain"},
       [](const TConversionOptions& o) { EXPECT_EQ(o.ReplayGain, TReplayGain::Album); }},
      // Velmora's --album stays the album tag; Tarnwell's is the album mode.
      {TOptionSet::Velmora, {"--album", "Les Îles"},
       [](const TConversionOptions& o) {
         EXPECT_EQ(o.Tags.Get("ALBUM"), "Les Îles");
         EXPECT_EQ(o.ReplayGain, TReplayGain::Default);
       }},
      {TOptionSet::Tarnwell, {"--album"}, [](const TConversionOptions& o) { EXPECT_EQ(o.ReplayGain, TReplayGain::Album); }},
      // lame's bitrate modes; the last of -V, --abr, --preset counts.
      {TOptionSet::Tarnwell, {"-V", "9.999"},
       [](const TConversionOptions& o) { EXPECT_DOUBLE_EQ(*o.Mp3VbrQuality, 9.999); }},
      {TOptionSet::Tarnwell, {"-V2,5"}, [](const TConversionOptions& o) { EXPECT_DOUBLE_EQ(*o.Mp3VbrQuality, 2.5); }},
      {TOptionSet::Tarnwell, {"--abr", "192", "-V", "0"},
       [](const TConversionOptions& o) {
         // 0 is a real quality, not a missing one, which is why the value itself is read here. The
         // -V that came later also has to clear the average of 192 set by --abr, or two modes
         // would be active at once.
         EXPECT_EQ(*o.Mp3VbrQuality, 0);
         EXPECT_FALSE(o.Mp3AverageKbps);
       }},
      {TOptionSet::Tarnwell, {"--preset", "medium"}, [](const TConversionOptions& o) { EXPECT_EQ(*o.Mp3VbrQuality, 4); }},
      {TOptionSet::Tarnwell, {"--preset", "standard"}, [](const TConversionOptions& o) { EXPECT_EQ(*o.Mp3VbrQuality, 2); }},
      {TOptionSet::Tarnwell, {"-V", "5", "--preset=extreme"},
       [](const TConversionOptions& o) { EXPECT_EQ(*o.Mp3VbrQuality, 0); }},
      {TOptionSet::Tarnwell, {"-V", "5", "--preset", "insane"},
       [](const TConversionOptions& o) {
         // insane means a constant 320 kbit/s, so it clears the -V 5 before it, leaves no average,
         // and counts as a rate the user chose.
         EXPECT_FALSE(o.Mp3VbrQuality || o.Mp3AverageKbps);
         EXPECT_EQ(o.Mp3BitRate, TMP3BitRate::br320);
         EXPECT_TRUE(o.Mp3RateChosen);
       }},
      {TOptionSet::Tarnwell, {"-V", "5", "--preset", "160"},
       [](const TConversionOptions& o) {
         // A preset given as a number is an average bitrate, so 160 has the same effect here as
         // --abr 160 would: the average is set and the earlier -V 5 is dropped.
         EXPECT_EQ(o.Mp3AverageKbps, 160);
         EXPECT_FALSE(o.Mp3VbrQuality);
       }},
  };
  for (const Case& c : cases) {
    // Names the row in a failure; the line number alone would point into a lambda without its
    // arguments.
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The parsed result is a temporary that lives until the end of this statement. A check may
    // read the reference it receives but must not keep it.
    c.check(Parse(c.set, c.args).Options);
  }
}

TEST(ConversionOptions, BadValuesAndCombinationsAreUsageErrorsThatSayWhatIsAccepted) {
  constexpr auto V = TOptionSet::Velmora;
  constexpr auto T = TOptionSet::Tarnwell;
  // The rows are of two kinds. In some a single value is outside its range, list or form: 128k
  // fails because a number must fill the whole argument. In others the values are good alone but
  // contradict one another: -b 128 with -m 160 puts the minimum above the average, and --preset
  // insane with -b 320 is refused although both ask for 320.
  struct Case {
    TOptionSet set;
    std::vector<std::string> args;
    // The whole message, with the value as it was typed and the limits as the user sees them. For
    // -V 10 these are 0 and 9,999, printed with a comma although 9.999 with a point is accepted as
    // input.
    std::string said;
  } cases[] = {
      {V, {"-q"}, Say(kNeedsNumber, "-q")},
      {V, {"-q", "10.5"}, Say(kInvalidRange, kQualityNoun, "10.5", "-1", "10")},
      {V, {"-q", "haute"}, Say(kInvalidRange, kQualityNoun, "haute", "-1", "10")},
      {V, {"-b", "0"}, Say(kInvalidRange, kBitrateNoun, "0", "1", "2000000")},
      {V, {"-b", "128k"}, Say(kInvalidRange, kBitrateNoun, "128k", "1", "2000000")},
      {V, {"--resample", "100"}, Say(kInvalidRange, kRateNoun, "100", "8000", "192000")},
      // oggenc's bitrate rules: the limits frame the average and each other.
      {V, {"--managed"}, kManagedNeedsBitrate},
      {V, {"-b", "128", "-m", "160"}, kMinAboveAverage},
      {V, {"-b", "128", "--max-bitrate", "96"}, kMaxBelowAverage},
      {V, {"-m", "160", "-M", "96"}, kMinAboveMax},
      {V, {"-c", "sans signe egal"}, Say(kBadComment, "sans signe egal")},
      {V, {"-c", "=valeur"}, Say(kBadComment, "=valeur")},
      {V, {"-n", "%a/%x"}, Say(kBadPattern, "%a/%x")},
      {V, {"-n", "%t%"}, Say(kBadPattern, "%t%")},
      {V, {"-n", ""}, Say(kBadPattern, "")},
      {V, {"-n", "%t", "-o", "x.ogg"}, kOutputAndPattern},
      {V, {"--picture", "a.jpg", "--no-picture"}, kPictureAndNoPicture},
      {T, {"-r", "44000"}, Say(kInvalidListed, kRateNoun, "44000", kHertz, "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000")},
      {T, {"-b", "130"},
       Say(kInvalidListed, kBitrateNoun, "130", kKbps, "8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320")},
      {T, {"-m", "x"}, Say(kInvalidWord, kModeNoun, "x", kModeWords)},
      {T, {"-V", "10"}, Say(kInvalidRange, kVbrNoun, "10", "0", "9,999")},
      {T, {"-V", "-1"}, Say(kInvalidRange, kVbrNoun, "-1", "0", "9,999")},
      {T, {"--abr", "400"}, Say(kInvalidRange, kBitrateNoun, "400", "8", "320")},
      {T, {"-q", "10"}, Say(kInvalidRange, kAlgorithmNoun, "10", "0", "9")},
      {T, {"-q", "2.5"}, Say(kInvalidRange, kAlgorithmNoun, "2.5", "0", "9")},
      {T, {"--preset", "loud"}, Say(kInvalidWord, kPresetNoun, "loud", kPresetWords)},
      {T, {"--preset", "400"}, Say(kInvalidWord, kPresetNoun, "400", kPresetWords)},
      {T, {"-b", "192", "-V", "2"}, kConstantWithVariable},
      {T, {"--preset", "insane", "-b", "320"}, kConstantWithVariable},
      {T, {"-o", ""}, kEmptyOutput},
      {T, {"--output-dir="}, kEmptyOutputDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A line that stops being refused gives an empty string here, so it fails as well as one
    // refused with another message.
    EXPECT_EQ(UsageError(c.set, c.args), c.said);
  }
}

// lame's "in.wav out.mp3": two names, a source then no source.
TEST(ConversionOptions, TarnwellsSecondNameIsTheOutputWhenItIsNoSource) {
  test::TempDir dir;
  const std::string a = dir / "a.wav", b = dir / "b.wav", old = dir / "old.MP3";
  // One letter is no audio: the second name is judged without sound in the files, by what exists
  // under that name and how it ends.
  for (const std::string& f : {a, b, old}) test::WriteText(f, "x");
  // A folder is neither a source nor a possible output file, so it has to exist for its row below
  // to mean anything.
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string output;  // "" : stays a batch of the files given
  } cases[] = {
      {{a, dir / "out.mp3"}, dir / "out.mp3"},
      {{a, dir / "new-name"}, dir / "new-name"},  // no such file
      {{a, old}, old},                            // an existing .mp3, any case: replaced, as by -o
      {{"-", dir / "out.mp3"}, dir / "out.mp3"},  // standard input is a source
      {{a, b}, ""},                               // two sources
      {{a, "-"}, ""},                             // standard input twice is refused later
      {{a, dir / "folder"}, ""},
      {{dir / "missing.wav", dir / "out.mp3"}, ""},  // the first is no source
      {{a, b, dir / "out.mp3"}, ""},                 // three names
      {{"-o", dir / "x.mp3", a, dir / "out.mp3"}, dir / "x.mp3"},  // -o said it already
      {{"--output-dir", dir.Path(), a, dir / "out.mp3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TConverterCommandLine l = Parse(TOptionSet::Tarnwell, c.args);
    EXPECT_EQ(l.Options.Output, c.output);
    // A row with no output leaves its names in the list, and in the -o row the first argument is
    // an option rather than a file, so neither fits the comparison below.
    if (c.output.empty() || c.args[0] == "-o") continue;
    // The name taken as output must leave the list of files. If it stayed, the program would also
    // try to convert it.
    EXPECT_EQ(l.Files, std::vector<std::string>{c.args[0]});
  }
  // Velmora keeps oggenc's way: every name is a source.
  EXPECT_EQ(Parse(TOptionSet::Velmora, {a, dir / "out.ogg"}).Files.size(), 2u);
}

TEST(ConversionOptions, WhatTheOptionsSayAboutTheInputs) {
  test::TempDir dir;
  // Each object departs from the defaults in one field at most, so a verdict can be put down to
  // that field.
  TConversionOptions none, output, title, toDir, missingDir, outputInMissing, toStandardOutput;
  output.Output = "x.ogg";
  title.Tags.Set("TITLE", "T");
  toDir.OutputDir = dir.Path();
  missingDir.OutputDir = dir / "nowhere";
  // The file and its folder are both missing; the expected message names the folder, nowhere, and
  // not x.ogg.
  outputInMissing.Output = dir / "nowhere/x.ogg";
  toStandardOutput.Output = "-";
  // Inputs that do not exist: the checks open none.
  struct Case {
    const char* why;
    // A reference to one of the objects above, which must therefore outlive the table.
    const TConversionOptions& options;
    std::vector<std::string> inputs;
    // Whether standard output is a terminal, handed in as a plain value so that the test needs no
    // terminal. It matters when the audio would go there: "-" with no output name is refused,
    // while the same input with x.ogg passes.
    bool terminal;
    // 2 for a line that contradicts itself or its inputs, 1 for a folder that is not there, 0 for
    // a go-ahead with an empty message.
    int status;
    std::string said;
  } cases[] = {
      {"one output name for several inputs", output, {"a.wav", "b.wav"}, false, 2, kOutputForSeveral},
      {"one title for a whole album", title, {"a.wav", "b.wav"}, false, 2, kTitleForSeveral},
      {"standard input cannot be read twice", none, {"-", "-"}, false, 2, kStandardInputTwice},
      {"audio bytes would land on the terminal", none, {"-"}, true, 2, kOutputIsTerminal},
      {"so would -o - on a terminal", toStandardOutput, {"a.wav"}, true, 2, kOutputIsTerminal},
      {"a missing output folder is named", missingDir, {"a.wav"}, false, 1, Say(kFolderNotFound, (dir / "nowhere").c_str())},
      {"so is the missing folder of -o", outputInMissing, {"a.wav"}, false, 1,
       Say(kFolderNotFound, (dir / "nowhere").c_str())},
      {"standard input to a pipe", none, {"-"}, false, 0, ""},
      {"standard input to a named file, on a terminal", output, {"-"}, true, 0, ""},
      {"a title for one input", title, {"a.wav"}, false, 0, ""},
      {"an existing output folder", toDir, {"a.wav", "b.wav"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TOptionsVerdict v = CheckConversionOptions(c.options, c.inputs, c.terminal);
    EXPECT_EQ(v.Status, c.status);
    EXPECT_EQ(v.Message, c.said);
  }
}

TEST(ConversionOptions, AnMp3BitrateTheRateCannotHaveIsSaidWithTheOneUsed) {
  TConversionOptions o;
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), "");  // the usual settings say nothing, as ever
  o.Mp3RateChosen = true;
  // The settings are still the defaults, 128 kbit/s at 11025 Hz; the flag alone makes the
  // difference between silence and a notice that 64 will be used.
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), Say(kBitrateNotAtRate, 128, 11025, 64));
  o.Mp3SampleRate = 44100;
  o.Mp3BitRate = TMP3BitRate::br192;
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), "");
  o.Mp3BitRate = TMP3BitRate::br8;  // MPEG-1 starts at 32
  // The replacement can go either way: down from 128 to 64 at 11025 Hz, up from 8 to 32 at 44100
  // Hz.
  EXPECT_EQ(ConversionNotice(o, TOptionSet::Tarnwell), Say(kBitrateNotAtRate, 8, 44100, 32));
}

}  // namespace
}  // namespace qm
