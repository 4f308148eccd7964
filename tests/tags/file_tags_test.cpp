// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/wavfile.h>

#include "tags/file_tags.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;

class FileTags : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
    test::WriteFile(dir / "plain.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  }
  // ffmpeg's copy of plain.wav as `name`, with these metadata and options.
  std::string Ffmpeg(const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-y", "-i", dir / "plain.wav"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(dir / name);
    EXPECT_EQ(test::Run(argv).status, 0);
    return dir / name;
  }
  test::TempDir dir;
};

const std::vector<std::string> kMetadata = {
    "-metadata", "title=Été à Paris", "-metadata", "artist=Zoë", "-metadata", "album=Les Îles",
    "-metadata", "date=1999",         "-metadata", "genre=Jazz", "-metadata", "track=3/12",
    "-metadata", "comment=Prise 2"};

TEST_F(FileTags, EveryContainerGivesTheSameFields) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> options;
    const char* commentField;
  } cases[] = {
      {"a WAV's LIST/INFO chunk", "info.wav", {}, "COMMENT"},
      {"an RF64's LIST/INFO chunk", "info64.wav", {"-rf64", "always"}, "COMMENT"},
      {"an AIFF's ID3 chunk", "id3.aiff", {"-write_id3v2", "1"}, "COMMENT"},
      // ffmpeg files a FLAC's comment as its description.
      {"a FLAC's comments", "comments.flac", {}, "DESCRIPTION"},
      {"an Ogg FLAC's comments", "comments.oga", {"-c:a", "flac"}, "DESCRIPTION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> options = kMetadata;
    options.insert(options.end(), c.options.begin(), c.options.end());
    const TAudioTags tags = ReadFileTags(Ffmpeg(c.name, options));
    EXPECT_EQ(tags.Get("TITLE"), "Été à Paris");
    EXPECT_EQ(tags.Get("ARTIST"), "Zoë");
    EXPECT_EQ(tags.Get("ALBUM"), "Les Îles");
    EXPECT_EQ(tags.Get("DATE"), "1999");
    EXPECT_EQ(tags.Get("GENRE"), "Jazz");
    EXPECT_EQ(tags.Get("TRACKNUMBER"), "3");
    EXPECT_EQ(tags.Get("TRACKTOTAL"), "12");
    EXPECT_EQ(tags.Get(c.commentField), "Prise 2");
    // The program that made the source is not what made the output.
    EXPECT_FALSE(tags.Has("ENCODER"));
  }
}

// A LIST/INFO chunk as older Windows programs wrote it: windows-1252 text,
// ITRK for the track, odd sizes with their pad byte.
Bytes InfoChunk(const std::vector<std::pair<std::string, std::string>>& fields) {
  Bytes list;
  test::PutId(list, "INFO");
  for (const auto& [id, text] : fields) {
    list.insert(list.end(), id.begin(), id.end());
    test::Put32(list, static_cast<uint32_t>(text.size() + 1));
    list.insert(list.end(), text.begin(), text.end());
    list.push_back(0);
    if ((text.size() + 1) & 1) list.push_back(0);
  }
  Bytes chunk;
  test::PutId(chunk, "LIST");
  test::Put32(chunk, static_cast<uint32_t>(list.size()));
  chunk.insert(chunk.end(), list.begin(), list.end());
  return chunk;
}

Bytes WithChunk(Bytes wav, const Bytes& chunk) {
  wav.insert(wav.end(), chunk.begin(), chunk.end());
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return wav;
}

TEST_F(FileTags, Windows1252InfoTextAndTheId3ChunkOverIt) {
  const std::string path = dir / "old.wav";
  test::WriteFile(path, WithChunk(test::ReadFile(dir / "plain.wav"),
                                  InfoChunk({{"INAM", "D\xE9j\xE0 vu"}, {"IART", "Caf\xE9"}, {"ITRK", "7"},
                                             {"ICMT", "5 \x80"}})));
  TAudioTags tags = ReadFileTags(path);
  EXPECT_EQ(tags.Get("TITLE"), "Déjà vu");
  EXPECT_EQ(tags.Get("ARTIST"), "Café");
  EXPECT_EQ(tags.Get("TRACKNUMBER"), "7");
  EXPECT_EQ(tags.Get("COMMENT"), "5 €");

  // An "id3 " chunk says more than INFO; INFO still fills what it lacks.
  {
    TagLib::RIFF::WAV::File file(path.c_str());
    file.ID3v2Tag()->setTitle(TagLib::String("東京", TagLib::String::UTF8));
    file.ID3v2Tag()->setGenre("Ambient");
    ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone));
  }
  tags = ReadFileTags(path);
  EXPECT_EQ(tags.Get("TITLE"), "東京");
  EXPECT_EQ(tags.Get("GENRE"), "Ambient");
  EXPECT_EQ(tags.Get("ARTIST"), "Café");
}

TEST_F(FileTags, NothingFromSourcesWithoutTagsOrThatAreNotAudio) {
  test::WriteText(dir / "notes.wav", "RIFF, but only in words");
  for (const std::string& path : {dir / "plain.wav", dir / "notes.wav", dir / "missing.wav", std::string("-")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(ReadFileTags(path).Empty());
  }
}

}  // namespace
}  // namespace qm
