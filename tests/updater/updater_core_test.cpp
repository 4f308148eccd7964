// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "platform/fs/folder_lock.h"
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

// Drives TUpdaterCore against real folders and checks the status it returns, the files it leaves
// and the events it raises, which are collected in an Outcome. Situations that need a single run
// are rows of one table, each with a setup and a check. The other tests run several cores in turn
// over one folder, because what one run hands to the next lies on disk: the manifest, the journal
// beside it and update.tmp. All paths are relative, so the current folder has to be set before a
// setup runs or a core is created. The shell scripts append to a log whatever a.txt holds at that
// moment, which shows both whether a program ran and on which side of the moves.
void StandardUpdate() { test::StandardUpdate("."); }

// Keeps the permission bits and drops the file type that st_mode also carries. As `st` starts
// zeroed, a path that cannot be examined gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A missing log reads as empty, so comparing with "" means that neither program ran.
std::string LogText() { return Exists("log") ? ReadText("log") : ""; }

// The report for entries that look moved without a journal saying so.
std::string UnrecordedMoves(const std::string& destination, int alike, const char* found) {
  // The text is built from the inside out: `found` receives the journal's name, the next layer
  // adds the number of entries that look moved, and the outer one names the destination. The
  // journal name is fixed, so this fits only runs whose manifest is Update.xml.
  return sxe::FormatXmlError(
      kUnrecordedMoves, destination,
      sxe::FormatXmlError(kAlikeEntries, std::to_string(alike), sxe::FormatXmlError(found, "Update.xml.journal")));
}

// What one Apply reported through the core's events.
struct Outcome {
  int status = -1;
  std::string caption;
  std::vector<std::string> messages;
  std::vector<std::string> reports;  // "SUBJECT: TEXT"
  // Stays at -1 until progress is reported, which tells a run that reported 0 of 0 from one that
  // never got as far as the moves.
  int position = -1;
  int maximum = -1;
};

// One table row: `setup` fills the fresh current folder, `args` is the command line given to the
// core, and `check` runs while that folder is still the current one.
struct Case {
  const char* why;
  std::function<void()> setup;
  std::vector<std::string> args;
  int status;
  std::function<void(const Outcome&)> check;
};

// Between the cases of a loop `dir_` is the folder to return to, so that each case can have its
// own folder and leave it again.
class UpdaterCore : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Records one whole run. The handlers keep referring to the Outcome that is local here, so a
  // core passed in is meant for this one run; a further run needs a new core or a new call to
  // Record.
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
    // The caption and the progress keep only their last value, while messages and reports pile up
    // in order, so a test can also notice one too many. Everything is captured by reference, so
    // `o` must outlive the run.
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

// Setups and checks capture nothing and find their files through the current folder alone, so the
// rows do not depend on each other or on their order.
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
         // The log proves the order: the before program still saw the old a.txt, the after program
         // already the new one.
         EXPECT_EQ(LogText(), "before old a\nafter new a\n");
         EXPECT_EQ(o.caption, "Foo (Version 1.2)");
         EXPECT_EQ(o.position, 2);
         EXPECT_TRUE(o.messages.empty() && o.reports.empty());
       }},
      {"update.tmp/Update.xml wins over Update.xml and the command line",
       [] {
         StandardUpdate();
         // Only the manifest expected to win moves a.txt; the two others move b.txt. A wrong
         // choice would therefore show in both files.
         WriteText("update.tmp/Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt")));
         WriteText("Update.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
         WriteText("arg.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
       },
       {"arg.xml"}, 0,
       [](const Outcome&) {
         EXPECT_EQ(ReadText("a.txt"), "new a");
         EXPECT_FALSE(Exists("b.txt"));
         // Only the manifest that was applied is deleted; the ones passed over stay for their
         // owner.
         EXPECT_FALSE(Exists("update.tmp/Update.xml"));
         EXPECT_TRUE(Exists("Update.xml"));
         EXPECT_TRUE(Exists("arg.xml"));
         EXPECT_TRUE(Exists("update.tmp/b.txt"));  // so the folder stays
       }},
      {"a command-line manifest is used when no fixed name exists, then deleted",
       [] {
         StandardUpdate();
         std::filesystem::create_directory("sub");
         // The manifest lies in sub, but its entries name update.tmp in the current folder: paths
         // are taken from where the updater runs, not from where the manifest is.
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
         // With both new files gone the manifest is the last thing in update.tmp, so deleting it
         // leaves the folder empty and ready to be removed.
         std::filesystem::remove("update.tmp/a.txt");
         std::filesystem::remove("update.tmp/b.txt");
         WriteText("update.tmp/Update.xml", Manifest(""));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_FALSE(Exists("update.tmp"));
         EXPECT_EQ(LogText(), "before old a\nafter old a\n");
         // Progress is reported even without entries, as 0 of 0; the -1 an Outcome starts with
         // would mean it never was.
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
         // An entry without a Destination is not counted, as no move was tried. A move that was
         // tried and failed does count: AFailedEntryFailsTheSameWayOnEveryRun expects 2 where its
         // second entry fails.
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
         // The missing element's path is spelled with the entry's own name in the middle. A
         // comment has none, which leaves the two slashes side by side.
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
         // The destination exists: the report says what a lost journal would mean.
         EXPECT_EQ(o.reports, Reports{"update.tmp/none.txt: " + UnrecordedMoves("a.txt", 1, kNoJournal)});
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
      {"the folders a destination needs are made, with the default permissions",
       [] {
         StandardUpdate();
         WriteText("Update.xml", Manifest(Entry("update.tmp/a.txt", "new/deeper/a.txt")));
       },
       {}, 0,
       [](const Outcome&) {
         EXPECT_EQ(ReadText("new/deeper/a.txt"), "new a");
         // The mask can only be read by setting another one, so it is set to 0 and put back at
         // once. With a mask of 022 the new folder is expected to have 0777 & ~022 = 0755.
         mode_t mask = ::umask(0);
         ::umask(mask);
         EXPECT_EQ(ModeOf("new"), 0777 & ~mask);
       }},
      {"a destination below a file fails with the reason",
       [] {
         StandardUpdate();
         // a.txt is a regular file here, so no folder of that name can be made to hold b.txt, and
         // the system's own reason ends up in the report.
         WriteText("Update.xml", Manifest(Entry("update.tmp/b.txt", "a.txt/b.txt")));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_TRUE(Exists("update.tmp/b.txt"));
         EXPECT_EQ(o.reports, Reports{"update.tmp/b.txt: could not be moved to a.txt/b.txt: Not a directory"});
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
         // The run stops at the first bad path, so there is one report although the second entry
         // has a NUL in its destination as well.
         ASSERT_EQ(o.reports.size(), 1u);
         EXPECT_NE(o.reports[0].find(kNulInPath), std::string::npos) << o.reports[0];
       }},
      {"an ISO-8859-1 manifest names the files on disk (UTF-8) and gives the caption in UTF-8",
       [] {
         StandardUpdate();
         WriteText("update.tmp/\xC3\xA9t\xC3\xA9.txt", "new summer");
         WriteText("\xC3\xA9t\xC3\xA9.txt", "old summer");
         // The manifest holds the accented letter as the single Latin-1 byte E9, while the files
         // written above use its UTF-8 form C3 A9. The entry finds its files only if names are
         // converted before they reach the file system.
         WriteText("Update.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><U><Application><Name>D\xE9mo "
                                 "\xE9t\xE9</Name><Version>1.0</Version><ExecuteBefore/><Execute/></Application><Files>" +
                                     Entry("update.tmp/\xE9t\xE9.txt", "\xE9t\xE9.txt") + "</Files></U>");
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("\xC3\xA9t\xC3\xA9.txt"), "new summer");
         EXPECT_EQ(o.caption, "D\xC3\xA9mo \xC3\xA9t\xC3\xA9 (Version 1.0)");
       }},
      {"a manifest in an encoding the C library does not know is an unreadable manifest",
       [] {
         StandardUpdate();
         // The declaration that Manifest writes is 43 characters long; cutting 44 also takes the
         // CR after it, so the text goes on at the LF behind the new declaration. A change to that
         // first line has to change this number too, here and in the next case.
         WriteText("Update.xml", "<?xml version=\"1.0\" encoding=\"x-unknown\"?>" + Manifest(kTwoFiles).substr(44));
       },
       {}, 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReadText("a.txt"), "old a");
         EXPECT_EQ(o.reports, Reports{"Update.xml: " + sxe::FormatXmlError(sxe::kUnknownEncoding, "x-unknown")});
       }},
      {"an ASCII manifest declaring an 8-bit encoding other than Latin-1 applies",
       [] {
         StandardUpdate();
         WriteText("Update.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-15\"?>" + Manifest(kTwoFiles).substr(44));
       },
       {}, 0, [](const Outcome&) { EXPECT_EQ(ReadText("a.txt"), "new a"); }},
      {"element names in another letter case are found",
       [] {
         StandardUpdate();
         // Beyond the letter case, the entry element is called x here, and other cases use U as
         // the root: those two names do not matter, only their place in the tree does.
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
         // A missing element is told apart from an empty one: the empty one in the case before
         // runs nothing silently, this one gives a message. Neither stops the update, so the
         // status stays 0.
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
         // Two different reasons are provoked: before.sh exists but lost its executable bit, and
         // gone.sh does not exist at all.
         WriteText("Update.xml", Manifest(kTwoFiles, "<ExecuteBefore>before.sh</ExecuteBefore>",
                                          "<Execute>gone.sh</Execute>"));
       },
       {}, 0,
       [](const Outcome& o) {
         EXPECT_EQ(LogText(), "");
         EXPECT_EQ(ReadText("b.txt"), "new b");
         // The parentheses around the list are needed, since the preprocessor would otherwise take
         // the comma between the braces as the end of a macro argument.
         EXPECT_EQ(o.reports, (Reports{"before.sh: could not be started: Permission denied",
                                       "gone.sh: could not be started: program not found"}));
         EXPECT_TRUE(o.messages.empty());
       }},
      {"an executable keeps its executable bit",
       [] {
         StandardUpdate();
         Script("update.tmp/tool", "exit 0\n");
         ::chmod("update.tmp/tool", 0750);
         // The file to be replaced has an ordinary mode, and the new one 0750 rather than the 0755
         // that Script sets. Finding 0750 afterwards shows that the mode came with the new file.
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
         // The before program is named and present, yet the log must stay empty: the Name and
         // Version are needed before any program is started.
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
         // Unlike a missing Version, a missing Files is noticed only when the moves are due, so
         // the before program has already run by then.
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
    // Steps out of the case's folder before `caseDir` is destroyed at the end of the iteration.
    std::filesystem::current_path(dir_.Path());
  }
}

// Each folder is run twice. The first run moves a.txt and fails on the second entry; the second
// run must recognise a.txt as done, although its origin is gone, and give the very same report for
// the other entry.
TEST_F(UpdaterCore, AFailedEntryFailsTheSameWayOnEveryRun) {
  struct Failing {
    const char* why;
    std::string entry;
    std::function<void()> setup;
  };
  const Failing cases[] = {
      {"a missing origin", Entry("update.tmp/none.txt", "a.txt"), [] {}},
      {"an Origine that ends in CR LF", "<File><Origine>\r\n update.tmp/b.txt\r\n</Origine><Destination>b.txt</Destination></File>",
       [] {}},
      // (a folder holding a file: root too cannot put a file there)
      {"a destination that cannot be written", Entry("update.tmp/b.txt", "b.txt"),
       [] {
         std::filesystem::create_directory("b.txt");
         WriteText("b.txt/keep", "k");
       }},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir caseDir;
    std::filesystem::current_path(caseDir.Path());
    StandardUpdate();
    c.setup();
    // The first entry moves; the failing one comes second.
    WriteText("Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt") + c.entry));
    std::vector<std::string> firstReports;
    for (int run = 0; run < 2; ++run) {
      // A new core stands for a new start of the program, so only the files on disk connect the
      // two runs.
      TUpdaterCore core({});
      Outcome o = Apply(core);
      EXPECT_EQ(o.status, 1) << "run " << run;
      ASSERT_EQ(o.reports.size(), 1u) << "run " << run;
      if (run == 0) firstReports = o.reports;
      EXPECT_EQ(o.reports, firstReports);
      EXPECT_EQ(o.position, 2) << "run " << run;  // the moved entry is skipped, the failing one tried again
      EXPECT_TRUE(Exists("Update.xml"));
      // Asks for a regular file rather than for existence, because in the last case b.txt is there
      // as a folder.
      EXPECT_FALSE(std::filesystem::is_regular_file("b.txt"));
      // Only the after program is looked for, since the before program runs again on a rerun and
      // logs its line each time.
      EXPECT_EQ(LogText().find("after"), std::string::npos) << "Execute ran";
    }
    EXPECT_EQ(ReadText("a.txt"), "new a");
    std::filesystem::current_path(dir_.Path());
  }
}

// An update of three entries as a killed run left it: a moved and recorded,
// b moved but killed before its record, c not begun and its record torn;
// a temporary copy the kill left, beside a user's own hidden file.
std::string KilledRunJournal() {
  // The first line names the layout and the update, with a tab between name and version; each
  // record then has its origin and destination split by a tab. b has a begin but no moved line, so
  // a rerun has to tell from the files that its move was done. The last line breaks off without a
  // line end, as a cut write would leave it.
  return "quillmoor-update-journal 2 Foo\t1.2\n"
         "begin update.tmp/a.txt\ta.txt\nmoved update.tmp/a.txt\ta.txt\n"
         "begin update.tmp/b.txt\tb.txt\nbegin update.tmp/c.t";
}

// Builds the folder by hand instead of stopping a real run, so the log is still empty afterwards.
// An empty `journal` means that no journal file is written at all.
void KilledUpdate(const std::string& manifest, const std::string& journal) {
  StandardUpdate();
  WriteText("update.tmp/c.txt", "new c");
  WriteText("Update.xml", manifest);
  std::filesystem::rename("update.tmp/a.txt", "a.txt");
  std::filesystem::rename("update.tmp/b.txt", "b.txt");
  // Only this first name has the form of the updater's own temporary copies. The two hidden files
  // after it merely look similar and have to survive the cleanup.
  WriteText(".qm-tmp.c.txt.Xy12ab", "half a copy");
  WriteText(".a.txt.backup", "mine");
  WriteText(".qm-copy-Xy12ab", "mine too");
  if (!journal.empty()) WriteText("Update.xml.journal", journal);
}

const std::string kThreeFiles = kTwoFiles + Entry("update.tmp/c.txt", "c.txt");

TEST_F(UpdaterCore, AKilledUpdateFinishesWhenRunAgainEvenWithAnEditedManifest) {
  // Re-indented, and given a fourth entry since: it still resumes.
  std::string edited = Manifest("\r\n    " + kThreeFiles + "\r\n    " + Entry("update.tmp/d.txt", "d.txt"));
  KilledUpdate(edited, KilledRunJournal());
  WriteText("update.tmp/d.txt", "new d");
  TUpdaterCore core({});
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 0);
  // The report is read only if the check fails, and then the list holds at least one, so the index
  // is valid.
  EXPECT_TRUE(o.reports.empty()) << o.reports[0];
  for (const char* name : {"a", "b", "c", "d"})
    EXPECT_EQ(ReadText(std::string(name) + ".txt"), std::string("new ") + name);
  EXPECT_EQ(LogText(), "before new a\nafter new a\n");  // Execute ran
  // Entries found already moved count as well: a and b from the killed run plus c and d from this
  // one make 4.
  EXPECT_EQ(o.position, 4);
  for (const char* gone : {"Update.xml", "Update.xml.journal", ".qm-tmp.c.txt.Xy12ab", "update.tmp"})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_EQ(ReadText(".a.txt.backup"), "mine");
  EXPECT_EQ(ReadText(".qm-copy-Xy12ab"), "mine too");
}

TEST_F(UpdaterCore, MovesNoJournalRecordsGiveOneMessageThatSaysWhatToDo) {
  const struct {
    const char* why;
    std::string journal;
    const char* found;
  } cases[] = {
      {"no journal", "", kNoJournal},
      {"a journal of another update", "quillmoor-update-journal 2 Bar\t9\nbegin update.tmp/a.txt\ta.txt\n",
       kForeignJournal},
      {"a journal of the older layout", "quillmoor-update-journal 1 0123456789abcdef\nbegin 0\n", kForeignJournal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir caseDir;
    std::filesystem::current_path(caseDir.Path());
    KilledUpdate(Manifest(kThreeFiles), c.journal);
    // The second run shows that a refused one leaves nothing behind, such as a new journal, that
    // would make the next run take the moves for recorded.
    for (int run = 0; run < 2; ++run) {
      TUpdaterCore core({});
      Outcome o = Apply(core);
      EXPECT_EQ(o.status, 1);
      // The run ends at the first entry, whose origin is gone while its destination exists; the
      // one report then speaks for all entries that look alike, 2 of the 3 here.
      EXPECT_EQ(o.position, 1);
      // a and b look moved; c, still waiting in update.tmp, does not count.
      EXPECT_EQ(o.reports, Reports{"update.tmp/a.txt: " + UnrecordedMoves("a.txt", 2, c.found)});
      EXPECT_EQ(LogText().find("after"), std::string::npos);
    }
    EXPECT_EQ(ReadText("update.tmp/c.txt"), "new c");
    std::filesystem::current_path(dir_.Path());
  }
}

TEST_F(UpdaterCore, ExecuteStartsExactlyOnceWhenTheRunAfterTheMovesIsCutShort) {
  StandardUpdate();
  WriteText("Update.xml", Manifest(kTwoFiles));
  {
    // Stopped once every file was moved: the manifest is gone, Execute waits.
    TUpdaterCore core({});
    Outcome o;
    Record(core, o);
    // No real signal is sent: the core asks this function, which answers SIGTERM once the second
    // and last entry is counted. It needs the live Outcome, which is why Record and Apply are
    // called separately here.
    core.PendingSignal = [&o] { return o.position == 2 ? SIGTERM : 0; };
    TSimpleXML document;
    EXPECT_EQ(core.Apply(document), 1);
    EXPECT_EQ(o.reports, Reports{std::string("Update.xml: ") + kStoppedBeforeAfterProgram});
    // The manifest is deleted before the after program starts, so from here on the journal alone
    // knows that a program is still due.
    EXPECT_FALSE(Exists("Update.xml"));
    EXPECT_TRUE(Exists("Update.xml.journal"));
    EXPECT_EQ(LogText(), "before old a\n");
  }
  for (int run = 0; run < 2; ++run) {  // the first rerun starts it, the second finds nothing to do
    TUpdaterCore core({});
    Outcome o = Apply(core);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.reports.empty());
    // The same text after both reruns means that the after program ran in the first and not again
    // in the second. The before program does not return either, as there is no manifest left to
    // apply.
    EXPECT_EQ(LogText(), "before old a\nafter new a\n");
    EXPECT_FALSE(Exists("Update.xml.journal"));
    EXPECT_FALSE(Exists("update.tmp"));
  }
}

TEST_F(UpdaterCore, ADoneJournalBesideACommandLineManifestStartsExecuteThere) {
  // As a kill right after the manifest was deleted leaves it; the journal
  // carries the after-update program, absent element included.
  std::filesystem::create_directory("sub");
  Script("after.sh", "echo after >> log\n");
  // There is no sub/m.xml; the journal is found by adding its ending to the name on the command
  // line. The program it carries lies in the current folder, not in sub, and is started from
  // there.
  WriteText("sub/m.xml.journal", "quillmoor-update-journal 2 Foo\t1.2\ndone\tafter.sh\n");
  TUpdaterCore core({"sub/m.xml"});
  EXPECT_EQ(Apply(core).status, 0);
  EXPECT_EQ(LogText(), "after\n");
  EXPECT_FALSE(Exists("sub/m.xml.journal"));

  // A done record without a tab and a name stands for a manifest that had no Execute element, and
  // must lead to the same message as finishing without interruption.
  WriteText("Update.xml.journal", "quillmoor-update-journal 2 Foo\t1.2\ndone\n");
  TUpdaterCore absent({});
  Outcome o = Apply(absent);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.messages, Reports{kAfterUpdateError + MissingElement("Application/Execute")});
  EXPECT_FALSE(Exists("Update.xml.journal"));

  // A journal whose moves were not done is not the updater's to finish.
  WriteText("Update.xml.journal", "quillmoor-update-journal 2 Foo\t1.2\nbegin x\ty\n");
  TUpdaterCore unfinished({});
  EXPECT_EQ(Apply(unfinished).status, 0);
  EXPECT_TRUE(Exists("Update.xml.journal"));
  EXPECT_EQ(LogText(), "after\n");
}

TEST_F(UpdaterCore, TheJournalRecordsTheFoldersItMade) {
  StandardUpdate();
  // The second entry fails, so the journal stays to be read.
  WriteText("Update.xml", Manifest(Entry("update.tmp/a.txt", "x/y/a.txt") + Entry("update.tmp/none", "x/y/n")));
  TUpdaterCore core({});
  EXPECT_EQ(Apply(core).status, 1);
  EXPECT_EQ(ReadText("x/y/a.txt"), "new a");
  // A folder is recorded before the entry that needed it, parents first, so x comes before x/y.
  // Both records precede the begin line, and the moved line follows once the file is in place.
  EXPECT_EQ(ReadText("Update.xml.journal"),
            "quillmoor-update-journal 2 Foo\t1.2\nfolder x\nfolder x/y\n"
            "begin update.tmp/a.txt\tx/y/a.txt\nmoved update.tmp/a.txt\tx/y/a.txt\n");
  EXPECT_FALSE(Exists("x/y/n"));  // no folder and no record for an origin that is missing
}

TEST_F(UpdaterCore, ASecondUpdaterInTheFolderEndsAtOnceTouchingNothing) {
  StandardUpdate();
  WriteText("Update.xml", Manifest(kTwoFiles));
  // This lock plays the other updater from within the same process; it stays in scope to the end
  // of the test, so the core meets it for its whole run.
  fs::TFolderLock first;
  ASSERT_TRUE(first.TryLock("."));
  TUpdaterCore second({});
  Outcome o = Apply(second);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.reports, Reports{std::string("Update.xml: ") + kAnotherUpdater});
  EXPECT_EQ(LogText(), "");
  EXPECT_EQ(ReadText("a.txt"), "old a");
  EXPECT_FALSE(Exists("Update.xml.journal"));
}

TEST_F(UpdaterCore, AStopDuringTheMovesFinishesTheEntryThenARerunCompletes) {
  StandardUpdate();
  WriteText("update.tmp/c.txt", "new c");
  WriteText("Update.xml", Manifest(kThreeFiles));
  {
    TUpdaterCore core({});
    Outcome o;
    Record(core, o);
    // Answers SIGTERM from the first counted entry on and keeps doing so, so the stop falls
    // between a and b: a is finished, b is not begun.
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
  // The before program ran once in each run, the second time with a.txt already replaced; the
  // after program ran only when all three entries were done.
  EXPECT_EQ(LogText(), "before old a\nbefore new a\nafter new a\n");
  EXPECT_FALSE(Exists("Update.xml.journal"));
}

TEST_F(UpdaterCore, AStopWhileTheBeforeProgramRunsEndsItAndMovesNothing) {
  StandardUpdate();
  // The program says it started, then sleeps far longer than the test.
  Script("before.sh", "echo started > started\nexec sleep 60\n");
  WriteText("Update.xml", Manifest(kTwoFiles));
  TUpdaterCore core({});
  // Waits for the file that the script writes first, so the stop surely arrives while the program
  // is running and not before it has started.
  core.PendingSignal = [] { return Exists("started") ? SIGTERM : 0; };
  auto start = std::chrono::steady_clock::now();
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 1);
  // The script would sleep for 60 seconds, so staying under 30 is possible only if the program was
  // ended and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(core.StoppedBy(), SIGTERM);
  EXPECT_EQ(o.reports, Reports{std::string("Update.xml: ") + kStoppedBeforeMoves});
  EXPECT_EQ(ReadText("a.txt"), "old a");
  EXPECT_TRUE(Exists("update.tmp/a.txt"));
  EXPECT_TRUE(Exists("Update.xml"));
  EXPECT_FALSE(Exists("Update.xml.journal"));
}

// The manual page's example manifest, as the page shows it, applied to the
// folder the page describes.
TEST_F(UpdaterCore, TheManualsExampleApplies) {
  const std::string source = QM_SOURCE_DIR;
  const std::string example = ReadText(source + "/tests/data/updater/Update.xml");
  std::string page = ReadText(source + "/data/man/updater.1");
  size_t from = page.find("\n.EX\n"), to = page.find("\n.EE\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The example lies between the two macros. The 5 skips the opening marker with both its line
  // ends, and the + 1 keeps the line end in front of the closing one, so the piece ends in a
  // newline like the file it is compared with.
  std::string shown = page.substr(from + 5, to + 1 - (from + 5));
  // Undoes the page's escapes for the hyphen and the backslash. The backslash has to come last: a
  // backslash escape followed by a hyphen would otherwise turn into a hyphen escape and lose its
  // backslash.
  for (auto [roff, text] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}})
    for (size_t at; (at = shown.find(roff)) != std::string::npos;) shown.replace(at, 2, text);
  EXPECT_EQ(shown, example);

  std::filesystem::create_directories("bin");
  std::filesystem::create_directories("update.tmp");
  WriteText("bin/velmora", "old program");
  WriteText("update.tmp/velmora", "new program");
  WriteText("update.tmp/org.quillmoor.Velmora.png", "icon");
  Script("update.tmp/after-update.sh", "echo \"ran with $(cat bin/velmora)\" >> log\n");
  WriteText("Update.xml", example);
  TUpdaterCore core({});
  Outcome o = Apply(core);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.reports.empty() && o.messages.empty());
  EXPECT_EQ(o.caption, "Velmora (Version 1.1)");
  EXPECT_EQ(ReadText("bin/velmora"), "new program");
  // Only bin and update.tmp were created above, so the whole path below share has to be made by
  // the run itself.
  EXPECT_EQ(ReadText("share/icons/hicolor/48x48/apps/org.quillmoor.Velmora.png"), "icon");
  EXPECT_EQ(LogText(), "ran with new program\n");
  for (const char* gone : {"Update.xml", "Update.xml.journal", "update.tmp"}) EXPECT_FALSE(Exists(gone)) << gone;
}

}  // namespace
}  // namespace qm
