// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/command_line.h"
#include "apps/converter/option_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "apps/converter/converter_texts.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace option_messages;

TConverterCommandLine Parse(const std::vector<std::string>& args, TOptionSet set = TOptionSet::Velmora) {
  return ParseConverterCommandLine(OptionTable(set), args);
}

// The message of the usage error `args` raise; empty when they raise none.
std::string UsageError(const std::vector<std::string>& args, TOptionSet set = TOptionSet::Velmora) {
  try {
    Parse(args, set);
  } catch (const EUsageError& e) {
    return e.what();
  }
  return {};
}

TEST(CommandLine, OptionsAndFilesInEveryForm) {
  test::TempDir dir;
  const std::string dashFile = dir / "-odd.wav";
  test::WriteText(dashFile, "x");
  struct Case {
    std::vector<std::string> args;
    bool help, version;
    int jobs;
    std::vector<std::string> files;
  } cases[] = {
      {{}, false, false, 0, {}},
      {{"a.wav", "b.wav"}, false, false, 0, {"a.wav", "b.wav"}},
      {{"-h"}, true, false, 0, {}},
      {{"--help", "a.wav"}, true, false, 0, {"a.wav"}},
      {{"--version"}, false, true, 0, {}},
      {{"-j", "3", "a.wav"}, false, false, 3, {"a.wav"}},
      // Glued to the short name, after "=" for the long one; the last counts.
      {{"-j4", "--jobs=2", "a.wav"}, false, false, 2, {"a.wav"}},
      {{"--jobs", "5"}, false, false, 5, {}},
      // After "--" everything is a file, options included.
      {{"--", "-odd.wav", "--help"}, false, false, 0, {"-odd.wav", "--help"}},
      // An existing file that starts with a dash is a file.
      {{dashFile}, false, false, 0, {dashFile}},
      // An empty argument names no file, it is no option; "-" is standard input.
      {{""}, false, false, 0, {""}},
      {{"-"}, false, false, 0, {"-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TConverterCommandLine line = Parse(c.args);
    EXPECT_EQ(line.Help, c.help);
    EXPECT_EQ(line.Version, c.version);
    EXPECT_EQ(line.Jobs, c.jobs);
    EXPECT_EQ(line.Files, c.files);
  }
  // A value is taken whole, even one that looks like an option or a file.
  EXPECT_EQ(Parse({"-o", "-", "a.wav"}).Options.Output, "-");
  EXPECT_EQ(Parse({"-t", "--help"}).Options.Tags.Get("TITLE"), "--help");
  EXPECT_EQ(Parse({"-o", dashFile, "a.wav"}).Options.Output, dashFile);
}

TEST(CommandLine, QuietAndSilentAreOneOptionAnywhereBeforeTheEnd) {
  for (const char* name : {"-Q", "-S", "--quiet", "--silent"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Parse({"a.wav", name}).Quiet);
    EXPECT_TRUE(Parse({name, "a.wav"}, TOptionSet::Tarnwell).Quiet);
  }
  TConverterCommandLine afterEnd = Parse({"--", "-Q"});
  EXPECT_FALSE(afterEnd.Quiet);
  EXPECT_EQ(afterEnd.Files, std::vector<std::string>{"-Q"});
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--bogus", "a.wav"}, Say(kUnknownOption, "--bogus")},
      {{"-x"}, Say(kUnknownOption, "-x")},
      // A flag takes no value, glued or after "=".
      {{"--quiet=1"}, Say(kUnknownOption, "--quiet=1")},
      {{"-Qj2"}, Say(kUnknownOption, "-Qj2")},
      {{"--=x"}, Say(kUnknownOption, "--=x")},
      {{"-j"}, Say(kNeedsNumber, "-j")},
      {{"-t"}, Say(kNeedsValue, "-t")},
      {{"-j", "0"}, Say(kInvalid, kJobsNoun, "0")},
      {{"-j", "two"}, Say(kInvalid, kJobsNoun, "two")},
      {{"--jobs=-1"}, Say(kInvalid, kJobsNoun, "-1")},
      {{"--jobs="}, Say(kInvalid, kJobsNoun, "")},
      // Another program's option is unknown here.
      {{"--tt", "T"}, Say(kUnknownOption, "--tt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(UsageError(c.args), c.said);
  }
}

// Every name of every row is one the parser takes; the usage text and the
// manual page's list show each name of the table and nothing more.
TEST(CommandLine, TheTableIsWhatTheParserTheHelpAndTheManualKnow) {
  for (TOptionSet set : {TOptionSet::Velmora, TOptionSet::Tarnwell}) {
    const TOptionTable& table = OptionTable(set);
    const std::string usage = OptionUsage(table), manual = OptionManual(table);
    std::set<std::string> names;
    for (const TOptionRow& row : table.Rows) {
      ASSERT_FALSE(row.Help.empty());
      ASSERT_FALSE(row.Manual.empty());
      for (const std::string& name : row.NameList()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "two rows share the name";
        // A value the option may refuse, but the option itself is known.
        std::vector<std::string> args = {name};
        if (row.Kind != TValueKind::Flag && row.Kind != TValueKind::End) args.push_back("1");
        EXPECT_EQ(UsageError(args, set).find("option inconnue"), std::string::npos);
      }
    }
    // The names the usage text's entries start with, and the manual's .TP tags.
    std::set<std::string> shown, inManual;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  -", 0) != 0 && line.rfind("      -", 0) != 0) continue;
      std::istringstream words(line);
      for (std::string word; words >> word && word[0] == '-';) {
        const bool more = word.back() == ',';
        shown.insert(more ? word.substr(0, word.size() - 1) : word);
        if (!more) break;
      }
    }
    std::istringstream page(manual);
    for (std::string line, previous; std::getline(page, line); previous = line) {
      if (previous != ".TP") continue;
      for (size_t at = 0; (at = line.find("\\fB", at)) != std::string::npos;) {
        at += 3;
        std::string name;
        for (; at < line.size() && line[at] != ' ' && line.compare(at, 3, "\\fR") != 0; ++at)
          if (line.compare(at, 2, "\\-") == 0) name += '-', ++at;
          else name += line[at];
        inManual.insert(name);
      }
    }
    EXPECT_EQ(shown, names);
    EXPECT_EQ(inManual, names);
  }
}

TEST(CommandLine, TheCompletionOffersEveryNameAndTheValuesItKnows) {
  const TOptionTable& table = OptionTable(TOptionSet::Tarnwell);
  const std::string script = OptionCompletion(table, "tarnwell");
  std::set<std::string> names, offered;
  for (const TOptionRow& row : table.Rows)
    for (const std::string& name : row.NameList()) names.insert(name);
  const size_t list = script.find("compgen -W '-");
  ASSERT_NE(list, std::string::npos) << script;
  std::istringstream words(script.substr(list + 12, script.find('\'', list + 12) - list - 12));
  for (std::string word; words >> word;) offered.insert(word);
  EXPECT_EQ(offered, names);
  EXPECT_NE(script.find("--preset) COMPREPLY=($(compgen -W 'medium standard extreme insane'"), std::string::npos);
  EXPECT_NE(script.find("--output-dir) COMPREPLY=($(compgen -d"), std::string::npos);
  EXPECT_NE(script.find("complete -o filenames -F _qm_tarnwell tarnwell"), std::string::npos);
}

}  // namespace
}  // namespace qm
