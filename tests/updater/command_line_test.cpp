// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's command line, read in-process in a folder holding a few files.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/updater/command_line.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using TAction = TUpdaterCommandLine::TAction;

TEST(CommandLine, OptionsManifestsAndErrors) {
  test::TempDir dir;
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  test::WriteText("m.xml", "<M/>");
  test::WriteText("-odd.xml", "<M/>");
  std::filesystem::create_directory("folder.xml");
  test::WriteText("applied.xml.journal", "");  // its update moved everything, "Execute" still to start
  struct Case {
    std::vector<std::string> args;
    TAction action;
    std::vector<std::string> kept;
    std::string error;
  };
  const Case cases[] = {
      {{}, TAction::kUpdate, {}, ""},
      {{"m.xml", "more", "args"}, TAction::kUpdate, {"m.xml", "more", "args"}, ""},  // extra arguments are ignored later
      {{"-h"}, TAction::kHelp, {}, ""},
      {{"m.xml", "--help"}, TAction::kHelp, {}, ""},  // an option anywhere counts
      {{"--version", "-x"}, TAction::kVersion, {}, ""},
      {{"-x"}, TAction::kUsageError, {}, "unknown option '-x'"},
      {{"m.xml", "--force"}, TAction::kUsageError, {}, "unknown option '--force'"},
      {{"-odd.xml"}, TAction::kUpdate, {"-odd.xml"}, ""},  // an existing file is no option
      {{"--", "--help"}, TAction::kMissingManifest, {"--help"}, "--help: No such file or directory"},
      {{"missing.xml"}, TAction::kMissingManifest, {"missing.xml"}, "missing.xml: No such file or directory"},
      {{"folder.xml"}, TAction::kMissingManifest, {"folder.xml"}, "folder.xml: not a regular file"},
      {{""}, TAction::kUpdate, {""}, ""},  // as without an argument
      {{"applied.xml"}, TAction::kUpdate, {"applied.xml"}, ""},
      {{"-"}, TAction::kMissingManifest, {"-"}, "-: No such file or directory"},  // '-' alone is a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TUpdaterCommandLine parsed = ParseUpdaterCommandLine(c.args);
    EXPECT_EQ(parsed.Action, c.action);
    if (c.action == TAction::kUpdate || c.action == TAction::kMissingManifest) {
      EXPECT_EQ(parsed.Args, c.kept);
    }
    EXPECT_EQ(parsed.Error, c.error);
  }
  // A fixed name that holds an update takes over from a name that is not there.
  for (const char* fixed : {"Update.xml", "update.tmp/Update.xml"}) {
    SCOPED_TRACE(fixed);
    std::filesystem::create_directory("update.tmp");
    test::WriteText(fixed, "<M/>");
    for (const char* named : {"missing.xml", "folder.xml"}) {
      TUpdaterCommandLine parsed = ParseUpdaterCommandLine({named});
      EXPECT_EQ(parsed.Action, TAction::kUpdate) << named;
      EXPECT_EQ(parsed.Args, std::vector<std::string>{named});
      EXPECT_EQ(parsed.Error, "");
    }
    std::filesystem::remove(fixed);
  }
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace qm
