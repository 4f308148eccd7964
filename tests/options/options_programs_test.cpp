// SPDX-License-Identifier: GPL-3.0-or-later
// The options as users reach for them, on the built programs; outputs read
// back with the tools people use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "apps/converter/command_line.h"
#include "apps/converter/option_tables.h"
#include "apps/converter/converter_texts.h"

#include "tests/mp3/mp3_check.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {


using test::RunResult;

// Judges the two built converters from outside. A test makes its input with sox in the folder of
// its fixture, runs a program directly or through a shell line, then looks at the exit status, the
// error text and the files left behind. Without -o or a folder option an output lands beside its
// source under the same name, with OGG or MP3 in capitals, and several tests rely on that.
// Refusals are checked by comparing the folder's listing before and after. The help, manual and
// completion tests hold the texts around the programs to the parser's own table.
const std::string kVelmora = test::BuiltProgram("velmora");
const std::string kTarnwell = test::BuiltProgram("tarnwell");

// googletest builds a new object for each test, so no test sees files that another one left in
// dir.
class Options : public testing::Test {
 protected:
  // A skip here also keeps the test body from running, so the bodies can use these tools without
  // asking again.
  void SetUp() override {
    for (const char* tool : {"sox", "ffmpeg", "ffprobe", "mpg123", "ogginfo", "oggdec"})
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  // A 1.5-second tone made by sox, without dither so that it is the same
  // every time: stereo, or mono with `channels` 1.
  std::string Tone(const std::string& name, int rate = 44100, int channels = 2) {
    const std::string path = dir / name;
    // 1.5 seconds is the length that later frame counts rest on: 66150 frames at 44100 Hz. A
    // failure is noted with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(test::Run({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", path, "synth",
                   "1.5", "sine", "440", "sine", "660", "vol", "0.5"})
                  .status,
              0);
    return path;
  }
  // A shell line, run in the test's folder.
  RunResult Shell(const std::string& line) {
    test::RunOptions options;
    options.cwd = dir.Path();
    // pipefail lets a failure early in a pipe show in the status, which would otherwise be that of
    // the last command. The line reaches bash as it stands, so any quoting is up to the caller.
    return test::Run({"bash", "-o", "pipefail", "-c", line}, options);
  }
  std::string Md5(const std::string& path) {
    RunResult r = test::Run({"md5sum", path});
    // md5sum prints 32 hexadecimal digits and then the file name; the digits alone are kept. If it
    // printed nothing the result is empty and matches no digest.
    return r.out.substr(0, 32);
  }
  test::TempDir dir;
};

// Digests of today's outputs, made from these sox tones by the programs
// before any option existed: with no option they must not change.
TEST_F(Options, WithoutOptionsTheOutputsAreByteForByteTheSame) {
  const std::string stereo = Tone("s.wav"), mono = Tone("m.wav", 22050, 1);
  // The input is checked before the outputs: a tone that differs would change the digests below
  // with no fault in the encoders.
  ASSERT_EQ(Md5(stereo), "7d261fe8f01a4fa7e4ea254912415f2a") << "sox made another tone; the digests no longer apply";
  ASSERT_EQ(Md5(mono), "581d79cda2d29e78b0b81d2f87018ef1");
  for (const std::string& in : {stereo, mono}) {
    EXPECT_EQ(test::Run({kVelmora, in}).status, 0);
    EXPECT_EQ(test::Run({kTarnwell, in}).status, 0);
  }
  // Both programs ran on both tones, so this folder now holds s and m twice, told apart by the
  // ending.
  EXPECT_EQ(Md5(dir / "s.OGG"), "6be1a2289a3869ec5559fb34dd527850");
  EXPECT_EQ(Md5(dir / "m.OGG"), "0c7036d50d4c56c57ec3dd7aaa1e730f");
  // Tarnwell's since its rate converter became band-limited (the one
  // change of a default output it was allowed).
  EXPECT_EQ(Md5(dir / "s.MP3"), "2170c75bf55b6cd74ffd46534493109d");
  EXPECT_EQ(Md5(dir / "m.MP3"), "cc29b9a1851ced01157e304d06104459");
}

// The bitrates (-b, -m, -M, --managed) are the encoder's to apply; the
// parser's side is in conversion_options_test.cpp.
TEST_F(Options, VelmorasQuality) {
  const std::string in = Tone("song.wav");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> said;  // in what ogginfo says
  } cases[] = {
      {{"-q", "6"}, {"Nominal bitrate: 192.000000 kb/s", "Upper bitrate not set"}},
      {{"-q", "-1"}, {"Nominal bitrate: 45.000000 kb/s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // The rows share one output name, so a later row replaces the file of the one before. That is
    // why a bad status ends the test: it might otherwise measure the previous row's file.
    std::vector<std::string> argv = {kVelmora, "-o", dir / "out.ogg"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(in);
    RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = test::OggInfo(dir / "out.ogg");
    for (const std::string& s : c.said) EXPECT_NE(info.find(s), std::string::npos) << info;
    // 1.5 s at 44100 Hz is 66150 frames; the quality changes the size of the file but not its
    // length.
    EXPECT_EQ(test::OggFrames(dir / "out.ogg", 2), 66150u);
  }
}

TEST_F(Options, TarnwellsRateBitrateAndChannelMode) {
  const std::string stereo = Tone("stereo.wav"), mono = Tone("mono.wav", 44100, 1);
  struct Case {
    std::vector<std::string> options;
    std::string in;
    // What the output must have, which is not always what was asked. With -r 22050 and no -b the
    // bitrate stays at the default 128; with -m m alone the rate is the default 11025 Hz, where
    // 128 becomes 64. Joint stereo from a mono source gives two channels.
    int rate, kbps, channels;
  } cases[] = {
      {{"-r", "44100", "-b", "192"}, stereo, 44100, 192, 2},
      {{"-r", "22050", "-m", "m"}, stereo, 22050, 128, 1},  // mixed down by the encoder
      {{"-r", "48000", "-b", "256", "-m", "j"}, mono, 48000, 256, 2},
      {{"-m", "m"}, mono, 11025, 64, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> argv = {kTarnwell, "-o", dir / "out.mp3"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(c.in);
    RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    test::TStreamInfo info = test::Probe(dir / "out.mp3");
    EXPECT_EQ(info.rate, c.rate);
    // The probe counts in bits per second, the table in thousands of them.
    EXPECT_EQ(info.bitRate, c.kbps * 1000);
    EXPECT_EQ(info.channels, c.channels);
    test::TDecoded d = test::Decode(dir / "out.mp3");
    EXPECT_EQ(d.messages, "");
    // 1.5 s whatever the rate (the rate converter rounds up): the
    // information frame says what to drop.
    EXPECT_EQ(d.Frames(), static_cast<size_t>((c.rate * 3 + 1) / 2));
  }
}

TEST_F(Options, AtTheInputsOwnRateTheSamplesReachTheEncoderUnchanged) {
  const std::string in = Tone("song.wav", 44100, 2);
  // 320 kbit/s keeps the encoder's own loss small, so that a larger difference would have to come
  // from a change made before it.
  ASSERT_EQ(test::Run({kTarnwell, "-r", "44100", "-b", "320", in}).status, 0);
  test::TDecoded d = test::Decode(dir / "song.MP3");
  const test::Bytes wav = test::ReadFile(in);
  // The header of the plain 16-bit WAV written by sox takes 44 bytes; what follows is the samples.
  const std::vector<int16_t> source = test::BytesToS16(test::Bytes(wav.begin() + 44, wav.end()));
  // The loop below indexes both lists with one counter, so equal lengths must be certain first.
  ASSERT_EQ(d.samples.size(), source.size());
  // A rate converter at ratio 1 still low-passes at 0.4 of the rate; the
  // encoder alone leaves a 320 kbit/s tone within a few steps.
  double worst = 0;
  // Samples are compared at the same position, so a delay counts as an error too. At half of full
  // scale, a 440 Hz tone one sample late is off by up to about 2 x 3.14 x 440 / 44100 x 16384, or
  // 1027 steps, well over the limit of 200.
  for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(double(d.samples[i]) - source[i]));
  EXPECT_LT(worst, 200);
}

TEST_F(Options, AnMp3BitrateTheRateCannotHaveIsSaidOnceForTheBatch) {
  const std::string a = Tone("a.wav"), b = Tone("b.wav");
  RunResult r = test::Run({kTarnwell, "-r", "11025", "-b", "128", a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = "128 kbit/s n'existe pas à 11025 Hz : le MP3 sera à 64 kbit/s";
  ASSERT_NE(r.err.find(line), std::string::npos) << r.err;
  // The first and the last occurrence are at the same place, so the line is there once although
  // two files were converted.
  EXPECT_EQ(r.err.find(line), r.err.rfind(line));
  // The file really has the bitrate that the notice announced.
  EXPECT_EQ(test::Probe(dir / "a.MP3").bitRate, 64000);
}

// A WAV tagged by ffmpeg, as a ripper's would be.
std::string TaggedWav(test::TempDir& dir, const std::string& source) {
  const std::string path = dir / "tagged.wav";
  // The accents make the later tests cover text encoding. The comment matters as well: in the Ogg
  // file it stands as a second COMMENT, while in the MP3 the program's own line or --tc takes its
  // place.
  EXPECT_EQ(test::Run({"ffmpeg", "-loglevel", "error", "-y", "-i", source, "-metadata", "title=Été à Paris", "-metadata",
                 "artist=Zoë", "-metadata", "album=Les Îles", "-metadata", "date=1999", "-metadata", "track=3",
                 "-metadata", "comment=Prise 2", path})
                .status,
            0);
  return path;
}

TEST_F(Options, VelmoraWritesTheWavsTagsAfterItsOwnLineAndTheCommandLineWins) {
  const std::string in = TaggedWav(dir, Tone("song.wav"));
  RunResult r = test::Run({kVelmora, "-a", "Autre artiste", "-c", "mood=calme", in});
  ASSERT_EQ(r.status, 0) << r.err;
  // The list is compared whole, so order and repeats count: the program's line, then the command
  // line's tags, then those of the WAV that were not replaced. Zoë is gone because -a gave another
  // artist, yet both COMMENT fields stay, since the program's own line does not stand in the way
  // of the WAV's.
  EXPECT_EQ(test::UserComments(dir / "tagged.OGG"),
            (std::vector<std::string>{"COMMENT=Conversion par Quillmoor", "ARTIST=Autre artiste", "MOOD=calme",
                                      "TITLE=Été à Paris", "ALBUM=Les Îles", "DATE=1999", "TRACKNUMBER=3",
                                      "COMMENT=Prise 2"}));
  RunResult v = test::Run({"vorbiscomment", "-l", dir / "tagged.OGG"});
  EXPECT_NE(v.out.find("TITLE=Été à Paris"), std::string::npos) << v.out;
}

// Reads lines such as TAG:title=One into a map. The equals sign is at position 9 there, so the
// name is the 5 characters from position 4 and the value is the rest, further equals signs
// included. Lines without the TAG: prefix are passed over.
std::map<std::string, std::string> FfprobeTags(const std::string& path) {
  RunResult r = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", path});
  std::map<std::string, std::string> tags;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (auto eq = line.find('='); line.rfind("TAG:", 0) == 0 && eq != std::string::npos)
      tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
  return tags;
}

TEST_F(Options, TarnwellWritesAnId3v2TagAndKeepsItsComment) {
  const std::string in = TaggedWav(dir, Tone("song.wav"));
  struct Case {
    const char* why;
    std::vector<std::string> options;
    // Only the names listed are compared. One that the file lacks reads as an empty string from
    // the map and so fails against its expected value.
    std::map<std::string, std::string> v2;  // as ffprobe reads them
    // ID3v1 text in Latin-1 bytes: C9 is É, E9 is é, E0 is à. A title that Latin-1 cannot hold is
    // expected to be empty, not cut down to the part that fits.
    const char* v1Title;
    const char* v1Comment;
  } cases[] = {
      {"the WAV's own tags, Latin-1 text",
       {},
       {{"title", "Été à Paris"}, {"artist", "Zoë"}, {"album", "Les Îles"}, {"track", "3"},
        {"comment", "Conversion par Quillmoor"}},
       "\xC9t\xE9 \xE0 Paris",
       "Conversion par Quillmoor"},
      {"the command line's over them, UTF-16 where Latin-1 cannot hold it",
       {"--tt", "東京 ballad", "--tn", "4/12", "--tc", "Mon commentaire"},
       {{"title", "東京 ballad"}, {"artist", "Zoë"}, {"track", "4/12"}, {"comment", "Mon commentaire"}},
       "",
       "Mon commentaire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = {kTarnwell, "-o", dir / "out.mp3"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(in);
    RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    auto tags = FfprobeTags(dir / "out.mp3");
    for (const auto& [name, value] : c.v2) EXPECT_EQ(tags[name], value) << name;
    test::TId3v1 v1 = test::ReadId3v1(test::ReadFile(dir / "out.mp3"));
    EXPECT_EQ(v1.title, c.v1Title);
    EXPECT_EQ(v1.comment, c.v1Comment);
    // The information frame follows the ID3v2 tag: an exact length.
    test::TDecoded d = test::Decode(dir / "out.mp3");
    EXPECT_EQ(d.messages, "");
    // No -r was given, so the rate is the default 11025 Hz: (33075 + 1) / 2 = 16538 frames. A tag
    // counted as audio, or padding left in, would change the number.
    EXPECT_EQ(d.Frames(), (11025u * 3 + 1) / 2);
  }
}

TEST_F(Options, OutputNamesAndFolders) {
  const std::string a = Tone("a.wav"), b = Tone("b.wav");
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
  RunResult r = test::Run({kVelmora, "--output-dir", dir / "out", a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(dir / "out/a.OGG") && test::Exists(dir / "out/b.OGG"));
  // The folder option moves the output; it must not leave a copy beside the source.
  EXPECT_FALSE(test::Exists(dir / "a.OGG"));

  r = test::Run({kTarnwell, "-o", dir / "named.mp3", a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Probe(dir / "named.mp3").rate, 11025);

  // These runs use sources that exist, so the refusal comes from the options. Status 1 stands for
  // a missing folder and 2 for a line that cannot apply to its inputs; said is a fragment to look
  // for in the error text.
  struct Case {
    std::vector<std::string> argv;
    int status;
    const char* said;
  } refused[] = {
      {{kVelmora, "--output-dir", dir / "nowhere", a}, 1, "nowhere"},
      {{kTarnwell, "-o", dir / "nowhere/x.mp3", a}, 1, "nowhere"},
      {{kVelmora, "-o", dir / "x.ogg", a, b}, 2, "-o"},
      {{kVelmora, "-t", "Un titre", a, b}, 2, "titre"},
      {{kTarnwell, "--tt", "Un titre", a, b}, 2, "titre"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    // Taken anew for each row, because the conversions above have already left files here.
    const auto before = test::FolderNames(dir.Path());
    r = test::Run(c.argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(test::FolderNames(dir.Path()), before);  // nothing written
  }
}

TEST_F(Options, PipesFromSoxAndToStandardOutput) {
  // sox cannot go back in a pipe to write the length into the header, so the full frame count
  // below shows that the converter read on to the end of the stream. Dither is left on here, since
  // lengths are compared and not bytes.
  const std::string sox = "sox -n -r 44100 -c 2 -b 16 -t wav - synth 1.5 sine 440 vol 0.5";
  // The slash binds tighter than the plus, so each path is complete before it is joined to the
  // command. The Tone call in the last row makes its file while the table is being built, before a
  // command runs.
  struct Case {
    std::string command;
    std::string output;
  } cases[] = {
      {sox + " | " + kVelmora + " - -o " + dir / "x.OGG", dir / "x.OGG"},
      {sox + " | " + kVelmora + " - > " + dir / "y.ogg", dir / "y.ogg"},
      {kVelmora + " -o - " + Tone("t.wav") + " > " + dir / "z.ogg", dir / "z.ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RunResult r = Shell(c.command);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::OggFrames(c.output, 2), 66150u);
  }
  // The same pipe into the other program, whose default rate of 11025 Hz sets the length to
  // expect.
  RunResult r = Shell(sox + " | " + kTarnwell + " - -o " + dir / "p.mp3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Decode(dir / "p.mp3").Frames(), (11025u * 3 + 1) / 2);
}

TEST_F(Options, AFailureOnStandardOutputSaysTheOutputIsIncomplete) {
  // Far more than a pipe holds, and a reader that leaves after 100 bytes.
  const std::string in = dir / "long.wav";
  // 30 s of 16-bit mono is 30 x 44100 x 2 = 2646000 bytes, and noise compresses badly, so the
  // encoded stream stays large too. A short tone could fit in the pipe and finish before the
  // reader's departure was noticed.
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", in, "synth", "30", "noise", "vol", "0.3"}).status, 0);
  // PIPESTATUS[0] is the converter's own status; head succeeds after its 100 bytes. It has to be
  // read straight after the pipe, before another command replaces it.
  RunResult r = Shell(kVelmora + " -o - " + in + " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}");
  // A process killed by the broken pipe would show as 128 + 13 = 141 in bash. Status 1 means the
  // program lived to see the failed write and could report it.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("la sortie standard est incomplète"), std::string::npos) << r.err;
}

// The option names a text shows: each -x or --name that is not inside a
// word (A-law, UTF-8 and -1 are none).
std::set<std::string> NamesIn(const std::string& text) {
  std::set<std::string> names;
  // The first group takes the character before the dash, the second the name itself, which is why
  // the second is what gets stored. In A-law the dash follows a letter and nothing matches; in -V2
  // the name stops at the digit and gives -V.
  static const std::regex name("(^|[^A-Za-z0-9\\-])(--?[A-Za-z][A-Za-z-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    names.insert((*it)[2]);
  return names;
}

// Flattens the table to single names. A row with several spellings yields each of them, so
// documenting just one of a pair is not enough for the comparisons below.
std::set<std::string> TableNames(TOptionSet set) {
  std::set<std::string> names;
  for (const TOptionRow& row : OptionTable(set).Rows)
    for (const std::string& n : row.NameList()) names.insert(n);
  return names;
}

// What --help and the built manual page list is what the parser accepts:
// every entry of their option lists is a name of the table, every name of
// the table has an entry, and no other option is mentioned anywhere.
TEST_F(Options, HelpAndManualListEveryOptionTheParserTakesAndNothingElse) {
  for (auto [program, set] : {std::pair{kVelmora, TOptionSet::Velmora}, {kTarnwell, TOptionSet::Tarnwell}}) {
    SCOPED_TRACE(program);
    std::set<std::string> table = TableNames(set);
    // "--" is no name a pattern can tell from a dash in the text: its entries are looked for as such.
    ASSERT_EQ(table.erase("--"), 1u);
    RunResult help = test::Run({program, "--help"});
    ASSERT_EQ(help.status, 0);
    // The part from one heading up to the other, its length being the difference of their
    // positions. Both headings must be present and in this order.
    const std::string list = help.out.substr(help.out.find("Options :"), help.out.find("Commandes :") - help.out.find("Options :"));
    std::set<std::string> entries;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("  -", 0) == 0 || line.rfind("      -", 0) == 0) {
        // An entry ends at the first double space after its text starts; what follows is
        // description. Without this cut, an option mentioned in another's description would pass
        // for an entry of its own. With no double space the whole line is taken.
        const size_t end = line.find("  ", line.find_first_not_of(' '));
        for (const std::string& n : NamesIn(line.substr(0, end))) entries.insert(n);
      }
    // This looks at the whole help, descriptions and examples included, for names the parser does
    // not know. The equality after it works both ways, but on the entries alone.
    for (const std::string& n : NamesIn(help.out)) EXPECT_TRUE(table.count(n)) << n << " in --help";
    EXPECT_EQ(entries, table);
    EXPECT_NE(list.find("\n      --  "), std::string::npos) << list;

    // The page as built, its hyphens unescaped; its .TP entries in OPTIONS.
    const std::string page = test::ReadText(std::string(QM_BIN_DIR) + "/../data/man/" +
                                            program.substr(program.find_last_of('/') + 1) + ".1");
    ASSERT_NE(page.find(".SH OPTIONS"), std::string::npos);
    std::string options = page.substr(page.find(".SH OPTIONS"));
    // The search starts past the section's own heading and stops at the next one; if there is
    // none, the rest of the page is kept.
    options = options.substr(0, options.find("\n.SH ", 1));
    // The page writes its hyphens as \-, and the pattern of NamesIn would not see through the
    // backslashes in a long name.
    options = std::regex_replace(options, std::regex("\\\\-"), "-");
    std::set<std::string> tagged;
    std::istringstream pageLines(options);
    // previous moves on after each line, so the body sees the line that follows a .TP, where the
    // entry's names stand. Font marks become spaces before the search: in \fB-q the dash comes
    // right after the letter B, and NamesIn would take it for the inside of a word.
    for (std::string line, previous; std::getline(pageLines, line); previous = line)
      if (previous == ".TP")
        for (const std::string& n : NamesIn(std::regex_replace(line, std::regex("\\\\f[BIR]"), " "))) tagged.insert(n);
    for (const std::string& n : NamesIn(std::regex_replace(options, std::regex("\\\\f[BIR]"), " ")))
      EXPECT_TRUE(table.count(n)) << n << " in the manual";
    EXPECT_EQ(tagged, table);
    // Searched in the raw page, where the hyphens are still escaped, because "--" was taken out of
    // the table above.
    EXPECT_NE(page.find(".TP\n\\fB\\-\\-\\fR\n"), std::string::npos);
  }
}

TEST_F(Options, TheBashCompletionCompletesNamesValuesAndFolders) {
  if (!test::HaveTool("bash")) GTEST_SKIP() << "bash is needed";
  // The folder and the tone are what completion can find here: one for --output-dir, the other for
  // a plain file name.
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
  Tone("a.wav");
  const std::string scripts = std::string(QM_BIN_DIR) + "/../data/bash-completion/";
  struct Case {
    // Pasted into a bash array as typed, so '' stands for an empty last word, as when Tab is
    // pressed after a space.
    std::string program, words;  // the words typed, the last one being completed
    std::string offered;
  } cases[] = {
      {"tarnwell", "tarnwell --pre", "--preset"},
      {"tarnwell", "tarnwell --preset s", "standard"},
      {"tarnwell", "tarnwell -m ''", "m s j"},
      {"velmora", "velmora --output-dir ''", "out"},
      {"velmora", "velmora -q ''", ""},  // a number: nothing to offer
      {"velmora", "velmora --album-g", "--album-gain"},
      {"velmora", "velmora -- --al", ""},  // after "--", files only
      {"velmora", "velmora -q 3 a.", "a.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Does what bash does on Tab: fills the word array, points COMP_CWORD at the last word, calls
    // the completion function and prints its candidates joined by spaces. For "tarnwell --preset
    // s" there are three words, so the index is 2.
    RunResult r = Shell("source " + scripts + c.program + "; COMP_WORDS=(" + c.words +
                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qm_" + c.program + "; echo \"${COMPREPLY[*]}\"");
    ASSERT_EQ(r.status, 0) << r.err;
    // echo ends its output with a newline even when there are no candidates, so an empty offer is
    // a lone newline.
    EXPECT_EQ(r.out, c.offered + "\n");
  }
}

// A small album: a 2-second image and its sheet of two titled tracks.
std::string Album(test::TempDir& dir) {
  EXPECT_EQ(test::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir / "album.wav", "synth", "2", "sine",
                       "440", "vol", "0.5"})
                .status,
            0);
  // Times in a sheet are minutes, seconds and frames: 00:01:00 is one second, which cuts the
  // 2-second image into two tracks of one second.
  test::WriteText(dir / "album.cue",
                  "PERFORMER \"Sheet Artist\"\nTITLE \"Sheet Album\"\nREM GENRE Jazz\nREM DATE 1999\n"
                  "FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n");
  return dir / "album.cue";
}

TEST_F(Options, WithASheetOutputTitleAndNumberAreRefusedAndAlbumTagsWin) {
  const std::string sheet = Album(dir);
  // One name, title or number cannot serve the two tracks of a sheet. In the last row the second
  // name is first taken as the output, as with two plain names, and is then refused for the same
  // reason as -o.
  struct Case {
    std::vector<std::string> argv;
    std::string said;
  } refused[] = {
      {{kVelmora, "-o", dir / "one.OGG", sheet}, Say(option_messages::kOutputForSheet, sheet.c_str())},
      {{kVelmora, "-t", "Forced", sheet}, Say(option_messages::kTitleForSheet, sheet.c_str())},
      {{kTarnwell, "--tn", "3", sheet}, Say(option_messages::kTrackForSheet, sheet.c_str())},
      {{kTarnwell, sheet, dir / "out.mp3"}, Say(option_messages::kOutputForSheet, sheet.c_str())},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    const auto before = test::FolderNames(dir.Path());
    RunResult r = test::Run(c.argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(test::FolderNames(dir.Path()), before);  // nothing written
  }
  RunResult r = test::Run({kVelmora, "-a", "Cli Artist", "-l", "Cli Album", "-G", "Rock", "--date", "2001", sheet});
  ASSERT_EQ(r.status, 0) << r.err;
  // The file names are made of the track number and title from the sheet; the command line changed
  // neither.
  for (auto [file, title] : {std::pair{"01 - One.OGG", "One"}, {"02 - Two.OGG", "Two"}}) {
    SCOPED_TRACE(file);
    const std::vector<std::string> comments = test::UserComments(dir / file);
    for (const std::string& want : std::vector<std::string>{"ARTIST=Cli Artist", "ALBUM=Cli Album", "GENRE=Rock",
                                                            "DATE=2001", std::string("TITLE=") + title})
      EXPECT_NE(std::find(comments.begin(), comments.end(), want), comments.end()) << want;
    // A name may occur more than once in these comments, so finding the command line's value does
    // not prove that the sheet's is gone. Its absence is checked separately.
    for (const char* sheets : {"ARTIST=Sheet Artist", "ALBUM=Sheet Album", "GENRE=Jazz", "DATE=1999"})
      EXPECT_EQ(std::find(comments.begin(), comments.end(), sheets), comments.end()) << sheets;
  }
}

TEST_F(Options, TheCommandWordsTakeNoArgument) {
  // A home of its own, so that a wrong install would write only there.
  test::RunOptions home;
  home.env["HOME"] = dir.Path();
  home.env["XDG_DATA_HOME"] = dir / "data";
  home.env["XDG_CONFIG_HOME"] = dir / "config";
  for (const char* word : {"install", "uninstall"}) {
    SCOPED_TRACE(word);
    RunResult r = test::Run({kVelmora, word, "extra"}, home);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(Say(form_messages::kCommandWordTakesNothing, word, "extra")), std::string::npos) << r.err;
    // Still empty, though the home and data folders point here: the extra word is refused before
    // the command starts its work.
    EXPECT_TRUE(test::FolderNames(dir.Path()).empty());
  }
}

TEST_F(Options, TarnwellsSecondNameIsItsOutputAsLameTakesIt) {
  const std::string a = Tone("a.wav"), b = Tone("b.wav");
  RunResult r = test::Run({kTarnwell, a, dir / "out.mp3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Probe(dir / "out.mp3").rate, 11025);
  // The source's usual output must be absent, or the second name would have been an addition
  // rather than a replacement.
  EXPECT_FALSE(test::Exists(dir / "a.MP3"));
  // Two sources stay two conversions.
  r = test::Run({kTarnwell, a, b});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(dir / "a.MP3") && test::Exists(dir / "b.MP3"));
}

}  // namespace
}  // namespace qm
