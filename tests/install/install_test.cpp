// SPDX-License-Identifier: GPL-3.0-or-later
// `cmake --install` of this build into a temporary prefix: where every file
// lands, that the programs carry no debug information, that each manual page
// renders, and that an installed converter's desktop entry finds its icon.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::RunResult;
using test::TempDir;

// Checks an installed tree that is made once and shared by the whole suite. The suite setup runs
// the install and stores its result, and the per-test setup skips or fails a test before its body
// if there is no usable tree. The tests then look at the files, run readelf and man on them, and
// let the installed tarnwell write a desktop entry. That last test works in a home folder of its
// own, so its entry stays out of the user's real one.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning early leaves prefix_ null, which SetUp reads as a reason to skip. The install
    // status is stored here and asserted in SetUp, so a failed install is reported by each test
    // that runs.
    for (const char* name : {"velmora", "tarnwell", "updater"})
      if (!Exists(test::BuiltProgram(name))) return;
    prefix_ = new TempDir;
    installed_ = test::Run({QM_CMAKE_COMMAND, "--install", QM_BUILD_DIR, "--prefix", prefix_->Path()});
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override {
    if (!prefix_) GTEST_SKIP() << "the three programs are not built";
    ASSERT_EQ(installed_.status, 0) << installed_.out << installed_.err;
  }
  static std::string Installed(const std::string& path) { return *prefix_ / path; }

  // A pointer, so that the folder object lives from suite setup to teardown and null can mean that
  // nothing was installed.
  static inline TempDir* prefix_ = nullptr;
  static inline RunResult installed_;
};

const char* const kPrograms[] = {"bin/velmora", "bin/tarnwell", "libexec/quillmoor/updater"};
// The converters' pages come first: the manual page test takes entries 0 and 1 for the words both
// must show.
const char* const kPages[] = {"share/man/man1/velmora.1", "share/man/man1/tarnwell.1", "share/man/man1/updater.1"};

TEST_F(InstallTest, EveryFileLandsInItsPlace) {
  std::vector<std::string> expected(std::begin(kPrograms), std::end(kPrograms));
  expected.insert(expected.end(), std::begin(kPages), std::end(kPages));
  for (const char* id : {"org.quillmoor.Velmora", "org.quillmoor.Tarnwell", "org.quillmoor.Updater"}) {
    expected.push_back(std::string("share/icons/hicolor/scalable/apps/") + id + ".svg");
    expected.push_back(std::string("share/icons/hicolor/48x48/apps/") + id + ".png");
  }
  expected.push_back("share/doc/Quillmoor/README.md");
  expected.push_back("share/bash-completion/completions/velmora");
  expected.push_back("share/bash-completion/completions/tarnwell");
  for (const auto& path : expected) EXPECT_TRUE(Exists(Installed(path))) << path;
  // The updater is started by the suite, never from a user's PATH.
  EXPECT_FALSE(Exists(Installed("bin/updater")));
  for (const char* program : kPrograms) {
    // With an error_code, a missing program does not throw here; the existence loop above has
    // already reported it.
    std::error_code ec;
    auto perms = std::filesystem::status(Installed(program), ec).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none) << program;
  }
}

TEST_F(InstallTest, ProgramsCarryNoSymbolsOrDebugInformation) {
  if (!test::HaveTool("readelf")) GTEST_SKIP() << "readelf is not installed";
  for (const char* program : kPrograms) {
    RunResult sections = test::Run({"readelf", "-S", "-W", Installed(program)});
    ASSERT_EQ(sections.status, 0) << sections.err;
    // Section names are searched as text; a dynamic symbol table is listed as .dynsym, matches
    // neither name and may stay.
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << program;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
  }
}

TEST_F(InstallTest, EachManualPageRendersWithoutWarnings) {
  if (!test::HaveTool("man")) GTEST_SKIP() << "man is not installed";
  test::RunOptions options;
  options.env["LC_ALL"] = "C.UTF-8";
  options.env["MANWIDTH"] = "80";
  options.env["MAN_KEEP_FORMATTING"] = "";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    RunResult r = test::Run({"man", "--warnings", "-l", Installed(page)}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    // Warnings go to the error stream and need not change the exit status, so the stream must be
    // empty too.
    EXPECT_EQ(r.err, "");
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "--help", "--version"})
      EXPECT_NE(r.out.find(heading), std::string::npos) << heading << "\n" << r.out;
  }
  // The converters' command line as the usage text gives it.
  for (const char* page : {kPages[0], kPages[1]}) {
    RunResult r = test::Run({"man", "-l", Installed(page)}, options);
    for (const char* word : {"--jobs", "install", "uninstall", "130", "143", "SHEET.cue", "--output-dir"})
      EXPECT_NE(r.out.find(word), std::string::npos) << page << ": " << word;
  }
}

TEST_F(InstallTest, AnInstalledConverterGivesItsEntryTheInstalledIcon) {
  TempDir home;
  test::RunOptions options;
  options.env["HOME"] = home.Path();
  options.env["XDG_DATA_HOME"] = home / "data";
  options.env["XDG_CONFIG_HOME"] = home / "config";
  const std::string entry = home / "data/applications/org.quillmoor.Tarnwell.desktop";
  struct Case {
    const char* why;
    std::string dataDirs;
    std::string icon;
  } cases[] = {
      // The desktop looks in the prefix's share folder: the icon by name.
      {"prefix among the data folders", Installed("share") + ":/usr/share", "org.quillmoor.Tarnwell"},
      // It does not: the file itself.
      {"prefix unknown to the desktop", home / "none",
       Installed("share/icons/hicolor/scalable/apps/org.quillmoor.Tarnwell.svg")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    options.env["XDG_DATA_DIRS"] = c.dataDirs;
    RunResult r = test::Run({Installed("bin/tarnwell"), "install"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line breaks on both sides pin the whole line: a path ending in Tarnwell.svg cannot pass
    // for the bare name, nor the other way round.
    EXPECT_NE(ReadText(entry).find("\nIcon=" + c.icon + "\n"), std::string::npos) << ReadText(entry);
    // Without this, the second case could read the entry the first one left.
    ASSERT_EQ(test::Run({Installed("bin/tarnwell"), "uninstall"}, options).status, 0);
  }
}

}  // namespace
}  // namespace qm
