// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tags/file_tags.h"
#include "tags/pictures.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// Checks which images are taken from disk, which are chosen for an output, and how one is written
// as a FLAC picture block. LoadPicture judges a single file and explains a refusal in a note,
// FindFolderCover picks a path by name, and ChoosePictures settles the final set by changing the
// TAudioTags it is given and adding lines to a vector. The byte strings hold just the start of an
// image, so the tests rest on signatures and headers, not on whole pictures.
const std::string kJpeg = "\xFF\xD8\xFF\xE0 a jpeg";
// A PNG's signature and IHDR: 640 x 480, 8-bit RGBA.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x02\x80\0\0\x01\xE0\x08\x06\0\0\0", 29);

TEST(Pictures, OnlyJpegAndPngOfAtMost16MiBAreTaken) {
  test::TempDir dir;
  test::WriteText(dir / "a.jpg", kJpeg);
  test::WriteText(dir / "b.png", kPng);
  test::WriteText(dir / "c.jpg", "GIF89a, named .jpg");
  {
    // The file starts with a real JPEG signature, so its size is the one reason left to refuse it.
    // resize_file extends it with zero bytes to one byte past the limit, without the test building
    // 16 MiB in memory.
    std::FILE* f = std::fopen((dir / "huge.jpg").c_str(), "wb");
    std::fwrite(kJpeg.data(), 1, kJpeg.size(), f);
    std::fclose(f);
    std::filesystem::resize_file(dir / "huge.jpg", kMaxPictureBytes + 1);
  }
  // Nothing writes to this pipe, so a plain blocking open for reading would wait forever: a loader
  // that opened it would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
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
      {"a folder is said for what it is", ".", nullptr, "pas un fichier"},
      {"a named pipe is never opened", "pipe.jpg", nullptr, "pas un fichier"},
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
  // Read from kPng's big-endian header: 0x0280 is 2 * 256 + 128 = 640 and 0x01E0 is 256 + 224 =
  // 480. The depth counts the whole pixel, four channels of 8 bits, hence 32.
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
  // The order of the folders comes before the order of the names: the sheet's cover.jpg loses to a
  // lesser name in the first folder. The path keeps the spelling found on disk.
  EXPECT_EQ(FindFolderCover({source.Path(), sheet.Path()}), source / "Folder.PNG");
  test::WriteText(source / "Cover.Jpg", kJpeg);
  EXPECT_EQ(FindFolderCover({source.Path(), sheet.Path()}), source / "Cover.Jpg");
  test::TempDir empty;
  EXPECT_EQ(FindFolderCover({empty.Path(), sheet.Path()}), sheet / "cover.jpg");
  // A folder that does not exist counts as one without a cover: the result is an empty path, not
  // an error.
  EXPECT_EQ(FindFolderCover({empty.Path(), empty / "missing"}), "");
}

// A cover.jpg beside the source that is no file (a folder, a named pipe, a
// link to a device) is passed over on one line; the next name is taken.
TEST(Pictures, FolderCoverThatIsNoFileIsSaidAndPassedOver) {
  test::TempDir dir;
  for (const char* kind : {"folder", "pipe", "device link"}) {
    SCOPED_TRACE(kind);
    // A folder of its own for each: a line is said once in a program's life.
    const std::string folder = dir / kind;
    std::filesystem::create_directory(folder);
    test::WriteText(folder + "/folder.png", kPng);
    const std::string cover = folder + "/cover.jpg";
    // /dev/zero never reaches an end, so a reader that followed the link and read up to the end of
    // the file would not come back.
    if (std::string(kind) == "folder") std::filesystem::create_directory(cover);
    else if (std::string(kind) == "pipe") ASSERT_EQ(::mkfifo(cover.c_str(), 0600), 0);
    else std::filesystem::create_symlink("/dev/zero", cover);
    TAudioTags tags;
    std::vector<std::string> notes;
    ChoosePictures(tags, {.CoverFolders = {folder}}, notes);
    ASSERT_EQ(tags.Pictures().size(), 1u);
    EXPECT_EQ(tags.Pictures()[0].MimeType, "image/png");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("pas un fichier"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(cover), std::string::npos) << notes[0];
  }
}

// A source's PICTURE block whose fields do not add up: its picture is left
// out and said once, in native FLAC as in Ogg FLAC; a sound one beside it
// is kept.
TEST(Pictures, DamagedPictureBlockOfTheSourceIsSaid) {
  test::TempDir dir;
  const test::TAudioShape shape{2, 44100, 16};
  const test::Bytes audio = test::ToneBytes(shape, 4410);
  struct Case {
    const char* why;
    size_t field;    // offset in the block's body: 4 MIME length, then the data length
    uint32_t value;  // what it becomes
  };
  // The body: type (4), MIME length (4), "image/png" (9), description
  // length (4), "x" (1), width, height, depth, colours (16), data length (4).
  constexpr size_t kDataLength = 4 + 4 + 9 + 4 + 1 + 16;
  // kPng is 29 bytes long, so the two near misses store 30 and 28. The data length sits at offset
  // 38 of the body, the sum worked out above.
  const uint32_t png = static_cast<uint32_t>(kPng.size());
  const Case cases[] = {
      {"the image's length one too long", kDataLength, png + 1},
      {"the image's length one too short: a cut image", kDataLength, png - 1},
      {"no image", kDataLength, 0},
      {"a MIME type longer than the block", 4, 0xFFFFFF00u},
      {"a description longer than the block", 4 + 4 + 9, 0x7FFFFFFFu},
  };
  for (const bool ogg : {false, true}) {
    test::TFlacOptions options;
    options.ogg = ogg;
    options.comments = {{"TITLE", "t"}};
    options.pictures = {{3, "image/png", "x", test::Bytes(kPng.begin(), kPng.end())}};
    const std::string path = dir / (ogg ? "p.oga" : "p.flac");
    test::WriteFlac(path, shape, audio, options);
    const test::Bytes whole = test::ReadFile(path);
    const std::string marker = "image/png";
    const auto mime = std::search(whole.begin(), whole.end(), marker.begin(), marker.end());
    ASSERT_NE(mime, whole.end());
    // The MIME text begins 8 bytes into the body, after the type and its own length, so stepping
    // back 8 gives the body's start. Searching for the text spares the test from knowing either
    // container's layout.
    const size_t body = static_cast<size_t>(mime - whole.begin()) - 8;
    EXPECT_EQ(ReadFileTags(path).Pictures().size(), 1u) << "the sound block";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.why) + (ogg ? " (Ogg)" : ""));
      test::Bytes damaged = whole;
      // FLAC stores these lengths with the high byte first: the shifts are 24, 16, 8 and 0, so
      // 0xFFFFFF00 is written FF FF FF 00. The file keeps its length; just the field lies.
      for (int i = 0; i < 4; ++i) damaged[body + c.field + static_cast<size_t>(i)] = static_cast<uint8_t>(c.value >> (24 - 8 * i));
      // The name has no extension and serves for both containers, so the reader has to tell FLAC
      // from Ogg by the content.
      test::WriteFile(dir / "damaged", damaged);
      TAudioTags tags = ReadFileTags(dir / "damaged");
      EXPECT_TRUE(tags.Pictures().empty());
      EXPECT_EQ(tags.BrokenPictures(), 1);
      std::vector<std::string> notes;
      // Each line is said once in a program's life: a source of its own per case.
      ChoosePictures(tags, {.Source = std::string(c.why) + (ogg ? " (Ogg)" : "")}, notes);
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(notes[0].find("PICTURE"), std::string::npos) << notes[0];
    }
  }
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
    // Filled by position below: the files given, whether pictures are refused altogether, the
    // folders searched for a cover, and the source's name as the lines show it.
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
  // Not const, as ChoosePictures replaces the pictures inside c.source. The oversized cases each
  // name another source, so the silence expected of big2.flac and big3.flac cannot come from a
  // line already said for big.flac.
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
  // Two bytes left over take one "=", one byte left over takes two, and a full group of three
  // takes none. The 0xFF case below would come out wrong if bytes were widened as signed chars.
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  EXPECT_EQ(Base64("foob\xFF"), "Zm9vYv8=");
  // Lengths count bytes, not characters: "é" is two bytes in UTF-8, so its length field holds 2.
  // The whole is 4 + 4 + 9 + 4 + 2 + 16 + 4 + 4 = 47 bytes, given explicitly because the literal
  // contains zero bytes.
  const std::string block = PictureBlock({3, "image/png", "é", 16, 9, 24, 0, "DATA"});
  EXPECT_EQ(block, std::string("\0\0\0\x03\0\0\0\x09image/png\0\0\0\x02\xC3\xA9"
                               "\0\0\0\x10\0\0\0\x09\0\0\0\x18\0\0\0\0\0\0\0\x04"
                               "DATA",
                               47));
}

}  // namespace
}  // namespace qm
