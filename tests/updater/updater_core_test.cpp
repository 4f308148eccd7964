// The updater's work driven in-process, one fresh folder per case as the
// current one. The programs run before and after the update are real
// scripts; nothing waits for the window's start delay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "apps/updater/updater_core.h"
#include "tests/support/test_support.h"
#include "tests/updater/update_fixture.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::TempDir;
using test::WriteText;

using test::Entry;
using test::kTwoFiles;
using test::Manifest;
using test::Script;

void StandardUpdate() { test::StandardUpdate("."); }

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::string LogText() { return Exists("log") ? ReadText("log") : ""; }

// What one Apply reported through the core's events.
struct Outcome {
  int status = -1;
  std::string caption;
  std::vector<std::string> messages;
  std::vector<std::string> reports;  // "SUBJECT: TEXT"
  int position = -1;
  int maximum = -1;
};

struct Case {
  const char* why;
  std::function<void()> setup;
  std::vector<std::string> args;
  int status;
  std::function<void(const Outcome&)> check;
};

class UpdaterCore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  static Outcome Apply(TUpdaterCore& core) {
    Outcome o;
    Record(core, o);
    TSimpleXML document;
    o.status = core.Apply(document);
    return o;
  }

  // Sets the core's events to record into `o`, with short copy pauses.
  static void Record(TUpdaterCore& core, Outcome& o) {
    core.CopyPauseMs = 1;
    core.OnCaption = [&o](const std::string& c) { o.caption = c; };
    core.OnMessage = [&o](const std::string& m) { o.messages.push_back(m); };
    core.OnReport = [&o](const std::string& s, const std::string& t) { o.reports.push_back(s + ": " + t); };
    core.OnProgress = [&o](int p, int m) {
      o.position = p;
      o.maximum = m;
    };
  }

  TempDir dir_;
  std::filesystem::path saved_;
};

using Reports = std::vector<std::string>;

std::vector<Case> Cases() {
  return {
      {"an update from update.tmp is applied and cleaned up",
       [] {
         StandardUpdate();
         WriteText("update.tmp/Update.xml", Manifest(kTwoFiles));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_EQ(ReadText("b.txt"), "new b");
         EXPECT_FALSE(Exists("update.tmp"));
         EXPECT_EQ(LogText(), "before old a\nafter new a\n");
         EXPECT_EQ(o.caption, "Foo (Version 1.2)");
         EXPECT_EQ(o.position, 2);
         EXPECT_TRUE(o.messages.empty() && o.reports.empty());
       }},
      {"update.tmp/Update.xml wins over Update.xml and the command line",
       [] {
         StandardUpdate();
         WriteText("update.tmp/Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt")));
         WriteText("Update.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
         WriteText("arg.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
       },
       {"arg.xml"}, 0,
       [](const Outcome&) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_FALSE(Exists("b.txt"));
         EXPECT_FALSE(Exists("update.tmp/Update.xml"));
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_TRUE(Exists("arg.xml"));
         EXPECT_TRUE(Exists("update.tmp/b.txt"));  // so the folder stays
       }},
      {"a command-line manifest is used when no fixed name exists, then deleted",
       [] {
         StandardUpdate();
         std::filesystem::create_directory("sub");
         WriteText("sub/m.xml", Manifest(kTwoFiles));
       },
       {"sub/m.xml"}, 0,
       [](const Outcome&) {
         EXPECT_FALSE(Exists("sub/m.xml"));
         EXPECT_EQ(ReadText("b.txt"), "new b");
         EXPECT_FALSE(Exists("update.tmp"));
       }},
      {"no manifest: nothing to do, nothing said",
       [] { StandardUpdate(); }, {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_EQ(LogText(), "");
         EXPECT_TRUE(o.reports.empty());
       }},
      {"an empty Files moves nothing, cleans up and runs the after program",
       [] {
         StandardUpdate();
         std::filesystem::remove("update.tmp/a.txt");
         std::filesystem::remove("update.tmp/b.txt");
         WriteText("update.tmp/Update.xml", Manifest(""));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_FALSE(Exists("update.tmp"));
         EXPECT_EQ(LogText(), "before old a\nafter old a\n");
         EXPECT_EQ(o.position, 0);
         EXPECT_EQ(o.maximum, 0);
       }},
      {"a second entry without Destination stops after the first and says which",
       [] {
         StandardUpdate();
         WriteText("Update.xml",
                   Manifest(Entry("update.tmp/a.txt", "a.txt") + "<File><Origine>update.tmp/b.txt</Origine></File>"));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_FALSE(Exists("b.txt"));
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_EQ(LogText(), "before old a\n");  // the after program did not run
         EXPECT_EQ(o.position, 1);
         EXPECT_EQ(o.maximum, 2);
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + MissingElement("Files/File/Destination")});
       }},
      {"a comment between entries is an incomplete entry",
       [] {
         StandardUpdate();
         WriteText("Update.xml",
                   Manifest(Entry("update.tmp/a.txt", "a.txt") + "<!-- x -->" + Entry("update.tmp/b.txt", "b.txt")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_FALSE(Exists("b.txt"));
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + MissingElement("Files//Destination")});
       }},
      {"a missing origin fails after its attempts, keeps the destination and says why",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(Entry("update.tmp/none.txt", "a.txt")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_EQ(o.reports, Reports{"update.tmp/none.txt: could not be moved to a.txt: No such file or directory"});
       }},
      {"an origin that cannot be copied (a folder) keeps the destination",
       [] {
         StandardUpdate();
         std::filesystem::create_directory("update.tmp/dir");
         WriteText("Update.xml", Manifest(Entry("update.tmp/dir", "a.txt")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_TRUE(std::filesystem::is_directory("update.tmp/dir"));
         EXPECT_EQ(o.reports, Reports{"update.tmp/dir: could not be moved to a.txt: not a regular file"});
       }},
      {"a destination in a folder that does not exist fails with the reason",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(Entry("update.tmp/a.txt", "nodir/a.txt")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_TRUE(Exists("update.tmp/a.txt"));
         EXPECT_EQ(o.reports, Reports{"update.tmp/a.txt: could not be moved to nodir/a.txt: No such file or directory"});
       }},
      {"an Origine on its own line ends in CR LF and names no file",
       [] {
         StandardUpdate();
         WriteText("Update.xml",
                   Manifest("<File><Origine>\r\n update.tmp/a.txt\r\n</Origine><Destination>a.txt</Destination></File>"));
       },
       {}, 1,
       [](const Outcome&) { EXPECT_EQ(ReadText("a.txt"), "old a"); }},
      {"a NUL byte in a path is an error, not a shorter path",
       [] {
         StandardUpdate();
         // &#256; decodes to the byte 0 (its low 8 bits).
         WriteText("Update.xml", Manifest(Entry("update.tmp/a.txt&#256;.bak", "a.txt") +
                                          Entry("update.tmp/b.txt", "b.txt&#256;x")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_TRUE(Exists("update.tmp/a.txt"));
         ASSERT_EQ(o.reports.size(), 1u);
         EXPECT_NE(o.reports[0].find(kNulInPath), std::string::npos) << o.reports[0];
       }},
      {"an ISO-8859-1 manifest names the files on disk (UTF-8) and gives the caption in UTF-8",
       [] {
         StandardUpdate();
         WriteText("update.tmp/\xC3\xA9t\xC3\xA9.txt", "new summer");
         WriteText("\xC3\xA9t\xC3\xA9.txt", "old summer");
         WriteText("Update.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><U><Application><Name>D\xE9mo "
                                 "\xE9t\xE9</Name><Version>1.0</Version><ExecuteBefore/><Execute/></Application><Files>" +
                                     Entry("update.tmp/\xE9t\xE9.txt", "\xE9t\xE9.txt") + "</Files></U>");
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("\xC3\xA9t\xC3\xA9.txt"), "new summer");
         EXPECT_EQ(o.caption, "D\xC3\xA9mo \xC3\xA9t\xC3\xA9 (Version 1.0)");
       }},
      {"a manifest in an encoding the reader does not know is an unreadable manifest",
       [] {
         StandardUpdate();
         WriteText("Update.xml", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + Manifest(kTwoFiles).substr(44));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + sxe::FormatXmlError(sxe::kUnknownEncoding, "KOI8-R")});
       }},
      {"element names in another letter case are found",
       [] {
         StandardUpdate();
         WriteText("Update.xml",
                   "<update><APPLICATION><name>Foo</name><VERSION>1</VERSION><executebefore>before.sh</executebefore>"
                   "<EXECUTE>after.sh</EXECUTE></APPLICATION><files><x><ORIGINE>update.tmp/a.txt</ORIGINE>"
                   "<destination>a.txt</destination></x></files></update>");
       },
       {}, 0,
       [](const Outcome&) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_EQ(LogText(), "before old a\nafter new a\n");
       }},
      {"an empty ExecuteBefore runs nothing and says nothing",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(kTwoFiles, "<ExecuteBefore></ExecuteBefore>"));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(LogText(), "after new a\n");
         EXPECT_TRUE(o.messages.empty() && o.reports.empty());
       }},
      {"a missing ExecuteBefore is a message and the update goes on",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(kTwoFiles, ""));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(o.messages,
                   std::vector<std::string>{kBeforeUpdateError + MissingElement("Application/ExecuteBefore")});
         EXPECT_EQ(LogText(), "after new a\n");
       }},
      {"a missing Execute is a message after the update",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(kTwoFiles, "<ExecuteBefore/>", ""));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(o.messages, std::vector<std::string>{kAfterUpdateError + MissingElement("Application/Execute")});
         EXPECT_EQ(ReadText("b.txt"), "new b");
       }},
      {"programs that cannot start are skipped, and the report says why",
       [] {
         StandardUpdate();
         ::chmod("before.sh", 0644);
         WriteText("Update.xml", Manifest(kTwoFiles, "<ExecuteBefore>before.sh</ExecuteBefore>",
                                          "<Execute>gone.sh</Execute>"));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(LogText(), "");
         EXPECT_EQ(ReadText("b.txt"), "new b");
         EXPECT_EQ(o.reports, (Reports{"before.sh: could not be started: Permission denied",
                                       "gone.sh: could not be started: program not found"}));
         EXPECT_TRUE(o.messages.empty());
       }},
      {"an executable keeps its executable bit",
       [] {
         StandardUpdate();
         Script("update.tmp/tool", "exit 0\n");
         ::chmod("update.tmp/tool", 0750);
         WriteText("tool", "old");
         WriteText("Update.xml", Manifest(Entry("update.tmp/tool", "tool"), "<ExecuteBefore/>", "<Execute/>"));
       },
       {}, 0,
       [](const Outcome&) { EXPECT_EQ(ModeOf("tool"), 0750u); }},
      {"a manifest that is not well-formed is left alone, with the reader's error",
       [] {
         StandardUpdate();
         WriteText("Update.xml", "<Update><Application></Update>");
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_EQ(o.reports,
                   Reports{"Update.xml: " + sxe::FormatXmlError(sxe::kEndTag, "Application", "Update")});
         EXPECT_EQ(o.caption, "");
       }},
      {"a manifest without Version starts nothing",
       [] {
         StandardUpdate();
         WriteText("Update.xml", "<U><Application><Name>x</Name><ExecuteBefore>before.sh</ExecuteBefore>"
                                 "</Application><Files>" + Entry("update.tmp/a.txt", "a.txt") + "</Files></U>");
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(LogText(), "");
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + MissingElement("Application/Version")});
         EXPECT_EQ(o.caption, "");
       }},
      {"a manifest without Files runs the before program, then fails",
       [] {
         StandardUpdate();
         WriteText("Update.xml", "<U><Application><Name>x</Name><Version>1</Version><ExecuteBefore>before.sh"
                                 "</ExecuteBefore><Execute>after.sh</Execute></Application></U>");
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(LogText(), "before old a\n");
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + MissingElement("Files")});
       }},
  };
}

TEST_F(UpdaterCore, Cases) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.why);
    TempDir caseDir;
    std::filesystem::current_path(caseDir.Path());
    c.setup();
    TUpdaterCore core(c.args);
    Outcome o = Apply(core);
    EXPECT_EQ(o.status, c.status);
    c.check(o);
    std::filesystem::current_path(dir_.Path());
  }
}

// Three entries as an earlier run left them when it was killed while
// copying the third: all three begun in the journal, the first two moved,
// and a temporary copy beside a destination.
const std::string kThreeFiles = kTwoFiles + Entry("update.tmp/c.txt", "c.txt");

void InterruptedUpdate(const std::string& journal) {
  StandardUpdate();
  WriteText("update.tmp/c.txt", "new c");
  WriteText("Update.xml", Manifest(kThreeFiles));
  std::filesystem::rename("update.tmp/a.txt", "a.txt");
  std::filesystem::rename("update.tmp/b.txt", "b.txt");
  WriteText(".qm-copy-Xy12ab", "half a copy");
  WriteText("Update.xml.journal", journal);
}

std::string JournalFor(const std::string& manifest, const std::string& lines) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(TUpdateJournal::Fingerprint(manifest)));
  return std::string("quillmoor-update-journal 1 ") + hex + "\n" + lines;
}

TEST_F(UpdaterCore, AnInterruptedUpdateFinishesWhenRunAgain) {
  WriteText("Update.xml", Manifest(kThreeFiles));
  InterruptedUpdate(JournalFor("Update.xml", "begin 0\nbegin 1\nbegin 2\nbeg"));  // the last line was cut off
  TUpdaterCore core({});
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.reports.empty()) << o.reports[0];
  EXPECT_EQ(ReadText("a.txt"), "new a");
  EXPECT_EQ(ReadText("b.txt"), "new b");
  EXPECT_EQ(ReadText("c.txt"), "new c");
  EXPECT_EQ(LogText(), "before new a\nafter new a\n");  // Execute ran
  EXPECT_EQ(o.position, 3);
  for (const char* gone : {"Update.xml", "Update.xml.journal", ".qm-copy-Xy12ab", "update.tmp"})
    EXPECT_FALSE(Exists(gone)) << gone;
}

TEST_F(UpdaterCore, AJournalOfAnotherManifestIsIgnored) {
  // An entry whose origin is missing and that the journal does not list
  // still fails as described.
  InterruptedUpdate(JournalFor("before.sh", "begin 0\nbegin 1\n"));
  TUpdaterCore core({});
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.position, 1);
  EXPECT_EQ(o.reports, Reports{"update.tmp/a.txt: could not be moved to a.txt: No such file or directory"});
  EXPECT_TRUE(Exists("Update.xml"));
}

TEST_F(UpdaterCore, AStopDuringTheMovesFinishesTheEntryThenARerunCompletes) {
  StandardUpdate();
  WriteText("update.tmp/c.txt", "new c");
  WriteText("Update.xml", Manifest(kThreeFiles));
  {
    TUpdaterCore core({});
    Outcome o;
    Record(core, o);
    core.PendingSignal = [&o] { return o.position >= 1 ? SIGTERM : 0; };
    TSimpleXML document;
    EXPECT_EQ(core.Apply(document), 1);
    EXPECT_EQ(core.StoppedBy(), SIGTERM);
    EXPECT_EQ(o.position, 1);
    EXPECT_EQ(o.reports, Reports{"Update.xml: " + sxe::FormatXmlError(kStoppedDuringMoves, "1", "3")});
    EXPECT_EQ(ReadText("a.txt"), "new a");
    EXPECT_TRUE(Exists("update.tmp/b.txt"));
    EXPECT_EQ(LogText(), "before old a\n");  // the after program did not run
  }
  TUpdaterCore again({});
  Outcome o = Apply(again);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ReadText("b.txt"), "new b");
  EXPECT_EQ(ReadText("c.txt"), "new c");
  EXPECT_EQ(LogText(), "before old a\nbefore new a\nafter new a\n");
  EXPECT_FALSE(Exists("Update.xml.journal"));
}

TEST_F(UpdaterCore, AStopWhileTheBeforeProgramRunsEndsItAndMovesNothing) {
  StandardUpdate();
  // The program says it started, then sleeps far longer than the test.
  Script("before.sh", "echo started > started\nexec sleep 60\n");
  WriteText("Update.xml", Manifest(kTwoFiles));
  TUpdaterCore core({});
  core.PendingSignal = [] { return Exists("started") ? SIGTERM : 0; };
  auto start = std::chrono::steady_clock::now();
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(core.StoppedBy(), SIGTERM);
  EXPECT_EQ(o.reports, Reports{std::string("Update.xml: ") + kStoppedBeforeMoves});
  EXPECT_EQ(ReadText("a.txt"), "old a");
  EXPECT_TRUE(Exists("update.tmp/a.txt"));
  EXPECT_TRUE(Exists("Update.xml"));
  EXPECT_FALSE(Exists("Update.xml.journal"));
}

}  // namespace
}  // namespace qm
