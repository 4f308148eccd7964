// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as users run them: a sheet's tracks carry their gain and the
// album's, measured in the same pass; the figures agree with ffmpeg's
// loudness filter; a plain file stays as it was unless asked.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

constexpr int kRate = 44100;

// Three seconds loud, then three seconds 12 dB quieter.
Bytes TwoLevels() {
  Bytes loud = SineS16(2, kRate, 3 * kRate, 0.5), quiet = SineS16(2, kRate, 3 * kRate, 0.125);
  loud.insert(loud.end(), quiet.begin(), quiet.end());
  return loud;
}

struct TFolder {
  TempDir dir;
  TFolder() {
    WriteFile(dir / "img.wav", MakePcmWav(2, kRate, 16, TwoLevels()));
    WriteText(dir / "a.cue",
              "FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Loud\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Quiet\"\n    INDEX 01 00:03:00\n");
  }
};

std::string Comment(const std::string& file, const std::string& name) {
  RunResult r = test::Run({"vorbiscomment", "-l", file});
  std::smatch m;
  const std::regex line("(^|\n)" + name + "=([^\n]*)");
  return std::regex_search(r.out, m, line) ? m[2].str() : "";
}

// ffmpeg's integrated loudness of [from, from + seconds) of `file`.
double FfmpegLoudness(const std::string& file, int from, int seconds) {
  RunResult r = test::Run({"ffmpeg", "-nostats", "-hide_banner", "-i", file, "-af",
                     "atrim=" + std::to_string(from) + ":" + std::to_string(from + seconds) + ",ebur128", "-f", "null",
                     "-"});
  std::smatch m;
  const std::regex integrated(R"(I:\s+(-?[0-9.]+) LUFS)");
  std::string text = r.err;
  double last = NAN;
  for (std::sregex_iterator it(text.begin(), text.end(), integrated), end; it != end; ++it) last = std::stod((*it)[1]);
  return last;
}

double Db(const std::string& text) { return std::stod(text.substr(0, text.find(' '))); }

TEST(AlbumPrograms, SheetTracksCarryTrackAndAlbumGainAsFfmpegMeasuresThem) {
  TFolder f;
  RunResult r = test::Run({BuiltProgram("velmora"), f.dir / "a.cue"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string one = f.dir / "01 - Loud.OGG", two = f.dir / "02 - Quiet.OGG";
  for (const auto& [file, from] : {std::pair{one, 0}, std::pair{two, 3}}) {
    SCOPED_TRACE(file);
    const std::string gain = Comment(file, "REPLAYGAIN_TRACK_GAIN");
    ASSERT_FALSE(gain.empty());
    EXPECT_NEAR(Db(gain), -18 - FfmpegLoudness(f.dir / "img.wav", from, 3), 0.1 + 0.05 /* ffmpeg rounds to 0.1 */);
    EXPECT_FALSE(Comment(file, "REPLAYGAIN_TRACK_PEAK").empty());
  }
  // A half-scale sine as decoded: the coding's noise rides on its crests.
  EXPECT_NEAR(std::stod(Comment(one, "REPLAYGAIN_TRACK_PEAK")), 0.5, 0.05);
  const std::string album = Comment(one, "REPLAYGAIN_ALBUM_GAIN");
  EXPECT_EQ(album, Comment(two, "REPLAYGAIN_ALBUM_GAIN"));
  EXPECT_NEAR(Db(album), -18 - FfmpegLoudness(f.dir / "img.wav", 0, 6), 0.15);
  EXPECT_EQ(Comment(two, "REPLAYGAIN_ALBUM_PEAK"), Comment(one, "REPLAYGAIN_TRACK_PEAK"));
}

// The peak players trust for clipping prevention is that of the file as
// decoded: a lossy coding overshoots its source, so the source's own would
// be too low.
TEST(AlbumPrograms, PeakIsThatOfTheFileAsDecoded) {
  TempDir dir;
  // A square wave at -3 dBFS (0.708): the coding keeps its lower
  // harmonics only, and the decoded wave rings above the source's peak.
  RunResult made = test::Run({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", dir / "loud.wav", "synth", "4",
                              "square", "220", "norm", "-3"});
  ASSERT_EQ(made.status, 0) << made.err;
  struct Case {
    std::vector<std::string> run;
    std::string output, tags;           // where ffprobe finds the tag
    std::vector<std::string> decode;    // to 16-bit PCM on standard output
  } cases[] = {
      {{BuiltProgram("tarnwell"), "--replaygain", "-r", "44100"}, "loud.MP3", "format_tags", {"mpg123", "-q", "-s"}},
      {{BuiltProgram("velmora"), "--replaygain"}, "loud.OGG", "stream_tags", {"oggdec", "-Q", "-o", "-"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.output);
    c.run.push_back(dir / "loud.wav");
    RunResult r = test::Run(c.run);
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult probe = test::Run({"ffprobe", "-v", "error", "-show_entries", c.tags + "=REPLAYGAIN_TRACK_PEAK", "-of",
                                 "default=nw=1:nk=1", dir / c.output});
    ASSERT_EQ(probe.status, 0) << probe.err;
    ASSERT_FALSE(probe.out.empty());
    const double tagged = std::stod(probe.out);
    c.decode.push_back(dir / c.output);
    RunResult decoded = test::Run(c.decode);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // oggdec writes a WAV header first: 44 bytes that cannot hold a peak sample.
    int peak = 0;
    for (size_t i = c.output == "loud.OGG" ? 44 : 0; i + 1 < decoded.out.size(); i += 2) {
      const auto lo = static_cast<uint8_t>(decoded.out[i]), hi = static_cast<uint8_t>(decoded.out[i + 1]);
      peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(lo | hi << 8))));
    }
    EXPECT_GE(tagged, peak / 32768.0) << "never below what the decoder finds";
    EXPECT_LE(tagged, peak / 32768.0 + 0.001);
    EXPECT_GT(tagged, 0.708 + 0.02) << "the source's own peak would be too low";
  }
}

TEST(AlbumPrograms, OptionsChooseWhichFilesAreMeasured) {
  TFolder f;
  WriteFile(f.dir / "song.wav", MakePcmWav(2, kRate, 16, SineS16(2, kRate, kRate, 0.5)));
  const std::string song = f.dir / "song.OGG", track = f.dir / "01 - Loud.OGG";
  struct Case {
    std::vector<std::string> options;
    bool songTrackGain, songAlbumGain, sheetGain;
    const char* why;
  } cases[] = {
      {{}, false, false, true, "a plain file stays as it always was; a sheet is an album"},
      {{"--replaygain"}, true, false, true, "a file gets its own gain"},
      {{"--album-gain"}, true, true, true, "every file of the command is one album"},
      {{"--no-replaygain"}, false, false, false, "nothing is measured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv{BuiltProgram("velmora")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(f.dir / "song.wav");
    argv.push_back(f.dir / "a.cue");
    RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(!Comment(song, "REPLAYGAIN_TRACK_GAIN").empty(), c.songTrackGain);
    EXPECT_EQ(!Comment(song, "REPLAYGAIN_ALBUM_GAIN").empty(), c.songAlbumGain);
    EXPECT_EQ(!Comment(track, "REPLAYGAIN_ALBUM_GAIN").empty(), c.sheetGain);
  }
}

TEST(AlbumPrograms, Mp3TracksCarryTheGainAsUserTextFrames) {
  TFolder f;
  RunResult r = test::Run({BuiltProgram("tarnwell"), f.dir / "a.cue"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult probe = test::Run({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1",
                         f.dir / "02 - Quiet.MP3"});
  EXPECT_NE(probe.out.find("REPLAYGAIN_TRACK_GAIN="), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("REPLAYGAIN_ALBUM_GAIN="), std::string::npos) << probe.out;
  RunResult decoded = test::Run({"mpg123", "-q", "-s", f.dir / "02 - Quiet.MP3"});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_GT(decoded.out.size(), 0u);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

TEST(AlbumPrograms, NamesOfTheUsersPatternMakeFoldersAndRefuseClashesBeforeWriting) {
  TFolder f;
  WriteText(f.dir / "b.cue",
            "PERFORMER \"AC/DC\"\nTITLE \"Live\"\nFILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Loud\"\n"
            "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Quiet\"\n    INDEX 01 00:03:00\n");
  std::filesystem::create_directory(f.dir / "out");
  RunResult r = test::Run({BuiltProgram("velmora"), "-n", "%a/%l/%n %t", "--output-dir", f.dir / "out", f.dir / "b.cue"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FolderNames(f.dir / "out/AC_DC/Live"), (std::vector<std::string>{"01 Loud.OGG", "02 Quiet.OGG"}));

  struct Case {
    std::vector<std::string> args;
    const char* why;
  } refused[] = {
      {{"-n", "%t"}, "the plain file has no title, so its name comes out empty"},
      {{"-n", "same.ogg"}, "two outputs would share one name"},
  };
  WriteFile(f.dir / "song.wav", MakePcmWav(2, kRate, 16, SineS16(2, kRate, kRate / 10, 0.5)));
  const auto before = FolderNames(f.dir.Path());
  for (const Case& c : refused) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv{BuiltProgram("velmora")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(f.dir / "a.cue");
    argv.push_back(f.dir / "song.wav");
    RunResult refusal = test::Run(argv);
    EXPECT_EQ(refusal.status, 1) << refusal.err;
    EXPECT_NE(refusal.err.find(c.args[1]), std::string::npos) << refusal.err;
    EXPECT_EQ(FolderNames(f.dir.Path()), before) << "nothing is written";
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

using namespace test;

bool HoldsAFinishedTrack(const std::string& folder) {
  for (const std::string& name : FolderNames(folder))
    if (name.rfind(".qm-tmp.held.", 0) == 0) return true;
  return false;
}

// A stop in the middle of an album: the album's gain is unknown, so no file
// of this run replaces one of an earlier run (the album would mix files of
// two gains); a track whose name is free takes it with its own gain. Each
// file is named on one line.
TEST(AlbumPrograms, AStoppedAlbumReplacesNoPreviousTrack) {
  TempDir dir;
  // A short first track, a long second one that the stop cuts, a third never started.
  WriteFile(dir / "img.wav", MakePcmWav(2, kRate, 16, SineS16(2, kRate, 62 * kRate, 0.25)));
  WriteText(dir / "a.cue",
            "FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n"
            "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 01:01:00\n");
  WriteText(dir / "01 - One.OGG", "the previous track 1");
  RunOptions stop;
  stop.watchFolders = {dir.Path()};
  stop.signalWhen = [&] { return HoldsAFinishedTrack(dir.Path()); };  // track 1 has ended
  stop.signal = SIGTERM;
  RunResult r = test::Run({BuiltProgram("velmora"), "-j", "1", dir / "a.cue"}, stop);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(ReadText(dir / "01 - One.OGG"), "the previous track 1");
  EXPECT_NE(r.err.find(dir / "01 - One.OGG n'est pas remplacé, le fichier précédent est conservé."), std::string::npos)
      << r.err;
  ASSERT_TRUE(Exists(dir / "02 - Two.OGG")) << "a stop keeps its shorter file where nothing was";
  EXPECT_FALSE(Comment(dir / "02 - Two.OGG", "REPLAYGAIN_TRACK_GAIN").empty());
  EXPECT_EQ(Comment(dir / "02 - Two.OGG", "REPLAYGAIN_ALBUM_GAIN"), "");
  EXPECT_NE(r.err.find(dir / "02 - Two.OGG est écrit avec le seul gain de sa piste."), std::string::npos) << r.err;
  EXPECT_FALSE(Exists(dir / "03 - Three.OGG"));
  EXPECT_FALSE(HoldsAFinishedTrack(dir.Path())) << "nothing is left waiting";
}

// An output that holds no audio is no output: a source with no audio at
// all, or a sheet's track that lies past the end of a shrunk image, never
// gives a file of headers only under the final name, and the command says
// so with status 1.
TEST(AlbumPrograms, AnOutputWithNoAudioNeverTakesItsName) {
  TempDir dir;
  WriteFile(dir / "empty.wav", MakePcmWav(2, kRate, 16, {}));
  WriteFile(dir / "img.wav", MakePcmWav(2, kRate, 16, SineS16(2, kRate, kRate, 0.25)));
  WriteText(dir / "a.cue",
            "FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n");
  for (const char* program : {"velmora", "tarnwell"}) {
    SCOPED_TRACE(program);
    const std::string ext = std::string(program) == "velmora" ? ".OGG" : ".MP3";
    RunResult r = test::Run({BuiltProgram(program), dir / "empty.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(Exists(dir / ("empty" + ext)));
    EXPECT_NE(r.err.find("aucun audio"), std::string::npos) << r.err;
  }
  // The sheet was made for an image of two tracks; the image now holds one.
  WriteText(dir / "b.cue",
            "FILE \"img.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:00:40\n");
  truncate((dir / "img.wav").c_str(), 44 + 4 * kRate / 2);
  RunResult r = test::Run({BuiltProgram("velmora"), dir / "b.cue"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(Exists(dir / "02 - Two.OGG")) << r.err;
}

// --album-gain waits for every file of the command without holding one
// open each: more files than the limit of open descriptors all get the album's gain.
TEST(AlbumPrograms, AnAlbumOfMoreFilesThanOpenDescriptorsGetsItsGain) {
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit sets the limit of the program's open files";
  TempDir dir;
  constexpr int kFiles = 64;
  std::vector<std::string> argv{"prlimit", "--nofile=40:40", BuiltProgram("velmora"), "--album-gain", "-Q"};
  const Bytes audio = MakePcmWav(1, 8000, 16, SineS16(1, 8000, 8000, 0.25));
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = dir / ("f" + std::to_string(i) + ".wav");
    WriteFile(name, audio);
    argv.push_back(name);
  }
  RunResult r = test::Run(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string album = Comment(dir / "f0.OGG", "REPLAYGAIN_ALBUM_GAIN");
  EXPECT_FALSE(album.empty());
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(Comment(dir / ("f" + std::to_string(i) + ".OGG"), "REPLAYGAIN_ALBUM_GAIN"), album) << i;
}

}  // namespace
}  // namespace qm
