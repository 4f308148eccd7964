// SPDX-License-Identifier: GPL-3.0-or-later
// Tags of a WAV read from standard input: the LIST/INFO chunk ahead of the
// audio reaches the output, through a pipe as from a redirected file.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace test;

Bytes Chunk(const char (&id)[5], const std::string& text) {
  Bytes b;
  PutId(b, id);
  Put32(b, static_cast<uint32_t>(text.size() + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  if (b.size() % 2) b.push_back(0);
  return b;
}

// fmt, then LIST/INFO (title, artist), then the data.
Bytes TaggedWav(const Bytes& pcm) {
  const Bytes plain = MakePcmWav(2, 44100, 16, pcm);
  Bytes info;
  PutId(info, "INFO");
  for (const Bytes& c : {Chunk("INAM", "Blue Train"), Chunk("IART", "Someone")}) info.insert(info.end(), c.begin(), c.end());
  Bytes list;
  PutId(list, "LIST");
  Put32(list, static_cast<uint32_t>(info.size()));
  list.insert(list.end(), info.begin(), info.end());
  Bytes wav(plain.begin(), plain.begin() + 36);  // RIFF header and fmt
  wav.insert(wav.end(), list.begin(), list.end());
  wav.insert(wav.end(), plain.begin() + 36, plain.end());
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(riff >> (8 * i));
  return wav;
}

TEST(StandardInputTags, InfoTagsReachTheOutput) {
  if (!HaveTool("vorbiscomment")) GTEST_SKIP() << "vorbiscomment is needed";
  TempDir dir;
  WriteFile(dir / "in.wav", TaggedWav(SineS16(2, 44100, 20000)));
  struct Case {
    const char* why;
    const char* script;  // $0 the program, $1 the input, $2 the output
  };
  const Case cases[] = {
      {"a redirected file", "\"$0\" - < \"$1\" > \"$2\""},
      {"a pipe, read once", "cat \"$1\" | \"$0\" - > \"$2\""},
  };
  for (const Case& c : cases) {
    const std::string out = dir / "out.ogg";
    const RunResult r = test::Run({"sh", "-c", c.script, BuiltProgram("velmora"), dir / "in.wav", out});
    ASSERT_EQ(r.status, 0) << c.why << ": " << r.err;
    const RunResult tags = test::Run({"vorbiscomment", "-l", out});
    EXPECT_NE(tags.out.find("TITLE=Blue Train\n"), std::string::npos) << c.why << ": " << tags.out;
    EXPECT_NE(tags.out.find("ARTIST=Someone\n"), std::string::npos) << c.why << ": " << tags.out;
  }
}

}  // namespace
}  // namespace qm
