#include "apps/converter/command_line.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace qm {
namespace {

TEST(CommandLine, OptionsFilesAndUsageErrors) {
  test::TempDir dir;
  const std::string dashFile = dir / "-odd.wav";
  test::WriteText(dashFile, "x");
  struct Case {
    std::vector<std::string> args;
    bool help, version;
    int jobs;
    std::vector<std::string> files;
    bool error;
  } cases[] = {
      {{}, false, false, 0, {}, false},
      {{"a.wav", "b.wav"}, false, false, 0, {"a.wav", "b.wav"}, false},
      {{"-h"}, true, false, 0, {}, false},
      {{"--help", "a.wav"}, true, false, 0, {"a.wav"}, false},
      {{"--version"}, false, true, 0, {}, false},
      {{"-j", "3", "a.wav"}, false, false, 3, {"a.wav"}, false},
      {{"-j4", "--jobs=2", "a.wav"}, false, false, 2, {"a.wav"}, false},
      {{"--jobs", "5"}, false, false, 5, {}, false},
      // After "--" everything is a file, options included.
      {{"--", "-odd.wav", "--help"}, false, false, 0, {"-odd.wav", "--help"}, false},
      // An existing file that starts with a dash is a file.
      {{dashFile}, false, false, 0, {dashFile}, false},
      // An empty argument names no file, it is no option.
      {{""}, false, false, 0, {""}, false},
      {{"--bogus", "a.wav"}, false, false, 0, {}, true},
      {{"-x"}, false, false, 0, {}, true},
      {{"-"}, false, false, 0, {"-"}, false},  // standard input
      {{"-j"}, false, false, 0, {}, true},
      {{"-j", "0"}, false, false, 0, {}, true},
      {{"-j", "two"}, false, false, 0, {}, true},
      {{"--jobs=-1"}, false, false, 0, {}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    TConverterCommandLine line = ParseConverterCommandLine(c.args);
    EXPECT_EQ(!line.Error.empty(), c.error) << line.Error;
    if (c.error) continue;
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.Version, c.version);
    EXPECT_EQ(line.Jobs, c.jobs);
    EXPECT_EQ(line.Files, c.files);
  }
}

TEST(CommandLine, QuietIsAnOptionAfterwardsAFile) {
  EXPECT_TRUE(ParseConverterCommandLine({"-Q", "a.wav"}).Quiet);
  EXPECT_TRUE(ParseConverterCommandLine({"a.wav", "--quiet"}).Quiet);
  TConverterCommandLine afterEnd = ParseConverterCommandLine({"--", "-Q"});
  EXPECT_FALSE(afterEnd.Quiet);
  EXPECT_EQ(afterEnd.Files, std::vector<std::string>{"-Q"});
}

}  // namespace
}  // namespace qm
