// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's window driven in-process (offscreen), for what a run shows
// only on screen: the caption and the progress bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "apps/updater/u_main.h"
#include "platform/ui/application.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;
using test::WriteText;

// Runs each test in a fresh folder as the current one, with the
// application object the window needs.
class UMainTest : public ::testing::Test {
 protected:
  // The application object is static, so the first test creates it and the later ones reuse it.
  // The argument count and array are static as well, because they must live as long as the object
  // they were passed to.
  void SetUp() override {
    static int argc = 1;
    static char name[] = "u_main_test";
    static char* argv[] = {name, nullptr};
    static ui::TApplication app(argc, argv);
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    std::filesystem::create_directory("update.tmp");
  }
  // Leaves the temporary folder before `dir_` is destroyed, as members go only after TearDown has
  // run.
  void TearDown() override { std::filesystem::current_path(saved_); }

  std::string Caption(const TForm_Main& form) { return form.windowTitle().toStdString(); }

  TempDir dir_;
  std::filesystem::path saved_;
};

// The second entry has no Destination, so the manifest loads but only the first of its two files
// can be moved.
const char kManifest[] =
    "<M><Application><Name>Foo</Name><Version>1.2</Version></Application><Files>"
    "<F><Origine>update.tmp/a</Origine><Destination>a</Destination></F>"
    "<F><Origine>update.tmp/b</Origine></F></Files></M>";

TEST_F(UMainTest, CaptionShowsNameAndVersionOnceLoaded) {
  TForm_Main form({});
  EXPECT_EQ(Caption(form), std::string(kCaptionPrefix) + kMakerAddress);
  EXPECT_EQ(form.PB->value(), 0);
  WriteText("Update.xml", "<M><Application><Name>Foo</Name></Application></M>");
  // Without a Version the load fails, and the caption must stay as the constructor set it.
  EXPECT_FALSE(form.LoadManifest());
  EXPECT_EQ(Caption(form), std::string(kCaptionPrefix) + kMakerAddress);
  WriteText("Update.xml", kManifest);
  ASSERT_TRUE(form.LoadManifest());
  EXPECT_EQ(Caption(form), "Foo (Version 1.2)");
}

TEST_F(UMainTest, CandidatesLaterInTheOrderWin) {
  WriteText("arg.xml", kManifest);
  TForm_Main form({"arg.xml"});
  ASSERT_TRUE(form.LocateManifest());
  EXPECT_EQ(form.ManifestPath, "arg.xml");
  WriteText("Update.xml", kManifest);
  // The same form searches again on each call, so a candidate that appeared since the last call
  // replaces the path found before.
  form.LocateManifest();
  EXPECT_EQ(form.ManifestPath, kManifestName);
  WriteText("update.tmp/Update.xml", kManifest);
  form.LocateManifest();
  EXPECT_EQ(form.ManifestPath, kUpdateFolderManifest);
  std::filesystem::create_directory("dir.xml");
  TForm_Main none({"dir.xml"});
  // Both fixed names have to go, or they would be found before the folder given as the argument
  // could matter.
  std::filesystem::remove("Update.xml");
  std::filesystem::remove("update.tmp/Update.xml");
  EXPECT_FALSE(none.LocateManifest());  // a folder is no manifest
  EXPECT_EQ(none.ManifestPath, "");
}

TEST_F(UMainTest, ProgressBarCountsTheEntriesTried) {
  WriteText("update.tmp/a", "new");
  WriteText("Update.xml", kManifest);
  TForm_Main form({});
  ASSERT_TRUE(form.LoadManifest());
  EXPECT_FALSE(form.MoveAllFiles());
  EXPECT_EQ(form.PB->maximum(), 2);
  // The first entry moves and counts; the second stops the run for lack of a Destination, leaving
  // the bar at 1 of 2.
  EXPECT_EQ(form.PB->value(), 1);
  EXPECT_EQ(test::ReadText("a"), "new");

  // Loads an empty list into the same form: the bar has to return from 1 to 0, and the run
  // succeeds with nothing to move. The earlier move emptied update.tmp, so the cleanup can remove
  // the folder along with the manifest.
  WriteText("Update.xml", "<M><Application><Name>x</Name><Version>1</Version></Application><Files/></M>");
  ASSERT_TRUE(form.LoadManifest());
  EXPECT_TRUE(form.MoveAllFiles());
  EXPECT_EQ(form.PB->value(), 0);
  EXPECT_FALSE(test::Exists("Update.xml"));
  EXPECT_FALSE(test::Exists("update.tmp"));
}

}  // namespace
}  // namespace qm
