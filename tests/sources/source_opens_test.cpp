// SPDX-License-Identifier: GPL-3.0-or-later
// How often the programs open a source, counted by strace: the batch's
// plan looks at each argument once (and libFLAC looks into a FLAC for a
// sheet of its own), and the conversion opens the file once for its probe,
// its tags and its reader together; a sheet's image is opened once per
// track beside the sheet's own check of it and of its tags.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

// The successful opens that strace logged in `log` of the file named
// `name`, whatever folder the program named it by.
int OpensOf(const std::string& log, const std::string& name) {
  std::ifstream in(log);
  std::string line;
  int n = 0;
  const std::string end = name + "\", ";
  while (std::getline(in, line)) {
    const size_t at = line.find(end);
    if (line.find("openat(") != std::string::npos && at != std::string::npos && at > 0 &&
        (line[at - 1] == '"' || line[at - 1] == '/') && line.find("= -1") == std::string::npos)
      ++n;
  }
  return n;
}

class SourceOpens : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"strace", "sox", "flac"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  TempDir dir;
};

TEST_F(SourceOpens, EachSourceIsOpenedOncePerConversionBesideThePlansLook) {
  const std::string wav = dir / "song.wav", flac = dir / "tagged.flac", image = dir / "image.wav";
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine", "440"}).status, 0);
  ASSERT_EQ(test::Run({"flac", "-s", "-f", "-T", "TITLE=Titre", "-T", "ARTIST=Artiste", "-o", flac, wav}).status, 0);
  ASSERT_EQ(test::Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", image, "synth", "3", "sine", "440"}).status, 0);
  WriteText(dir / "album.cue",
            "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n    INDEX 01 00:02:00\n");
  struct Case {
    const char* why;
    const char* program;
    std::vector<std::string> args;
    std::string source;
    int opens;
  } const cases[] = {
      {"a WAV: the plan's look, then one open for probe, tags and reader", "velmora", {wav}, "song.wav", 2},
      {"a tagged FLAC: TagLib reads through the reader's stream", "velmora", {flac}, "tagged.flac", 3},
      {"the same with Tarnwell", "tarnwell", {flac}, "tagged.flac", 3},
      {"a sheet's image of 3 tracks: the sheet's check and tags, then once per track", "velmora",
       {dir / "album.cue"}, "image.wav", 2 + 3},
  };
  for (const Case& c : cases) {
    const std::string log = dir / "strace.log";
    std::vector<std::string> argv = {"strace", "-f", "-e", "trace=openat", "-o", log, BuiltProgram(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    options.cwd = dir.Path();
    const RunResult r = test::Run(argv, options);
    ASSERT_EQ(r.status, 0) << c.why << "\n" << r.err;
    EXPECT_EQ(OpensOf(log, c.source), c.opens) << c.why;
  }
}

}  // namespace
}  // namespace qm
