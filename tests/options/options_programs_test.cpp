// The options as users reach for them, on the built programs; outputs read
// back with the tools people use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <sstream>

#include "tests/mp3/mp3_check.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {


using test::RunResult;

const std::string kVelmora = test::BuiltProgram("velmora");
const std::string kTarnwell = test::BuiltProgram("tarnwell");

class Options : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sox", "ffmpeg", "ffprobe", "mpg123", "ogginfo", "oggdec"})
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  // A 1.5-second tone made by sox, without dither so that it is the same
  // every time: stereo, or mono with `channels` 1.
  std::string Tone(const std::string& name, int rate = 44100, int channels = 2) {
    const std::string path = dir / name;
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
    return test::Run({"bash", "-o", "pipefail", "-c", line}, options);
  }
  std::string Md5(const std::string& path) {
    RunResult r = test::Run({"md5sum", path});
    return r.out.substr(0, 32);
  }
  test::TempDir dir;
};

// Digests of today's outputs, made from these sox tones by the programs
// before any option existed: with no option they must not change.
TEST_F(Options, WithoutOptionsTheOutputsAreByteForByteTheSame) {
  const std::string stereo = Tone("s.wav"), mono = Tone("m.wav", 22050, 1);
  ASSERT_EQ(Md5(stereo), "7d261fe8f01a4fa7e4ea254912415f2a") << "sox made another tone; the digests no longer apply";
  ASSERT_EQ(Md5(mono), "581d79cda2d29e78b0b81d2f87018ef1");
  for (const std::string& in : {stereo, mono}) {
    EXPECT_EQ(test::Run({kVelmora, in}).status, 0);
    EXPECT_EQ(test::Run({kTarnwell, in}).status, 0);
  }
  EXPECT_EQ(Md5(dir / "s.OGG"), "6be1a2289a3869ec5559fb34dd527850");
  EXPECT_EQ(Md5(dir / "m.OGG"), "0c7036d50d4c56c57ec3dd7aaa1e730f");
  EXPECT_EQ(Md5(dir / "s.MP3"), "6874e27a937221140036820b04291762");
  EXPECT_EQ(Md5(dir / "m.MP3"), "b43c8656cbc00d641b56985fe9fdf439");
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
    std::vector<std::string> argv = {kVelmora, "-o", dir / "out.ogg"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(in);
    RunResult r = test::Run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = test::OggInfo(dir / "out.ogg");
    for (const std::string& s : c.said) EXPECT_NE(info.find(s), std::string::npos) << info;
    EXPECT_EQ(test::OggFrames(dir / "out.ogg", 2), 66150u);
  }
}

TEST_F(Options, TarnwellsRateBitrateAndChannelMode) {
  const std::string stereo = Tone("stereo.wav"), mono = Tone("mono.wav", 44100, 1);
  struct Case {
    std::vector<std::string> options;
    std::string in;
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
  ASSERT_EQ(test::Run({kTarnwell, "-r", "44100", "-b", "320", in}).status, 0);
  test::TDecoded d = test::Decode(dir / "song.MP3");
  const test::Bytes wav = test::ReadFile(in);
  const std::vector<int16_t> source = test::BytesToS16(test::Bytes(wav.begin() + 44, wav.end()));
  ASSERT_EQ(d.samples.size(), source.size());
  // A rate converter at ratio 1 still low-passes at 0.4 of the rate; the
  // encoder alone leaves a 320 kbit/s tone within a few steps.
  double worst = 0;
  for (size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(double(d.samples[i]) - source[i]));
  EXPECT_LT(worst, 200);
}

TEST_F(Options, AnMp3BitrateTheRateCannotHaveIsSaidOnceForTheBatch) {
  const std::string a = Tone("a.wav"), b = Tone("b.wav");
  RunResult r = test::Run({kTarnwell, "-b", "128", a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string line = "128 kbit/s n'existe pas à 11025 Hz : le MP3 sera à 64 kbit/s";
  ASSERT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line), r.err.rfind(line));
  EXPECT_EQ(test::Probe(dir / "a.MP3").bitRate, 64000);
}

// A WAV tagged by ffmpeg, as a ripper's would be.
std::string TaggedWav(test::TempDir& dir, const std::string& source) {
  const std::string path = dir / "tagged.wav";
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
  EXPECT_EQ(test::UserComments(dir / "tagged.OGG"),
            (std::vector<std::string>{"COMMENT=Conversion par Quillmoor", "ARTIST=Autre artiste", "MOOD=calme",
                                      "TITLE=Été à Paris", "ALBUM=Les Îles", "DATE=1999", "TRACKNUMBER=3",
                                      "COMMENT=Prise 2"}));
  RunResult v = test::Run({"vorbiscomment", "-l", dir / "tagged.OGG"});
  EXPECT_NE(v.out.find("TITLE=Été à Paris"), std::string::npos) << v.out;
}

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
    std::map<std::string, std::string> v2;  // as ffprobe reads them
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
    EXPECT_EQ(d.Frames(), (11025u * 3 + 1) / 2);
  }
}

TEST_F(Options, OutputNamesAndFolders) {
  const std::string a = Tone("a.wav"), b = Tone("b.wav");
  ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
  RunResult r = test::Run({kVelmora, "--output-dir", dir / "out", a, b});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(dir / "out/a.OGG") && test::Exists(dir / "out/b.OGG"));
  EXPECT_FALSE(test::Exists(dir / "a.OGG"));

  r = test::Run({kTarnwell, "-o", dir / "named.mp3", a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Probe(dir / "named.mp3").rate, 11025);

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
    const auto before = test::FolderNames(dir.Path());
    r = test::Run(c.argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(test::FolderNames(dir.Path()), before);  // nothing written
  }
}

TEST_F(Options, PipesFromSoxAndToStandardOutput) {
  const std::string sox = "sox -n -r 44100 -c 2 -b 16 -t wav - synth 1.5 sine 440 vol 0.5";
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
  RunResult r = Shell(sox + " | " + kTarnwell + " - -o " + dir / "p.mp3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Decode(dir / "p.mp3").Frames(), (11025u * 3 + 1) / 2);
}

TEST_F(Options, AFailureOnStandardOutputSaysTheOutputIsIncomplete) {
  // Far more than a pipe holds, and a reader that leaves after 100 bytes.
  const std::string in = dir / "long.wav";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", in, "synth", "30", "noise", "vol", "0.3"}).status, 0);
  RunResult r = Shell(kVelmora + " -o - " + in + " | head -c 100 >/dev/null; exit ${PIPESTATUS[0]}");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("la sortie standard est incomplète"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm
