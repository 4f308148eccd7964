// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs write from a source's tags and pictures, read back by
// other tools (vorbiscomment, TagLib) and by the bytes of the ID3v1 tag.
#include <gtest/gtest.h>

#include <algorithm>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "tags/pictures.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// Runs the built velmora and tarnwell programs on sources made in a temporary folder, then checks
// the tags and pictures in their outputs. An output lands beside its source with an upper-case
// extension, .OGG or .MP3, and a sheet gives one numbered file per track. The Vorbis side is read
// as text lines through vorbiscomment, the MP3 side through TagLib and the raw last 128 bytes.
// This PNG header says 16 x 16 in 8-bit RGB, which is where the 16, 16, 24 of the expected blocks
// come from.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);

class TagOutputs : public testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test's body from running, so a machine without the tool reports
  // a skip and not a failure.
  void SetUp() override {
    for (const char* tool : {"vorbiscomment"})
      if (!test::HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
  }
  test::RunResult Convert(const char* program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::BuiltProgram(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    test::RunResult r = test::Run(argv);
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. After a
    // failed run the test goes on, with the program's error text in the report.
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  // The Vorbis comments of `path`, one "NAME=VALUE" a line.
  std::vector<std::string> Comments(const std::string& path) {
    test::RunResult r = test::Run({"vorbiscomment", "-l", path});
    std::vector<std::string> lines;
    // A last line without a newline is kept too: for "A=1\nB=2" the first end is 3, the second is
    // set to the size, 7, and at becomes 8, which ends the loop. A comment whose value holds a
    // newline would come out as several entries.
    for (size_t at = 0; at < r.out.size();) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      lines.push_back(r.out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  test::TempDir dir;
};

TEST_F(TagOutputs, FlacFieldsAndPicturesReachBothOutputs) {
  test::TFlacOptions source;
  source.comments = {{"TITLE", "Été"},   {"GENRE", "Jazz"},       {"DISCNUMBER", "1/2"}, {"BARCODE", "0123456789012"},
                     {"COMMENT", "Prise 2"}, {"ENCODER", "other"}};
  source.pictures = {{4, "image/png", "Verso", test::Bytes(kPng.begin(), kPng.end()), 16, 16, 24}};
  test::WriteFlac(dir / "song.flac", {2, 44100, 16}, test::SineS16(2, 44100, 22050), source);

  Convert("velmora", {dir / "song.flac"});
  std::vector<std::string> comments = Comments(dir / "song.OGG");
  ASSERT_FALSE(comments.empty());
  const std::string picture = comments.back();
  comments.pop_back();
  // After the program's line the fields stand in order of name, not in the source's order.
  // DISCNUMBER "1/2" has become two fields here; the MP3 below joins them again in one TPOS frame.
  EXPECT_EQ(comments, (std::vector<std::string>{"COMMENT=Conversion par Quillmoor", "BARCODE=0123456789012",
                                                "COMMENT=Prise 2", "DISCNUMBER=1", "DISCTOTAL=2", "GENRE=Jazz",
                                                "TITLE=Été"}))
      << "the program's line first, the source's fields after it, its encoder left out";
  EXPECT_EQ(picture, "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock({4, "image/png", "Verso", 16, 16, 24, 0, kPng})));

  Convert("tarnwell", {dir / "song.flac"});
  // The false skips reading the audio properties, as just the tags matter here. The frames looked
  // at below belong to mp3 and live no longer than it does.
  TagLib::MPEG::File mp3((dir / "song.MP3").c_str(), false);
  ASSERT_TRUE(mp3.hasID3v2Tag());
  TagLib::ID3v2::Tag& id3 = *mp3.ID3v2Tag();
  EXPECT_EQ(id3.frameList("TPOS").front()->toString(), "1/2");
  EXPECT_EQ(id3.properties()["BARCODE"].front(), "0123456789012");
  const auto comm = id3.frameList("COMM");
  ASSERT_EQ(comm.size(), 2u) << "one frame per comment";
  EXPECT_EQ(comm.front()->toString(), "Conversion par Quillmoor");
  EXPECT_EQ(comm.back()->toString(), "Prise 2");
  // Both without a description, as players show them; told apart by language.
  const auto& first = dynamic_cast<const TagLib::ID3v2::CommentsFrame&>(*comm.front());
  const auto& second = dynamic_cast<const TagLib::ID3v2::CommentsFrame&>(*comm.back());
  EXPECT_EQ(first.description(), "");
  EXPECT_EQ(second.description(), "") << "not \"2\"";
  // ID3v2 tells COMM frames apart by language and description together, so two frames with empty
  // descriptions need different languages to stand side by side.
  EXPECT_NE(first.language(), second.language());
  const auto apic = id3.frameList("APIC");
  ASSERT_EQ(apic.size(), 1u);
  const auto& cover = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame&>(*apic.front());
  EXPECT_EQ(cover.type(), TagLib::ID3v2::AttachedPictureFrame::BackCover);
  EXPECT_EQ(cover.description(), "Verso");
  EXPECT_EQ(cover.picture(), TagLib::ByteVector(kPng.data(), static_cast<unsigned>(kPng.size())));
  // The ID3v1 tag at the end: its last byte is the genre.
  const test::Bytes bytes = test::ReadFile(dir / "song.MP3");
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_EQ(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
  EXPECT_EQ(bytes.back(), 8) << "Jazz in the ID3v1 genre list";
  // Decodes the whole file without playing it, to show that the tags around the audio do not upset
  // a player.
  EXPECT_EQ(test::Run({"mpg123", "-q", "-t", dir / "song.MP3"}).status, 0);
}

TEST_F(TagOutputs, OggFlacSourceGivesItsPicturesToo) {
  test::TFlacOptions source;
  source.ogg = true;
  source.comments = {{"ARTIST", "Zoë"}};
  source.pictures = {{3, "image/png", "Recto", test::Bytes(kPng.begin(), kPng.end()), 16, 16, 24}};
  test::WriteFlac(dir / "song.oga", {1, 22050, 16}, test::SineS16(1, 22050, 2205), source);
  Convert("velmora", {dir / "song.oga"});
  EXPECT_EQ(Comments(dir / "song.OGG"),
            (std::vector<std::string>{"COMMENT=Conversion par Quillmoor", "ARTIST=Zoë",
                                      "METADATA_BLOCK_PICTURE=" +
                                          Base64(PictureBlock({3, "image/png", "Recto", 16, 16, 24, 0, kPng}))}));
}

TEST_F(TagOutputs, SheetTracksTakeTheCoverBesideTheSheet) {
  test::WriteFile(dir / "img.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 44100)));
  test::WriteText(dir / "Folder.PNG", kPng);
  // Cue times are minutes, seconds and frames of 1/75 second: the second track starts at 40 / 75,
  // about 0.53 s.
  test::WriteText(dir / "a.cue", "FILE \"img.wav\" WAVE\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                 " TRACK 02 AUDIO\n  INDEX 01 00:00:40\n");
  Convert("velmora", {dir / "a.cue"});
  for (const char* track : {"01.OGG", "02.OGG"}) {
    const std::vector<std::string> comments = Comments(dir / track);
    // An image file brings no type, description or size fields of its own: the cover is expected
    // as type 3 with an empty description, its size and depth taken from the PNG header.
    const std::string cover = "METADATA_BLOCK_PICTURE=" + Base64(PictureBlock({3, "image/png", "", 16, 16, 24, 0, kPng}));
    EXPECT_EQ(std::count(comments.begin(), comments.end(), cover), 1) << track;
  }
  // A plain file takes no cover by default: its output stays as it was.
  test::WriteFile(dir / "plain.wav", test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, 800)));
  // Folder.PNG still lies in the same folder, so a lone comment line shows that it was left alone.
  Convert("velmora", {dir / "plain.wav"});
  EXPECT_EQ(Comments(dir / "plain.OGG"), std::vector<std::string>{"COMMENT=Conversion par Quillmoor"});
}

}  // namespace
}  // namespace qm
