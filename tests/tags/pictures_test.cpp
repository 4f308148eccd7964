// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "tags/file_tags.h"
#include "tags/pictures.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

const std::string kJpeg = "\xFF\xD8\xFF\xE0 a jpeg";
// A PNG's signature and IHDR: 640 x 480, 8-bit RGBA.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x02\x80\0\0\x01\xE0\x08\x06\0\0\0", 29);

TEST(Pictures, OnlyJpegAndPngOfAtMost16MiBAreTaken) {
  test::TempDir dir;
  test::WriteText(dir / "a.jpg", kJpeg);
  test::WriteText(dir / "b.png", kPng);
  test::WriteText(dir / "c.jpg", "GIF89a, named .jpg");
  {
    std::FILE* f = std::fopen((dir / "huge.jpg").c_str(), "wb");
    std::fwrite(kJpeg.data(), 1, kJpeg.size(), f);
    std::fclose(f);
    std::filesystem::resize_file(dir / "huge.jpg", kMaxPictureBytes + 1);
  }
  struct Case {
    const char* why;
    std::string name;
    const char* mime;    // nullptr: skipped
    const char* note;    // the line said when skipped
  } cases[] = {
      {"a JPEG", "a.jpg", "image/jpeg", nullptr},
      {"a PNG, its size read from its header", "b.png", "image/png", nullptr},
      {"the content decides, not the name", "c.jpg", nullptr, "ni JPEG ni PNG"},
      {"past 16 MiB", "huge.jpg", nullptr, "plus de 16 Mio"},
      {"a file that is not there", "none.png", nullptr, "illisible"},
      {"a folder", ".", nullptr, "illisible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string note;
    const auto picture = LoadPicture(dir / c.name, 3, note);
    if (c.mime) {
      ASSERT_TRUE(picture) << note;
      EXPECT_EQ(picture->MimeType, c.mime);
      EXPECT_EQ(picture->Data, test::ReadText(dir / c.name));
      EXPECT_TRUE(note.empty());
    } else {
      EXPECT_FALSE(picture);
      EXPECT_NE(note.find(c.note), std::string::npos) << note;
      EXPECT_NE(note.find(dir / c.name), std::string::npos) << "the line names the file";
    }
  }
  std::string note;
  const auto png = LoadPicture(dir / "b.png", 3, note);
  EXPECT_EQ(png->Width, 640u);
  EXPECT_EQ(png->Height, 480u);
  EXPECT_EQ(png->Depth, 32u);
}

TEST(Pictures, FolderCoverIsTheFirstNameInAnyCaseAndTheFirstFolder) {
  test::TempDir source, sheet;
  test::WriteText(source / "Folder.PNG", kPng);
  test::WriteText(source / "FRONT.jpeg", kJpeg);
  test::WriteText(source / "cover.gif", "GIF89a");  // not one of the names
  test::WriteText(sheet / "cover.jpg", kJpeg);
  EXPECT_EQ(FindFolderCover({source.Path(), sheet.Path()}), source / "Folder.PNG");
  test::WriteText(source / "Cover.Jpg", kJpeg);
  EXPECT_EQ(FindFolderCover({source.Path(), sheet.Path()}), source / "Cover.Jpg");
  test::TempDir empty;
  EXPECT_EQ(FindFolderCover({empty.Path(), sheet.Path()}), sheet / "cover.jpg");
  EXPECT_EQ(FindFolderCover({empty.Path(), empty / "missing"}), "");
}

TEST(Pictures, ChoiceOfTheCommandLine) {
  test::TempDir dir;
  test::WriteText(dir / "given.png", kPng);
  test::WriteText(dir / "cover.jpg", kJpeg);
  test::WriteText(dir / "notes.txt", "not a picture");
  const TAudioPicture own{4, "image/jpeg", "own", 0, 0, 0, 0, kJpeg};
  TAudioTags withOwn;
  withOwn.AddPicture(own);
  TAudioTags oversized;  // the source's one picture was past 16 MiB
  oversized.NoteSkippedPicture();
  struct Case {
    const char* why;
    TAudioTags source;
    TPictureChoice choice;
    std::vector<std::string> expected;  // the pictures' bytes
    size_t notes;
  } cases[] = {
      {"the source's own pictures by default", withOwn, {}, {kJpeg}, 0},
      {"no picture at all", withOwn, {{dir / "given.png"}, true, {dir.Path()}, ""}, {}, 0},
      {"given files replace the source's; a bad one is skipped with a line", withOwn,
       {{dir / "notes.txt", dir / "given.png"}, false, {}, ""}, {kPng}, 1},
      {"the folder's cover when the source has none", {}, {{}, false, {dir.Path()}, ""}, {kJpeg}, 0},
      {"never over the source's own", withOwn, {{}, false, {dir.Path()}, ""}, {kJpeg}, 0},
      {"no folder, no cover", {}, {}, {}, 0},
      {"a source picture left out for its size is said; the folder's cover stands in", oversized,
       {{}, false, {dir.Path()}, "big.flac"}, {kJpeg}, 1},
      {"nothing said when no picture is wanted", oversized, {{}, true, {}, "big2.flac"}, {}, 0},
      {"nothing said when given files replace it", oversized, {{dir / "given.png"}, false, {}, "big3.flac"}, {kPng}, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> notes;
    ChoosePictures(c.source, c.choice, notes);
    std::vector<std::string> data;
    for (const auto& p : c.source.Pictures()) data.push_back(p.Data);
    EXPECT_EQ(data, c.expected);
    ASSERT_EQ(notes.size(), c.notes);
    if (c.source.SkippedPictures() > 0 && c.notes == 1) {
      EXPECT_EQ(notes[0], "image ignorée (plus de 16 Mio) : big.flac");
    }
  }
}

TEST(Pictures, VorbisCommentFormIsAFlacPictureBlockInBase64) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob\xFF"), "Zm9vYv8=");
  const std::string block = PictureBlock({3, "image/png", "é", 16, 9, 24, 0, "DATA"});
  EXPECT_EQ(block, std::string("\0\0\0\x03\0\0\0\x09image/png\0\0\0\x02\xC3\xA9"
                               "\0\0\0\x10\0\0\0\x09\0\0\0\x18\0\0\0\0\0\0\0\x04"
                               "DATA",
                               47));
}

}  // namespace
}  // namespace qm
