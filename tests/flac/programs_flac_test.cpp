// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs as a user runs them: on a system whose Ogg library cannot
// be loaded, and on a FLAC file whose header announces half its length.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "apps/converter/converter_texts.h"
#include "codecs/flac.h"
#include "codecs/ogg.h"
#include "tests/flac/flac_fixture.h"
#include "tests/mp3/mp3_check.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

const std::string& kFixture = kFlacFixture;

// The file the loader takes for libogg.so.0, or empty.
std::string OggLibraryFile() {
  void* h = ::dlopen("libogg.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!h) return {};
  link_map* map = nullptr;
  std::string path;
  if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
    char real[PATH_MAX];
    if (::realpath(map->l_name, real)) path = real;
  }
  ::dlclose(h);
  return path;
}

// The text of a message up to its first field.
std::string Lead(const char* message) {
  const std::string text = message;
  return text.substr(0, text.find('%'));
}

class ProgramsWithoutOgg : public testing::Test {
 protected:
  void SetUp() override {
    ogg = OggLibraryFile();
    if (ogg.empty()) GTEST_SKIP() << "libogg.so.0 is not installed";
    // A mount namespace of the test's own, where libogg reads as an empty
    // file: the loader finds it and cannot use it, as on a system without it.
    if (Hidden({"true"}).status != 0) GTEST_SKIP() << "no user and mount namespace here (unshare -r -m)";
  }
  RunResult Hidden(std::vector<std::string> argv) {
    std::vector<std::string> full = {"unshare", "-r", "-m", "sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$@\"",
                                     ogg};
    full.insert(full.end(), argv.begin(), argv.end());
    RunOptions options;
    options.cwd = dir.Path();
    return test::Run(full, options);
  }
  TempDir dir;
  std::string ogg;
};

TEST_F(ProgramsWithoutOgg, TarnwellConvertsWavAndEachProgramNamesTheLibraryItLacks) {
  WriteFile(dir / "a.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 44100)));
  WriteFile(dir / "b.flac", ReadFile(kFixture));

  const RunResult wav = Hidden({BuiltProgram("tarnwell"), "a.wav"});
  EXPECT_EQ(wav.status, 0) << wav.err;
  if (HaveTool("mpg123")) {
    const TDecoded mp3 = Decode(dir / "a.MP3");
    EXPECT_EQ(mp3.status, 0);
    EXPECT_NEAR(static_cast<double>(mp3.Frames()) / std::max(mp3.rate, 1), 1.0, 0.01) << "the whole second";
  }

  // A FLAC source needs libFLAC, which needs libogg: refused, nothing written.
  const RunResult flac = Hidden({BuiltProgram("tarnwell"), "b.flac"});
  EXPECT_EQ(flac.status, 1);
  EXPECT_NE(flac.err.find(flac::kLibraryNotLoaded), std::string::npos) << flac.err;
  EXPECT_NE(flac.err.find(flac::kLibraryPackage), std::string::npos) << flac.err;
  EXPECT_FALSE(Exists(dir / "b.MP3"));

  const RunResult velmora = Hidden({BuiltProgram("velmora"), "a.wav"});
  EXPECT_EQ(velmora.status, 1);
  EXPECT_NE(velmora.err.find(ogg::kLibraryNotLoaded), std::string::npos) << velmora.err;
  EXPECT_FALSE(Exists(dir / "a.OGG"));
}

// The header announces 4000 of the 8000 samples: the whole second is
// converted, the program says the length differed, and the status is 0.
TEST(ProgramsOnFlac, FileLongerThanItsHeaderSaysIsConvertedWhole) {
  if (!HaveTool("oggdec")) GTEST_SKIP() << "oggdec is needed";
  TempDir dir;
  Bytes file = ReadFile(kFixture);
  SetDeclaredFrames(file, kFixtureFrames / 2);
  WriteFile(dir / "half.flac", file);
  RunOptions options;
  options.cwd = dir.Path();
  const RunResult r = test::Run({BuiltProgram("velmora"), "half.flac"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(Lead(form_messages::kLengthDiffers)), std::string::npos) << r.err;
  const RunResult raw = test::Run({"oggdec", "-Q", "-R", "-o", dir / "half.raw", dir / "half.OGG"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(ReadFile(dir / "half.raw").size(), static_cast<size_t>(kFixtureFrames * 2));
}

// A FLAC on standard input cannot be read again for its tags: its comments
// come from the reader, without the fields naming the program that made it.
TEST(ProgramsOnFlac, CommentsOfAFlacOnStandardInputReachTheOutput) {
  if (!HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbiscomment is needed";
  TempDir dir;
  const RunResult r = test::Run({"sh", "-c", "exec \"$0\" -o \"$1\" - < \"$2\"", BuiltProgram("velmora"),
                                 dir / "out.ogg", kFixture});
  ASSERT_EQ(r.status, 0) << r.err;
  const RunResult tags = test::Run({"vorbiscomment", "-l", dir / "out.ogg"});
  EXPECT_NE(tags.out.find("TITLE=Rivière\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("ARTIST=Quelqu'un\n"), std::string::npos) << tags.out;
  for (const char* field : {"ENCODER=", "ENCODED-BY=", "ENCODING="})
    EXPECT_EQ(tags.out.find(field), std::string::npos) << tags.out;
}

}  // namespace
}  // namespace qm
