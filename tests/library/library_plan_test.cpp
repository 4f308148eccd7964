// SPDX-License-Identifier: GPL-3.0-or-later
// The library's plan on a tree made here: what is a unit, what is up to
// date, what --delete removes, shares, the record and the lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "library/library_plan.h"
#include "library/mirror_writer.h"
#include "probe/source_probe.h"
#include "tests/support/audio_files.h"
#include "tests/support/test_support.h"

namespace qm::library {
namespace {

using test::Bytes;

// Two MPEG-1 layer III frames at 128 kbit/s and 44100 Hz (417 bytes each).
Bytes MpegFrames() {
  Bytes b;
  // Each pass adds 4 header bytes and 413 zeros, so the result is 2 * 417 = 834 bytes.
  for (int f = 0; f < 2; ++f) {
    const Bytes header = {0xFF, 0xFB, 0x90, 0x00};
    b.insert(b.end(), header.begin(), header.end());
    b.resize(b.size() + 413, 0);
  }
  return b;
}

// Sets access and modification time alike, with no nanoseconds. The cases below use 1000, a moment
// in 1970 and so far older than the record: a time counts as changed when it differs, not only
// when it is newer. A failed assertion leaves this helper, not the test that called it.
void SetTime(const std::string& path, time_t seconds) {
  const struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// lib/Artiste/Album/{01.wav, 02.flac, cover.jpg, notes.txt}
// lib/Artiste/Disque/{disque.cue, disque.wav}
// lib/Direct/{a.mp3, b.mp3}
// lib/boucle -> lib (a loop)
class LibraryTree : public ::testing::Test {
 protected:
  // Both WAV files hold the same bytes, and so do both MP3 files, so units must be told apart by
  // path and not by content.
  void SetUp() override {
    const test::TAudioShape shape;
    const Bytes wav = test::MakeWav(shape, test::ToneBytes(shape, 4410));
    std::filesystem::create_directories(lib + "/Artiste/Album");
    std::filesystem::create_directories(lib + "/Artiste/Disque");
    std::filesystem::create_directories(lib + "/Direct");
    test::WriteFile(lib + "/Artiste/Album/01.wav", wav);
    test::WriteFlac(lib + "/Artiste/Album/02.flac", shape, test::ToneBytes(shape, 4410));
    test::WriteText(lib + "/Artiste/Album/cover.jpg", "\xFF\xD8\xFF\xE0 not much of a picture");
    test::WriteText(lib + "/Artiste/Album/notes.txt", "Enregistré en 1998.\n");
    // 00:00:02 is two 75ths of a second, about 27 ms, which leaves room for a second track in so
    // short an image.
    test::WriteText(lib + "/Artiste/Disque/disque.cue",
                    "FILE \"disque.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 01 00:00:02\n");
    test::WriteFile(lib + "/Artiste/Disque/disque.wav", wav);
    test::WriteFile(lib + "/Direct/a.mp3", MpegFrames());
    test::WriteFile(lib + "/Direct/b.mp3", MpegFrames());
    // The target is relative to the link's own folder, so it means lib here and still means the
    // tree's own top after the tree is copied elsewhere. Followed, it would make the walk go round
    // for ever.
    std::filesystem::create_directory_symlink("..", lib + "/Direct/boucle");
  }

  // A fresh value on each call, so a test can change its own options and still plan again with the
  // original ones. Settings is compared as text: another string makes the conversions out of date.
  TLibraryOptions Options() const {
    TLibraryOptions o;
    o.Folders = {lib};
    o.OutputDir = dest;
    o.Settings = "-q 2";
    return o;
  }

  // Keyed by path so that the comparison doesn't depend on the order of the plan. Units with one
  // key would merge, so counts are checked on Units itself.
  static std::map<std::string, TUnitAction> Actions(const TLibraryPlan& plan) {
    std::map<std::string, TUnitAction> a;
    for (const TLibraryUnit& u : plan.Units) a[u.Key] = u.Action;
    return a;
  }

  // Carries out a plan as the converter would: each unit to convert gets
  // one output per source named in its folder, copies are copied.
  void Carry(TLibraryPlan& plan, const std::optional<TShard>& shard = {}) {
    std::string refusal;
    bool busy = false;
    // Opening takes the destination's lock, which is held until the writer goes at the end of this
    // function. A test can therefore carry out one plan after another, but not while it holds a
    // writer of its own.
    auto writer = TMirrorWriter::Open(plan.Destinations[0].Folder, shard, refusal, busy);
    ASSERT_TRUE(writer) << refusal;
    writer->Attach(plan.Destinations[0]);
    for (const TLibraryUnit& u : plan.Units) {
      if (u.Action == TUnitAction::Copy) {
        ASSERT_EQ(writer->Copy(u), "");
      } else if (u.Action == TUnitAction::Convert) {
        // Folders are made through the writer, which notes them as its own. One created directly
        // would stay behind when --delete empties it.
        ASSERT_EQ(writer->MakeFolder(u.OutputFolder), "");
        // The name comes from the unit's key alone: Artiste/Disque/disque.cue gives disque.OGG,
        // one file for the whole sheet instead of one per track. The deletions expected below
        // count on it.
        const std::string name = std::filesystem::path(u.Key).stem().string();
        const std::string out = u.OutputFolder + "/" + name + ".OGG";
        test::WriteText(out, "converted from " + u.Key);
        // The digest stored here is what a later plan compares with its own settings, and the
        // outputs listed are the only ones that unit may later remove.
        ASSERT_EQ(writer->Record(u, plan.Digest, {out}), "");
      }
    }
    std::string reason;
    // Deletions come before Finish(), so the record that is closed no longer lists what went.
    for (const TLibraryDeletion& d : plan.Deletions) writer->Delete(d, reason);
    ASSERT_EQ(writer->Finish(), "");
  }

  // dir must stay first, as lib and dest are built from it.
  test::TempDir dir;
  const std::string lib = dir / "lib";
  const std::string dest = dir / "lib/miroir";  // inside the tree: never walked
};

TEST_F(LibraryTree, SourcesAreKnownByContentAndGroupedIntoUnits) {
  std::filesystem::create_directories(dest);
  // A real WAV placed in the destination: if the walk went in there, it would turn up as an extra
  // unit below.
  test::WriteFile(dest + "/piège.wav", test::MakeWav({}, test::ToneBytes({}, 10)));
  // A source under a misleading name is still known; a text called .flac is not.
  test::WriteFile(lib + "/Direct/c.txt", MpegFrames());
  test::WriteText(lib + "/Direct/d.flac", "not audio at all");
  const TLibraryPlan plan = PlanLibrary(Options());
  EXPECT_TRUE(plan.Problems.empty());
  // The whole plan, so anything more fails: the cover, the notes, the false .flac, disque.wav as a
  // unit of its own, or a second path through the link.
  const std::map<std::string, TUnitAction> expected = {
      {"Artiste/Album/01.wav", TUnitAction::Convert},      {"Artiste/Album/02.flac", TUnitAction::Convert},
      {"Artiste/Disque/disque.cue", TUnitAction::Convert},  // its image converts only through it
      {"Direct/a.mp3", TUnitAction::Copy},                 {"Direct/b.mp3", TUnitAction::Copy},
      {"Direct/c.txt", TUnitAction::Copy}};
  EXPECT_EQ(Actions(plan), expected);
  for (const TLibraryUnit& u : plan.Units) {
    if (u.Key == "Artiste/Disque/disque.cue") {
      // The image is an input of the sheet's unit, which is how a change to the WAV alone makes
      // the sheet convert again.
      ASSERT_EQ(u.Inputs.size(), 2u);
      EXPECT_EQ(u.Inputs[1].Key, "Artiste/Disque/disque.wav");
      EXPECT_EQ(u.Album, u.Key) << "a sheet is an album of its own";
    }
    if (u.Key == "Artiste/Album/01.wav") {
      // Key and Album are relative to the library, while Cover and OutputFolder are full paths.
      EXPECT_EQ(u.Cover, lib + "/Artiste/Album/cover.jpg");
      EXPECT_EQ(u.OutputFolder, dest + "/Artiste/Album");
      EXPECT_EQ(u.Album, "Artiste/Album");
    }
    if (u.Action == TUnitAction::Copy) {
      EXPECT_EQ(u.Cover, "") << "a copy stays as it is";
    }
  }
}

TEST_F(LibraryTree, BesideTheSourcesLossyFilesAndOwnOutputsAreLeftAlone) {
  TLibraryOptions o = Options();
  // An empty OutputDir means each output goes beside its source, and the library folder itself
  // becomes the destination.
  o.OutputDir.clear();
  TLibraryPlan plan = PlanLibrary(o);
  // Two tracks and the sheet. The MP3 files give no unit, since a copy would land on its own
  // source.
  EXPECT_EQ(plan.Units.size(), 3u);
  EXPECT_EQ(plan.Destinations[0].Folder, lib);
  Carry(plan);
  // The outputs (lossy files beside their sources) are not taken for sources.
  o.TranscodeLossy = true;
  const TLibraryPlan again = PlanLibrary(o);
  // The three units from before plus the two MP3 files; 01.OGG, 02.OGG and disque.OGG, which now
  // lie in the same folders, add none.
  EXPECT_EQ(again.Units.size(), 5u) << "the two MP3 files now convert, the outputs do not";
}

TEST_F(LibraryTree, ARerunWithNothingChangedKeepsAllAndOpensNoSource) {
  TLibraryPlan first = PlanLibrary(Options());
  Carry(first);
  // The counter keeps running through the process, so the rerun is judged by the difference and
  // not by zero.
  const int64_t probes = sources::ProbesMade();
  const TLibraryPlan rerun = PlanLibrary(Options());
  EXPECT_EQ(sources::ProbesMade(), probes) << "the record tells every file without opening it";
  EXPECT_EQ(rerun.Count(TUnitAction::Keep), rerun.Units.size());
  // Without this an empty plan would pass the line above, with 0 kept out of 0.
  EXPECT_EQ(rerun.Units.size(), 5u);
  EXPECT_TRUE(test::Exists(dest + "/Direct/a.mp3"));
  struct stat a{}, b{};
  ::stat((lib + "/Direct/a.mp3").c_str(), &a);
  ::stat((dest + "/Direct/a.mp3").c_str(), &b);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << "a copy keeps its time";
  // The whole timestamp must survive, not just the seconds: a time cut short would no longer equal
  // the source's.
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
  EXPECT_EQ(test::ReadFile(lib + "/Direct/a.mp3"), test::ReadFile(dest + "/Direct/a.mp3"));
}

TEST_F(LibraryTree, WhatChangedConvertsAgain) {
  // One change made to a mirror that is up to date. It may touch the files, the options or both,
  // and runs just before the plan that is checked.
  struct Case {
    const char* why;
    std::function<void(TLibraryOptions&)> change;
    std::vector<std::string> convert;  // the units that are no longer up to date
  };
  const std::string album = lib + "/Artiste/Album/";
  // Each list is in the plan's own order, since it is compared as a vector. It takes in copies to
  // be made again as well as conversions, as with b.mp3 and --force.
  const std::vector<Case> cases = {
      {"a source's time changed", [&](TLibraryOptions&) { SetTime(album + "01.wav", 1000); }, {"Artiste/Album/01.wav"}},
      {"a sheet's image changed",
       [&](TLibraryOptions&) { SetTime(lib + "/Artiste/Disque/disque.wav", 1000); },
       {"Artiste/Disque/disque.cue"}},
      {"the folder's cover changed", [&](TLibraryOptions&) { SetTime(album + "cover.jpg", 1000); },
       {"Artiste/Album/01.wav", "Artiste/Album/02.flac"}},
      {"a setting changed: copies stay", [](TLibraryOptions& o) { o.Settings = "-q 6"; },
       {"Artiste/Album/01.wav", "Artiste/Album/02.flac", "Artiste/Disque/disque.cue"}},
      {"an output was removed", [&](TLibraryOptions&) { std::filesystem::remove(dest + "/Artiste/Album/02.OGG"); },
       {"Artiste/Album/02.flac"}},
      {"an output was replaced by the user's own file: not ours any more",
       [&](TLibraryOptions&) { test::WriteText(dest + "/Artiste/Album/01.OGG", "mine"); }, {"Artiste/Album/01.wav"}},
      {"a copy was changed in the destination",
       [&](TLibraryOptions&) { test::WriteText(dest + "/Direct/b.mp3", "edited"); }, {"Direct/b.mp3"}},
      {"--force", [](TLibraryOptions& o) { o.Force = true; },
       {"Artiste/Album/01.wav", "Artiste/Album/02.flac", "Artiste/Disque/disque.cue", "Direct/a.mp3", "Direct/b.mp3"}},
      {"a changed track converts its folder's album again with album gain",
       [&](TLibraryOptions& o) {
         // The option is switched on only now, after a mirror made without it. The sheet is
         // missing from the expected list, so the switch alone must not make a unit out of date;
         // 02.flac is there only because it shares a folder with 01.wav.
         o.AlbumPerFolder = true;
         SetTime(album + "01.wav", 1000);
       },
       {"Artiste/Album/01.wav", "Artiste/Album/02.flac"}},
  };
  TLibraryPlan first = PlanLibrary(Options());
  Carry(first);
  const std::string saved = dir / "saved";
  // The snapshot holds the mirror and its record too, as dest lies inside lib. Links are copied as
  // links; followed, boucle would lead the copy back into lib again and again.
  std::filesystem::copy(dir.Path() + "/lib", saved, std::filesystem::copy_options::recursive |
                                                    std::filesystem::copy_options::copy_symlinks);
  for (const Case& c : cases) {
    // Every case starts from the same tree, so no change leaks into the next.
    std::filesystem::remove_all(lib);
    std::filesystem::copy(saved, lib, std::filesystem::copy_options::recursive |
                                          std::filesystem::copy_options::copy_symlinks);
    // A copy made by the test keeps no times; the record is made again.
    TLibraryPlan base = PlanLibrary(Options());
    // Brings the mirror up to date before the change. Otherwise the new times of the copied files
    // would make units show up that the case never touched.
    Carry(base);
    TLibraryOptions o = Options();
    c.change(o);
    std::vector<std::string> convert;
    for (const TLibraryUnit& u : PlanLibrary(o).Units)
      if (u.Action != TUnitAction::Keep) convert.push_back(u.Key);
    EXPECT_EQ(convert, c.convert) << c.why;
  }
}

TEST_F(LibraryTree, DeleteRemovesOnlyOwnOutputsAndTheFoldersItMade) {
  TLibraryPlan first = PlanLibrary(Options());
  Carry(first);
  test::WriteText(dest + "/Direct/mine.txt", "the user's own");
  // An empty folder that no run made. It must outlive the deletion, unlike Artiste, which is left
  // empty too but was made by the writer.
  std::filesystem::create_directories(dest + "/Perso");
  std::filesystem::remove_all(lib + "/Artiste");
  std::filesystem::remove(lib + "/Direct/a.mp3");
  TLibraryOptions o = Options();
  // The same state is planned without the option first, so the deletions found afterwards are due
  // to it alone.
  TLibraryPlan without = PlanLibrary(o);
  EXPECT_TRUE(without.Deletions.empty()) << "nothing goes without --delete";
  o.Delete = true;
  TLibraryPlan plan = PlanLibrary(o);
  std::vector<std::string> rels;
  for (const TLibraryDeletion& d : plan.Deletions) rels.push_back(d.Rel);
  // The order of deletions is not part of what is promised, so it is levelled out before
  // comparing.
  std::sort(rels.begin(), rels.end());
  EXPECT_EQ(rels, (std::vector<std::string>{"Artiste/Album/01.OGG", "Artiste/Album/02.OGG", "Artiste/Disque/disque.OGG",
                                            "Direct/a.mp3"}));
  Carry(plan);
  EXPECT_FALSE(test::Exists(dest + "/Artiste")) << "the folders it made, left empty, go";
  EXPECT_TRUE(test::Exists(dest + "/Direct/mine.txt"));
  EXPECT_TRUE(test::Exists(dest + "/Direct/b.mp3"));
  EXPECT_TRUE(test::Exists(dest + "/Perso"));
  // The record has to forget what was deleted; otherwise the same four files would be listed on
  // each later run.
  EXPECT_TRUE(PlanLibrary(o).Deletions.empty()) << "a second run has nothing left to delete";
}

TEST_F(LibraryTree, SharesSplitThePlanWithoutSplittingAnAlbum) {
  // More albums, so that every share of three gets some.
  for (int a = 0; a < 12; ++a) {
    // Twelve folders of three files add 36 units to the tree's five, 41 in all, spread over 15
    // albums.
    const std::string folder = lib + "/Plus/A" + std::to_string(a);
    std::filesystem::create_directories(folder);
    for (int t = 0; t < 3; ++t) test::WriteFile(folder + "/" + std::to_string(t) + ".mp3", MpegFrames());
  }
  const TLibraryPlan whole = PlanLibrary(Options());
  std::map<std::string, int> shareOf;
  std::map<std::string, std::set<int>> albumShares;
  for (uint32_t k = 1; k <= 3; ++k) {
    TLibraryOptions o = Options();
    // K counts from 1, so the loop runs from 1/3 to 3/3.
    o.Shard = TShard{k, 3};
    const TLibraryPlan part = PlanLibrary(o);
    EXPECT_FALSE(part.Units.empty()) << "share " << k;
    for (const TLibraryUnit& u : part.Units) {
      // emplace() inserts nothing when the key is already there, which shows a unit given to two
      // shares.
      EXPECT_TRUE(shareOf.emplace(u.Key, k).second) << u.Key << " in two shares";
      albumShares[u.Album].insert(static_cast<int>(k));
    }
  }
  // With no unit in two shares, an equal total means that none was left out.
  EXPECT_EQ(shareOf.size(), whole.Units.size());
  for (const auto& [album, shares] : albumShares) EXPECT_EQ(shares.size(), 1u) << album;
}

TEST(ShardText, OnlyKOfNFromOne) {
  struct Case {
    const char* text;
    bool valid;
  };
  // K has to lie between 1 and N, and the whole text must be a share: 0/4 and 5/4 are out of
  // range, 1/0 has no valid K, and a trailing letter or a sign is refused rather than skipped.
  for (const Case& c : std::vector<Case>{{"1/1", true}, {"3/4", true}, {"0/4", false}, {"5/4", false},
                                         {"1/0", false}, {"2", false}, {"1/2x", false}, {"-1/2", false}})
    EXPECT_EQ(ParseShard(c.text).has_value(), c.valid) << c.text;
}

TEST_F(LibraryTree, ASecondRunOnTheDestinationIsRefusedWhileSharesRunTogether) {
  TLibraryPlan plan = PlanLibrary(Options());
  std::string refusal;
  bool busy = false;
  auto first = TMirrorWriter::Open(dest, std::nullopt, refusal, busy);
  ASSERT_TRUE(first) << refusal;
  EXPECT_FALSE(TMirrorWriter::Open(dest, std::nullopt, refusal, busy));
  // busy tells a destination held by another run from other reasons for a refusal.
  EXPECT_TRUE(busy);
  EXPECT_FALSE(TMirrorWriter::Open(dest, TShard{1, 2}, refusal, busy)) << "a share waits for the whole";
  // Destroying the writer gives up the lock; the shares below could not open before that.
  first.reset();
  auto one = TMirrorWriter::Open(dest, TShard{1, 2}, refusal, busy);
  auto two = TMirrorWriter::Open(dest, TShard{2, 2}, refusal, busy);
  EXPECT_TRUE(one && two) << "shares run side by side";
  EXPECT_FALSE(TMirrorWriter::Open(dest, TShard{2, 2}, refusal, busy)) << "one share once";
  // The exclusion works both ways: a whole run must wait for the shares as they had to wait for
  // it.
  EXPECT_FALSE(TMirrorWriter::Open(dest, std::nullopt, refusal, busy));
}

TEST(MirrorRecord, ReadsWhatItWritesAndIgnoresAUnitCutShort) {
  // The key holds a tab, a backslash and a newline on purpose. The record is lines of fields split
  // by tabs, so each of them would break it if written as it is.
  TUnitRecord r{"a\tb\\c\nd.flac", TSourceKind::Sheet, "0123", {{"a\tb\\c\nd.flac", TInputRole::Main, {10, 20}},
                                                                {"img.wav", TInputRole::Image, {30, 40}}},
                {{"x/01 - Un\ttitre.OGG", {50, 60}}}};
  TMirrorState state;
  state.Put(r);
  state.PutOther("notes.txt", {1, 2});
  state.PutFolder("x");
  const std::string text = state.Text();
  TMirrorState back;
  // The added lines begin a unit and give one input, then stop, as a record does when the process
  // dies while writing.
  back.Read(text + "U\tcut.flac\taudio\t0123\nI\tm\tcut.flac\t1\t2\n");
  ASSERT_NE(back.Unit(r.Key), nullptr);
  EXPECT_EQ(back.Unit(r.Key)->Inputs, r.Inputs);
  EXPECT_EQ(back.Unit(r.Key)->Outputs[0].Rel, "x/01 - Un\ttitre.OGG");
  EXPECT_TRUE(back.KnownOther("notes.txt", {1, 2}));
  // Both numbers must match; one that differs makes the file unknown again, so it would be looked
  // at anew.
  EXPECT_FALSE(back.KnownOther("notes.txt", {1, 3}));
  EXPECT_TRUE(back.MadeFolder("x"));
  EXPECT_EQ(back.Unit("cut.flac"), nullptr) << "a unit without its end was cut by a kill";
  // Writing again gives the same text, so nothing was lost in reading and the unfinished unit is
  // not carried on.
  EXPECT_EQ(back.Text(), text);
}

TEST_F(LibraryTree, MovingTheDestinationKeepsTheRecord) {
  TLibraryPlan first = PlanLibrary(Options());
  Carry(first);
  const std::string moved = dir / "ailleurs";
  // The record moves along inside the folder, and a rename leaves the files' times alone. It names
  // outputs relative to the destination, so they are found under the new path and nothing is
  // converted or copied again.
  std::filesystem::rename(dest, moved);
  TLibraryOptions o = Options();
  o.OutputDir = moved;
  const TLibraryPlan plan = PlanLibrary(o);
  EXPECT_EQ(plan.Count(TUnitAction::Keep), plan.Units.size());
}

}  // namespace
}  // namespace qm::library
