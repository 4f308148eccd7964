// SPDX-License-Identifier: GPL-3.0-or-later
// The mirror of a library run by the built programs on a tree made here:
// tracks with a cover, a WAV image with its sheet, a FLAC image with its
// sheet inside, MP3 files and a text file; then runs after a change, a
// removal and a kill, shares against the whole, the plan of --dry-run and
// the destination's lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "apps/converter/library_texts.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
namespace stdfs = std::filesystem;

// Drives the built velmora program as a user would and judges it by its exit status, its messages
// and the files it leaves. The fixture writes a fresh library under a temporary folder before each
// test; a test runs the program on it through Velmora(), then usually compares FilesUnder(dest)
// with an expected set and looks for the French summary's counts in stderr. Steps within a test
// build on one another, since a later run starts from the record and outputs an earlier one left
// in the destination.
constexpr const char* kSheet =
    "PERFORMER \"Nadia\"\nTITLE \"Disque\"\nFILE \"%s\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"Un\"\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    TITLE \"Deux\"\n    INDEX 01 00:01:00\n";

// The second track starts at 00:01:00, one second in (minutes, seconds, 75ths of a second), so the
// audio named must last longer than that. The 512 bytes suit the short names used here; snprintf
// would cut a longer sheet silently.
std::string SheetFor(const std::string& file) {
  char text[512];
  std::snprintf(text, sizeof text, kSheet, file.c_str());
  return text;
}

// Four frames of 4 header bytes and 413 zeros: at the header's 128 kbit/s and 44100 Hz a frame is
// 144 * 128000 / 44100 = 417 bytes, rounded down. Another length would put the next header where a
// reader doesn't look for it.
Bytes MpegFrames() {
  Bytes b;
  for (int f = 0; f < 4; ++f) {
    const Bytes header = {0xFF, 0xFB, 0x90, 0x00};
    b.insert(b.end(), header.begin(), header.end());
    b.resize(b.size() + 413, 0);
  }
  return b;
}

// Every regular file under `folder`, relative, the record folder left out.
std::set<std::string> FilesUnder(const std::string& folder) {
  std::set<std::string> files;
  // A destination that was never made counts as empty; the iterator below would throw on it.
  if (!stdfs::exists(folder)) return files;
  for (const auto& e : stdfs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().string().find("/.quillmoor") == std::string::npos)
      files.insert(stdfs::relative(e.path(), folder).string());
  return files;
}

// Members are built in the order declared, so dir must stay before lib and dest, which take their
// paths from it. SetUp() fills lib but leaves dest uncreated, which the dry run's test relies on.
class LibraryMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::TAudioShape shape;
    const Bytes tone = test::ToneBytes(shape, 44100 * 2);
    stdfs::create_directories(lib + "/Nadia/Album");
    stdfs::create_directories(lib + "/Nadia/Disque");
    stdfs::create_directories(lib + "/Nadia/Image");
    stdfs::create_directories(lib + "/Divers");
    test::WriteFile(lib + "/Nadia/Album/01 Matin.wav", test::MakeWav(shape, tone));
    test::WriteFlac(lib + "/Nadia/Album/02 Soir.flac", shape, tone);
    test::WriteText(lib + "/Nadia/Album/cover.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF a small cover");
    test::WriteText(lib + "/Nadia/Album/notes.txt", "Enregistré en 1998.\n");
    test::WriteText(lib + "/Nadia/Disque/disque.cue", SheetFor("disque.wav"));
    test::WriteFile(lib + "/Nadia/Disque/disque.wav", test::MakeWav(shape, tone));
    // This sheet exists only as a comment inside the FLAC, with no .cue beside it, so the folder's
    // two tracks can come from nowhere else.
    test::TFlacOptions embedded;
    embedded.comments = {{"CUESHEET", SheetFor("image.flac")}};
    test::WriteFlac(lib + "/Nadia/Image/image.flac", shape, tone, embedded);
    test::WriteFile(lib + "/Divers/a.mp3", MpegFrames());
    test::WriteFile(lib + "/Divers/b.mp3", MpegFrames());
  }

  test::RunResult Velmora(std::vector<std::string> args) {
    args.insert(args.begin(), test::BuiltProgram("velmora"));
    return test::Run(args);
  }

  // Two album tracks, two tracks from each of the two sheets and two copies: 2 + 4 + 2 = 8, the
  // total behind the counts in the summaries below.
  const std::set<std::string> kWhole = {"Nadia/Album/01 Matin.OGG", "Nadia/Album/02 Soir.OGG",
                                        "Nadia/Disque/01 - Un.OGG", "Nadia/Disque/02 - Deux.OGG",
                                        "Nadia/Image/01 - Un.OGG",  "Nadia/Image/02 - Deux.OGG",
                                        "Divers/a.mp3",             "Divers/b.mp3"};
  test::TempDir dir;
  const std::string lib = dir / "lib";
  const std::string dest = dir / "baladeur";
};

TEST_F(LibraryMirror, MirrorsTheTreeThenKeepsItUpToDate) {
  test::RunResult r = Velmora({"--recursive", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesUnder(dest), kWhole) << "tracks, no whole image, no text file";
  // Converted counts outputs, not sources: the two sheets give two each, which with the two album
  // tracks makes 6.
  EXPECT_NE(r.err.find("Bibliothèque : 6 converti(s), 0 à jour, 2 copié(s), 0 supprimé(s), 0 en échec."),
            std::string::npos) << r.err;
  EXPECT_EQ(test::Run({"ogginfo", dest + "/Nadia/Disque/02 - Deux.OGG"}).status, 0);
  EXPECT_EQ(test::ReadFile(dest + "/Divers/a.mp3"), test::ReadFile(lib + "/Divers/a.mp3"));
  struct stat src{}, copy{};
  ::stat((lib + "/Divers/a.mp3").c_str(), &src);
  ::stat((dest + "/Divers/a.mp3").c_str(), &copy);
  EXPECT_EQ(src.st_mtim.tv_sec, copy.st_mtim.tv_sec);
  // The album's files take the folder's cover.
  const test::RunResult comments = test::Run({"vorbiscomment", "-l", dest + "/Nadia/Album/01 Matin.OGG"});
  // Vorbis comments carry a picture as text under this key, so finding it shows the cover went in.
  EXPECT_NE(comments.out.find("METADATA_BLOCK_PICTURE="), std::string::npos) << comments.out;

  // A rerun opens no source at all.
  r = test::Run({"strace", "-f", "-e", "trace=openat", "-o", dir / "trace", test::BuiltProgram("velmora"),
                 "--recursive", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("0 converti(s), 8 à jour, 0 copié(s)"), std::string::npos) << r.err;
  const std::string trace = test::ReadText(dir / "trace");
  // Only openat is traced, so the program may still ask for sizes and times. The bare names match
  // on either side: opening the destination's a.mp3 would fail this too.
  for (const char* source : {"01 Matin.wav", "02 Soir.flac", "disque.cue", "disque.wav", "image.flac", "a.mp3",
                             "notes.txt", "cover.jpg"})
    EXPECT_EQ(trace.find(source), std::string::npos) << source << " was opened";

  // A changed source converts again, alone.
  test::WriteFile(lib + "/Nadia/Album/01 Matin.wav", test::MakeWav({}, test::ToneBytes({}, 44100)));
  // The new WAV holds half the tone, so its size differs as well as its time, and the change shows
  // even if both writes fall in one clock tick.
  r = Velmora({"--recursive", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("1 converti(s), 7 à jour"), std::string::npos) << r.err;

  // A changed setting converts everything but the copies.
  r = Velmora({"--recursive", "-q", "4", lib, "--output-dir", dest});
  // Copies don't depend on the quality, so the two MP3 files stay up to date while all 6
  // conversions are redone.
  EXPECT_NE(r.err.find("6 converti(s), 2 à jour, 0 copié(s)"), std::string::npos) << r.err;

  // A removal: the user's own file stays, the output and the folder made for it go.
  test::WriteText(dest + "/Divers/à moi.txt", "mine");
  // One copy goes with a.mp3 and two tracks with the Image folder, which makes the 3 removals
  // expected below.
  stdfs::remove(lib + "/Divers/a.mp3");
  stdfs::remove_all(lib + "/Nadia/Image");
  // -q 4 has to be repeated: without it the setting would differ from the last run's and the
  // remaining tracks would convert again.
  r = Velmora({"--recursive", "-q", "4", "--delete", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("3 supprimé(s)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dest + "/Divers/a.mp3: " + library_messages::kDeleted), std::string::npos) << r.err;
  EXPECT_TRUE(test::Exists(dest + "/Divers/à moi.txt"));
  EXPECT_FALSE(test::Exists(dest + "/Nadia/Image"));
  EXPECT_FALSE(test::Exists(dest + "/Divers/a.mp3"));
}

TEST_F(LibraryMirror, AKilledRunIsFinishedByTheNext) {
  // Made before the run because the options below name it as a folder to watch.
  stdfs::create_directories(dest);
  // Sources at the top, so their outputs appear in the folder watched.
  const test::TAudioShape shape;
  stdfs::remove_all(lib);
  stdfs::create_directories(lib);
  // Each tone is ten times as long as the fixture's, so that work is left when the first output
  // appears.
  for (int i = 0; i < 4; ++i)
    test::WriteFile(lib + "/" + std::to_string(i) + ".wav", test::MakeWav(shape, test::ToneBytes(shape, 44100 * 20)));
  test::RunOptions kill;
  kill.signal = SIGKILL;
  kill.watchFolders = {dest};
  kill.signalWhen = [&] { return test::Exists(dest + "/0.OGG"); };
  test::RunResult r = test::Run({test::BuiltProgram("velmora"), "-j", "1", "--recursive", lib, "--output-dir", dest}, kill);
  // 128 + 9 = 137 shows that the signal ended the run. Had it finished first, the status would
  // differ and the test would prove nothing about recovery.
  EXPECT_EQ(r.status, 128 + SIGKILL);
  r = Velmora({"--recursive", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesUnder(dest), (std::set<std::string>{"0.OGG", "1.OGG", "2.OGG", "3.OGG"})) << "no temporary left";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(test::Run({"ogginfo", dest + "/" + std::to_string(i) + ".OGG"}).status, 0);
  // A third run checks the record itself: all four must be known as done, including what was
  // finished before the kill.
  r = Velmora({"--recursive", lib, "--output-dir", dest});
  EXPECT_NE(r.err.find("0 converti(s), 4 à jour"), std::string::npos) << r.err;
}

TEST_F(LibraryMirror, TwoSharesMakeTheWhole) {
  const std::string shared = dir / "partage";
  for (const char* k : {"1/2", "2/2"}) {
    const test::RunResult r = Velmora({"--recursive", "--shard", k, lib, "--output-dir", shared});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(FilesUnder(shared), kWhole);
  // The whole run then finds the shares' work up to date.
  const test::RunResult r = Velmora({"--recursive", lib, "--output-dir", shared});
  EXPECT_NE(r.err.find("0 converti(s), 8 à jour, 0 copié(s)"), std::string::npos) << r.err;
}

TEST_F(LibraryMirror, DryRunPrintsThePlanAndWritesNothing) {
  const test::RunResult r = Velmora({"--recursive", "--dry-run", lib, "--output-dir", dest});
  ASSERT_EQ(r.status, 0) << r.err;
  // Not even the destination folder or its record may appear.
  EXPECT_FALSE(test::Exists(dest));
  // The plan goes to stdout, unlike the summary, and names the sheet as the source rather than the
  // image it cuts.
  EXPECT_NE(r.out.find("convertir : " + lib + "/Nadia/Disque/disque.cue"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("copier : " + lib + "/Divers/b.mp3"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
}

TEST_F(LibraryMirror, ASecondRunOnTheDestinationIsRefused) {
  stdfs::create_directories(dest + "/.quillmoor");
  // The test takes the lock in the run's place. flock() belongs to the open file, so the program's
  // own open of the same path conflicts with it, and O_CLOEXEC keeps this descriptor out of the
  // child.
  const int fd = ::open((dest + "/.quillmoor/verrou").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const test::RunResult r = Velmora({"--recursive", lib, "--output-dir", dest});
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  // Exactly one line: the refusal comes alone, with no summary or progress after it.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("une autre commande"), std::string::npos) << r.err;
  // FilesUnder() skips the record folder, so the lock file made above doesn't count.
  EXPECT_EQ(FilesUnder(dest), std::set<std::string>{});
}

TEST_F(LibraryMirror, AFolderWithoutRecursiveIsRefusedAsBefore) {
  const test::RunResult r = Velmora({lib});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("c'est un dossier, pas un fichier"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm
