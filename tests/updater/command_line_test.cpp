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
      // A manifest named that is not there is passed over, as the fixed names are.
      {{"--", "--help"}, TAction::kUpdate, {"--help"}, ""},
      {{"missing.xml"}, TAction::kUpdate, {"missing.xml"}, ""},
      {{"folder.xml"}, TAction::kUpdate, {"folder.xml"}, ""},
      {{""}, TAction::kUpdate, {""}, ""},  // as without an argument
      {{"applied.xml"}, TAction::kUpdate, {"applied.xml"}, ""},
      {{"-"}, TAction::kUpdate, {"-"}, ""},  // '-' alone is a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TUpdaterCommandLine parsed = ParseUpdaterCommandLine(c.args);
    EXPECT_EQ(parsed.Action, c.action);
    if (c.action == TAction::kUpdate) {
      EXPECT_EQ(parsed.Args, c.kept);
    }
    EXPECT_EQ(parsed.Error, c.error);
  }
  std::filesystem::current_path(saved);
}

}  // namespace
}  // namespace qm
