// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

#include "tags/file_tags.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;

// Checks ReadFileTags on real files: the same fields from WAV, RF64, AIFF, FLAC and Ogg FLAC, the
// precedence of an ID3 chunk over INFO, and empty tags where there is nothing to read. For each
// test the fixture writes a fresh plain.wav into its own temporary folder. InfoChunk builds a tag
// chunk in memory and WithChunk joins it to a WAV image, which is written out and read back
// through the function under test.
class FileTags : public testing::Test {
 protected:
  void SetUp() override { test::WriteFile(dir / "plain.wav", test::MakePcmWav(2, 44100, 16, kAudio)); }
  const test::TAudioShape kShape{2, 44100, 16};
  // A tenth of a second: 4410 stereo 16-bit frames are 17640 bytes, an even number, so a chunk can
  // follow the audio without a pad byte.
  const Bytes kAudio = test::SineS16(2, 44100, 4410);
  test::TempDir dir;
};

// A LIST/INFO chunk as older Windows programs wrote it: windows-1252 text,
// ITRK for the track, odd sizes with their pad byte.
Bytes InfoChunk(const std::vector<std::pair<std::string, std::string>>& fields) {
  Bytes list;
  test::PutId(list, "INFO");
  for (const auto& [id, text] : fields) {
    list.insert(list.end(), id.begin(), id.end());
    // The size counts the terminating zero but not the pad: "Jazz" is stored with size 5 and takes
    // 6 bytes.
    test::Put32(list, static_cast<uint32_t>(text.size() + 1));
    list.insert(list.end(), text.begin(), text.end());
    list.push_back(0);
    if ((text.size() + 1) & 1) list.push_back(0);
  }
  Bytes chunk;
  test::PutId(chunk, "LIST");
  // This size covers the "INFO" id as well as the fields, but not the 8 bytes of "LIST" and the
  // size itself.
  test::Put32(chunk, static_cast<uint32_t>(list.size()));
  chunk.insert(chunk.end(), list.begin(), list.end());
  return chunk;
}

Bytes WithChunk(Bytes wav, const Bytes& chunk) {
  wav.insert(wav.end(), chunk.begin(), chunk.end());
  // The RIFF size at offset 4 must grow with the file, or a reader that goes by it would stop
  // before the new chunk. It leaves out the first 8 bytes, the id and the size itself.
  const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return wav;
}

// The same fields in each container's own form, each with the name of the
// program that made the file, which is not carried.
TEST_F(FileTags, EveryContainerGivesTheSameFields) {
  // These literals are UTF-8, while the next test writes windows-1252 bytes. An INFO chunk does
  // not say which it uses, so the reader has to cope with both.
  const Bytes info = InfoChunk({{"INAM", "Été à Paris"}, {"IART", "Zoë"}, {"IPRD", "Les Îles"}, {"ICRD", "1999"},
                                {"IGNR", "Jazz"}, {"ITRK", "3/12"}, {"ICMT", "Prise 2"}, {"ISFT", "Lavf60"}});
  TagLib::ID3v2::Tag id3;
  id3.setTitle(TagLib::String("Été à Paris", TagLib::String::UTF8));
  id3.setArtist(TagLib::String("Zoë", TagLib::String::UTF8));
  id3.setAlbum(TagLib::String("Les Îles", TagLib::String::UTF8));
  id3.setYear(1999);
  id3.setGenre("Jazz");
  id3.setComment("Prise 2");
  // The track is written as a text frame because setTrack takes only a number and could not carry
  // the total. TSSE names the encoding program, which must not come through.
  for (const auto& [frame, text] : {std::pair{"TRCK", "3/12"}, std::pair{"TSSE", "Lavf60"}}) {
    auto* f = new TagLib::ID3v2::TextIdentificationFrame(frame, TagLib::String::UTF8);
    f->setText(text);
    // The tag takes ownership of the frame, so it is not deleted here.
    id3.addFrame(f);
  }
  const TagLib::ByteVector rendered = id3.render();
  test::TFlacOptions flac;
  flac.comments = {{"TITLE", "Été à Paris"}, {"ARTIST", "Zoë"}, {"ALBUM", "Les Îles"}, {"DATE", "1999"},
                   {"GENRE", "Jazz"},        {"TRACKNUMBER", "3/12"}, {"DESCRIPTION", "Prise 2"}, {"ENCODER", "Lavf60"}};
  test::TFlacOptions oggFlac = flac;
  oggFlac.ogg = true;
  test::TAiffOptions aiff;
  aiff.id3.assign(rendered.data(), rendered.data() + rendered.size());

  struct Case {
    const char* what;
    std::string name;
    // Vorbis comments keep the field name they were written with, so the text stays under
    // DESCRIPTION there, while INFO and ID3 comments arrive as COMMENT.
    const char* commentField;
  } cases[] = {
      {"a WAV's LIST/INFO chunk", "info.wav", "COMMENT"},
      {"an RF64's LIST/INFO chunk after the audio", "info64.wav", "COMMENT"},
      {"an AIFF's ID3 chunk", "id3.aiff", "COMMENT"},
      {"a FLAC's comments", "comments.flac", "DESCRIPTION"},
      {"an Ogg FLAC's comments", "comments.oga", "DESCRIPTION"},
  };
  test::WriteFile(dir / "info.wav", WithChunk(test::ReadFile(dir / "plain.wav"), info));
  Bytes rf64 = test::MakeRf64(kShape, kAudio);
  rf64.insert(rf64.end(), info.begin(), info.end());
  test::WriteFile(dir / "info64.wav", rf64);
  test::WriteFile(dir / "id3.aiff", test::MakeAiff(kShape, kAudio, aiff));
  test::WriteFlac(dir / "comments.flac", kShape, kAudio, flac);
  test::WriteFlac(dir / "comments.oga", kShape, kAudio, oggFlac);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TAudioTags tags = ReadFileTags(dir / c.name);
    EXPECT_EQ(tags.Get("TITLE"), "Été à Paris");
    EXPECT_EQ(tags.Get("ARTIST"), "Zoë");
    EXPECT_EQ(tags.Get("ALBUM"), "Les Îles");
    EXPECT_EQ(tags.Get("DATE"), "1999");
    EXPECT_EQ(tags.Get("GENRE"), "Jazz");
    // Each source holds "3/12" as one text; number and total must come back as separate fields.
    EXPECT_EQ(tags.Get("TRACKNUMBER"), "3");
    EXPECT_EQ(tags.Get("TRACKTOTAL"), "12");
    EXPECT_EQ(tags.Get(c.commentField), "Prise 2");
    // The program that made the source is not what made the output.
    EXPECT_FALSE(tags.Has("ENCODER"));
  }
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
  // Byte 0x80 is the euro sign in windows-1252 but a control character in Latin-1, so this line
  // tells the two decodings apart.
  EXPECT_EQ(tags.Get("COMMENT"), "5 €");

  // An "id3 " chunk says more than INFO; INFO still fills what it lacks.
  {
    // The inner block closes the file before ReadFileTags opens it again.
    TagLib::RIFF::WAV::File file(path.c_str());
    file.ID3v2Tag()->setTitle(TagLib::String("東京", TagLib::String::UTF8));
    file.ID3v2Tag()->setGenre("Ambient");
    // Only the ID3v2 tag is written, and StripNone leaves the INFO chunk in place, so the file
    // carries both for the checks below.
    ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone));
  }
  tags = ReadFileTags(path);
  EXPECT_EQ(tags.Get("TITLE"), "東京");
  EXPECT_EQ(tags.Get("GENRE"), "Ambient");
  // The ID3 tag was given no artist, so this value can only come from INFO.
  EXPECT_EQ(tags.Get("ARTIST"), "Café");
}

TEST_F(FileTags, NothingFromSourcesWithoutTagsOrThatAreNotAudio) {
  // Starts with the right four letters but has no WAVE structure after them, so a check of the
  // first bytes alone would be fooled.
  test::WriteText(dir / "notes.wav", "RIFF, but only in words");
  // A missing file and a bare "-" must give empty tags as well; an exception from either would
  // fail the test.
  for (const std::string& path : {dir / "plain.wav", dir / "notes.wav", dir / "missing.wav", std::string("-")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(ReadFileTags(path).Empty());
  }
}

}  // namespace
}  // namespace qm
