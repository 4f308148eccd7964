// SPDX-License-Identifier: GPL-3.0-or-later
// Names a FAT or exFAT card and an SMB share take, and the file systems
// that turn the portable names on by themselves.
#include "apps/converter/portable_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/converter/batch_plan.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

// Each refused character becomes one underscore, so a name keeps its length: the three final dots
// of "Live at..." give three underscores.
TEST(PortableNames, WhatThoseFileSystemsRefuseBecomesAnUnderscore) {
  struct Case {
    std::string in, out;
    const char* why;
  } cases[] = {
      {"05 - Final: Souffle?.OGG", "05 - Final_ Souffle_.OGG", "the ':' and '?' of a title"},
      {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g", "every refused character"},
      {"tab\there\x7F", "tab_here_", "control characters"},
      {"Live at...", "Live at___", "a name may not end in dots"},
      {"Band ", "Band_", "nor in a space"},
      {"Été à Paris.OGG", "Été à Paris.OGG", "letters beyond ASCII are fine"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortablePart(c.in), c.out) << c.why;
  // The slashes stay as separators and each part is judged by itself: the dot of "DC." ends its
  // part and becomes an underscore, while the one in "x.OGG" stays.
  EXPECT_EQ(PortablePath("AC:DC./Live?/01 x.OGG"), "AC_DC_/Live_/01 x.OGG") << "each part of a path";
}

TEST(PortableNames, TheFileSystemsThatRefuseThemAreKnownByTheirType) {
  struct Case {
    unsigned long type;
    const char* name;
  } cases[] = {{0x4d44, "FAT"}, {0x2011BAB0, "exFAT"}, {0xFF534D42, "CIFS"}, {0xFE534D42, "SMB"},
               {0xEF53, ""} /* ext4 */, {0x01021994, ""} /* tmpfs */};
  // The lookup takes the bare type number, so no such card or share has to be mounted; an empty
  // name means the type is not one that refuses names.
  for (const Case& c : cases) EXPECT_STREQ(NameRefusingFileSystemOf(c.type), c.name) << std::hex << c.type;
  test::TempDir dir;
  EXPECT_EQ(NameRefusingFileSystem(dir.Path()), "") << "the tests' own folder";
  // None of the three levels exists, so the answer has to come from the nearest folder that does,
  // the test's own.
  EXPECT_EQ(NameRefusingFileSystem(dir / "not/yet/made"), "") << "a folder to be made is on its parent's";
}

// Asked for, the portable names apply to every part the program makes,
// never to the folder the user gave.
TEST(PortableNames, TheOptionAppliesToTheNamesThePlanMakes) {
  test::TempDir dir;
  // The colon is deliberate: it has to survive in the output paths planned below.
  std::filesystem::create_directory(dir / "out:dir");
  test::WriteFile(dir / "a?.wav", test::MakePcmWav(1, 8000, 16, test::SineS16(1, 8000, 8000)));
  test::WriteText(dir / "disc.cue", "FILE \"a?.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Final: Souffle?\"\nINDEX 01 00:00:00\n");
  TConversionOptions options;
  options.PortableNames = true;
  const std::vector<std::string> inputs{dir / "a?.wav", dir / "disc.cue"};
  TBatchPlan plan = PlanBatch(options, ".OGG", inputs);
  // Stops here on a wrong count, since the lines below index both items: one for the file, one for
  // the sheet's only track.
  ASSERT_EQ(plan.Items.size(), 2u);
  EXPECT_EQ(plan.Items[0].Output, dir / "a_.OGG");
  EXPECT_EQ(plan.Items[1].Output, dir / "01 - Final_ Souffle_.OGG");
  options.OutputDir = dir / "out:dir";
  plan = PlanBatch(options, ".OGG", inputs);
  EXPECT_EQ(plan.Items[0].Output, dir / "out:dir/a_.OGG");
  options.OutputDir.clear();
  options.NamePattern = "%a/%t";
  // The sheet names no performer, so %a takes its value from this tag.
  options.Tags.Set("ARTIST", "AC:DC.");
  plan = PlanBatch(options, ".OGG", std::vector<std::string>{dir / "disc.cue"});
  EXPECT_EQ(plan.Items[0].Output, dir / "AC_DC_/Final_ Souffle_.OGG");
  EXPECT_TRUE(plan.Notes.empty()) << "asked for, it is not announced";
  options.PortableNames = false;
  plan = PlanBatch(options, ".OGG", std::vector<std::string>{dir / "disc.cue"});
  // Only the option differs from the plan before, so the colon, the final dot and the question
  // mark all come back.
  EXPECT_EQ(plan.Items[0].Output, dir / "AC:DC./Final: Souffle?.OGG") << "off, and not on such a file system";
}

}  // namespace
}  // namespace qm
