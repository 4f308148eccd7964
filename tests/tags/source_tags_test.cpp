// SPDX-License-Identifier: GPL-3.0-or-later
// Tags of the containers TagLib does not open itself, and the ID3v2 tag we
// write read back by the reader: fixtures made in code, no program started.
#include <gtest/gtest.h>

#include <cstring>

#include "tags/file_tags.h"
#include "tags/id3v2_tag.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;

void Put64(Bytes& b, uint64_t v) {
  test::Put32(b, static_cast<uint32_t>(v));
  test::Put32(b, static_cast<uint32_t>(v >> 32));
}

void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// An INFO list body: ids with 0-ended texts, padded to even sizes.
std::string InfoBody(const std::vector<std::pair<std::string, std::string>>& fields) {
  Bytes body;
  test::PutId(body, "INFO");
  for (const auto& [id, text] : fields) {
    Append(body, id);
    test::Put32(body, static_cast<uint32_t>(text.size() + 1));
    Append(body, text);
    body.push_back(0);
    if ((text.size() + 1) & 1) body.push_back(0);
  }
  return std::string(body.begin(), body.end());
}

const std::string kInfo = InfoBody({{"INAM", "Caf\xE9"}, {"IART", "Zo\xC3\xAB"}, {"ITRK", "2/9"}, {"ISFT", "Lavf"}});

// RF64 or BW64: a ds64 chunk, the data chunk's size deferred to it, and the
// tags after the audio.
Bytes Rf64(const char (&marker)[5], const std::string& tagChunk, const char (&tagId)[5]) {
  const Bytes pcm = test::SineS16(2, 44100, 441);
  Bytes b;
  test::PutId(b, marker);
  test::Put32(b, 0xFFFFFFFF);
  test::PutId(b, "WAVE");
  test::PutId(b, "ds64");
  test::Put32(b, 28);
  Put64(b, 0);  // RIFF size, not read
  Put64(b, pcm.size());
  Put64(b, pcm.size() / 4);
  test::Put32(b, 0);
  const Bytes plain = test::MakePcmWav(2, 44100, 16, {});
  b.insert(b.end(), plain.begin() + 12, plain.begin() + 36);  // the fmt chunk
  test::PutId(b, "data");
  test::Put32(b, 0xFFFFFFFF);
  b.insert(b.end(), pcm.begin(), pcm.end());
  test::PutId(b, tagId);
  test::Put32(b, static_cast<uint32_t>(tagChunk.size()));
  Append(b, tagChunk);
  if (tagChunk.size() & 1) b.push_back(0);
  return b;
}

// A mono Wave64 file of an odd number of bytes of audio (padded), then a
// list chunk holding `listBody`.
Bytes Wave64(const std::string& listBody) {
  return test::MakeWave64({1, 8000, 16}, test::SineS16(1, 8000, 81), Bytes(listBody.begin(), listBody.end()));
}

TEST(SourceTags, InfoAfterTheAudioOfEveryRiffFamilyMember) {
  test::TempDir dir;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"RF64", Rf64("RF64", kInfo, "LIST")},
      {"BW64", Rf64("BW64", kInfo, "LIST")},
      {"Wave64", Wave64(kInfo)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "source.wav";
    test::WriteFile(path, c.file);
    const TAudioTags tags = ReadFileTags(path);
    EXPECT_EQ(tags.Get("TITLE"), "Café");  // windows-1252 in the chunk
    EXPECT_EQ(tags.Get("ARTIST"), "Zoë");
    EXPECT_EQ(tags.Get("TRACKNUMBER"), "2");
    EXPECT_EQ(tags.Get("TRACKTOTAL"), "9");
    EXPECT_FALSE(tags.Has("ENCODER")) << "the source's encoder is not the output's";
  }
}

// The tag reader walks the chunks as the audio reader does: from where the
// probe found the marker, and past an odd chunk whose writer left out the
// pad byte.
TEST(SourceTags, InfoAfterTheAudioWhereverTheReaderFindsTheChunks) {
  test::TempDir dir;
  Bytes behind(64, 0);  // other bytes ahead of the marker
  const Bytes rf64 = Rf64("RF64", kInfo, "LIST");
  behind.insert(behind.end(), rf64.begin(), rf64.end());
  Bytes unpadded(rf64.begin(), rf64.begin() + 48);  // the header and the ds64 chunk
  test::PutId(unpadded, "junk");
  test::Put32(unpadded, 3);
  Append(unpadded, "abc");  // no pad byte: fmt follows at once
  unpadded.insert(unpadded.end(), rf64.begin() + 48, rf64.end());
  struct Case {
    const char* why;
    Bytes file;
  } cases[] = {
      {"the RF64 marker behind 64 other bytes", behind},
      {"an odd chunk without its pad byte ahead of fmt", unpadded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteFile(dir / "source.wav", c.file);
    const TAudioTags tags = ReadFileTags(dir / "source.wav");
    EXPECT_EQ(tags.Get("TITLE"), "Café");
    EXPECT_EQ(tags.Get("TRACKTOTAL"), "9");
  }
}

TEST(SourceTags, Id3TagWeWriteReadsBackWhole) {
  TAudioTags written;
  written.Add("TITLE", "東京");
  written.Add("ARTIST", "Zoë");
  written.Add("DATE", "1999-05-01");
  written.Add("GENRE", "Jazz");
  written.Add("TRACKNUMBER", "3/12");
  written.Add("DISCNUMBER", "1/2");
  written.Add("BARCODE", "0123456789012");
  written.Add("COMMENT", "Conversion");
  written.Add("COMMENT", "From the sheet");
  written.AddPicture({3, "image/png", "Recto", 0, 0, 0, 0, std::string("\x89PNG\r\n\x1A\n", 8) + "front"});
  written.AddPicture({4, "image/jpeg", "Verso", 0, 0, 0, 0, "\xFF\xD8\xFF back"});
  const std::string tag = RenderId3v2Tag(written);
  ASSERT_EQ(tag.compare(0, 4, std::string("ID3\x03", 4)), 0) << "an ID3v2.3 header";

  // The tag as an RF64 file's id3 chunk: the walk finds it, TagLib reads it.
  test::TempDir dir;
  test::WriteFile(dir / "tagged.wav", Rf64("RF64", tag, "id3 "));
  const TAudioTags read = ReadFileTags(dir / "tagged.wav");
  EXPECT_EQ(read.Get("TITLE"), "東京");
  EXPECT_EQ(read.Get("ARTIST"), "Zoë");
  EXPECT_EQ(read.Get("GENRE"), "Jazz");
  EXPECT_EQ(read.Get("TRACKNUMBER"), "3");
  EXPECT_EQ(read.Get("TRACKTOTAL"), "12");
  EXPECT_EQ(read.Get("DISCNUMBER"), "1");
  EXPECT_EQ(read.Get("DISCTOTAL"), "2");
  EXPECT_EQ(read.Get("BARCODE"), "0123456789012");
  EXPECT_EQ(read.Get("COMMENT"), "Conversion");
  // The second comment frame has no description either (players show only
  // those): it reads back as a second COMMENT value.
  std::vector<std::string> comments;
  for (const TAudioTag& t : read.Fields())
    if (t.Name == "COMMENT") comments.push_back(t.Value);
  EXPECT_EQ(comments, (std::vector<std::string>{"Conversion", "From the sheet"})) << "a second comment frame of its own";
  EXPECT_EQ(read.Get("DATE"), "1999-05-01");
  EXPECT_EQ(read.Pictures(), written.Pictures()) << "types, descriptions and bytes";

  EXPECT_EQ(RenderId3v2Tag({}), "") << "no tag for no tags";
}

TEST(SourceTags, DamagedChunkSizesEndTheWalkQuietly) {
  test::TempDir dir;
  Bytes cut = Rf64("RF64", kInfo, "LIST");
  cut.resize(cut.size() - 10);  // the LIST chunk runs past the end
  Bytes wave64 = Wave64(kInfo);
  wave64[40 + 16] = 3;  // a chunk size smaller than its own header
  for (const Bytes& file : {cut, wave64}) {
    test::WriteFile(dir / "bad.wav", file);
    EXPECT_TRUE(ReadFileTags(dir / "bad.wav").Empty());
  }
}

}  // namespace
}  // namespace qm
