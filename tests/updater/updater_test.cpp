// The built updater, run without a display in a folder holding an update.
// Every run waits its five seconds before working, so the scenarios run
// side by side and are checked afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "apps/updater/u_main.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::RunResult;
using test::TempDir;
using test::WriteText;

std::string Entry(const std::string& origin, const std::string& destination) {
  return "<File><Origine>" + origin + "</Origine><Destination>" + destination + "</Destination></File>";
}

// A manifest; `before` / `after` are the ExecuteBefore / Execute elements
// whole (so a test can leave one out or write it empty).
std::string Manifest(const std::string& files, const std::string& before = "<ExecuteBefore>before.sh</ExecuteBefore>",
                     const std::string& after = "<Execute>after.sh</Execute>") {
  return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<!-- update -->\r\n<Update>\r\n"
         "  <Application><Name>Foo</Name><Version>1.2</Version>" + before + after + "</Application>\r\n"
         "  <Files>" + files + "</Files>\r\n</Update>\r\n";
}

void Script(const TempDir& dir, const std::string& name, const std::string& body) {
  WriteText(dir / name, "#!/bin/sh\n" + body);
  ::chmod((dir / name).c_str(), 0755);
}

// The folder of an update: two new files in update.tmp, one replacing an
// existing file; before.sh and after.sh log what a.txt holds when they run.
void StandardUpdate(const TempDir& dir) {
  std::filesystem::create_directory(dir / "update.tmp");
  WriteText(dir / "update.tmp/a.txt", "new a");
  WriteText(dir / "update.tmp/b.txt", "new b");
  WriteText(dir / "a.txt", "old a");
  Script(dir, "before.sh", "echo \"before $(cat a.txt)\" >> log\n");
  Script(dir, "after.sh", "echo \"after $(cat a.txt)\" >> log\n");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::string MissingMessage(const char* prefix, const std::string& path) {
  return prefix + sxe::FormatXmlError(kMissingElement, path) + "\n";
}

struct Scenario {
  const char* why;
  std::function<void(const TempDir&)> setup;
  std::vector<std::string> args;
  int status;
  std::function<void(const TempDir&, const RunResult&, double seconds)> check;
  int signalAfterMs = -1;
};

std::vector<Scenario> Scenarios() {
  const std::string twoFiles = Entry("update.tmp/a.txt", "a.txt") + "\r\n" + Entry("update.tmp/b.txt", "b.txt");
  return {
      {"an update from update.tmp is applied and cleaned up",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "update.tmp/Update.xml", Manifest(twoFiles));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_EQ(ReadText(d / "b.txt"), "new b");
         EXPECT_FALSE(Exists(d / "update.tmp"));
         EXPECT_EQ(ReadText(d / "log"), "before old a\nafter new a\n");
         EXPECT_EQ(r.err, "");
       }},
      {"update.tmp/Update.xml wins over Update.xml and the command line",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "update.tmp/Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt")));
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
         WriteText(d / "arg.xml", Manifest(Entry("update.tmp/b.txt", "b.txt")));
       },
       {"arg.xml"}, 0,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_FALSE(Exists(d / "b.txt"));
         EXPECT_FALSE(Exists(d / "update.tmp/Update.xml"));
         EXPECT_TRUE(Exists(d / "Update.xml"));
         EXPECT_TRUE(Exists(d / "arg.xml"));
         EXPECT_TRUE(Exists(d / "update.tmp/b.txt"));  // so the folder stays
       }},
      {"a command-line manifest is used when no fixed name exists, then deleted",
       [=](const TempDir& d) {
         StandardUpdate(d);
         std::filesystem::create_directory(d / "sub");
         WriteText(d / "sub/m.xml", Manifest(twoFiles));
       },
       {"sub/m.xml"}, 0,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_FALSE(Exists(d / "sub/m.xml"));
         EXPECT_EQ(ReadText(d / "b.txt"), "new b");
         EXPECT_FALSE(Exists(d / "update.tmp"));
       }},
      {"no manifest: nothing to do",
       [](const TempDir& d) { StandardUpdate(d); }, {"missing.xml"}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_FALSE(Exists(d / "log"));
         EXPECT_EQ(r.err, "");
       }},
      {"an empty Files moves nothing, cleans up and runs the after program",
       [](const TempDir& d) {
         StandardUpdate(d);
         std::filesystem::remove(d / "update.tmp/a.txt");
         std::filesystem::remove(d / "update.tmp/b.txt");
         WriteText(d / "update.tmp/Update.xml", Manifest(""));
       },
       {}, 0,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_FALSE(Exists(d / "update.tmp"));
         EXPECT_EQ(ReadText(d / "log"), "before old a\nafter old a\n");
       }},
      {"a second entry without Destination stops after the first",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt") +
                                              "<File><Origine>update.tmp/b.txt</Origine></File>"));
       },
       {}, 1,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_FALSE(Exists(d / "b.txt"));
         EXPECT_TRUE(Exists(d / "Update.xml"));
         EXPECT_EQ(ReadText(d / "log"), "before old a\n");  // the after program did not run
         EXPECT_EQ(r.err, "");
       }},
      {"a comment between entries is an incomplete entry",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/a.txt", "a.txt") + "<!-- x -->" +
                                              Entry("update.tmp/b.txt", "b.txt")));
       },
       {}, 1,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_FALSE(Exists(d / "b.txt"));
       }},
      {"a missing origin fails after three attempts and keeps the destination",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/none.txt", "a.txt")));
       },
       {}, 1,
       [](const TempDir& d, const RunResult& r, double seconds) {
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_TRUE(Exists(d / "Update.xml"));
         EXPECT_GE(seconds, kStartDelayMs / 1000.0 + 3 * kCopyPauseMs / 1000.0 - 0.1);
         EXPECT_EQ(r.err, "");
       }},
      {"an origin that cannot be copied (a folder) keeps the destination",
       [](const TempDir& d) {
         StandardUpdate(d);
         std::filesystem::create_directory(d / "update.tmp/dir");
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/dir", "a.txt")));
       },
       {}, 1,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_TRUE(std::filesystem::is_directory(d / "update.tmp/dir"));
       }},
      {"an Origine on its own line ends in CR LF and names no file",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml",
                   Manifest("<File><Origine>\r\n update.tmp/a.txt\r\n</Origine><Destination>a.txt</Destination></File>"));
       },
       {}, 1,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_EQ(r.err, "");
       }},
      {"element names in another letter case are found",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml",
                   "<update><APPLICATION><name>Foo</name><VERSION>1</VERSION><executebefore>before.sh</executebefore>"
                   "<EXECUTE>after.sh</EXECUTE></APPLICATION><files><x><ORIGINE>update.tmp/a.txt</ORIGINE>"
                   "<destination>a.txt</destination></x></files></update>");
       },
       {}, 0,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_EQ(ReadText(d / "a.txt"), "new a");
         EXPECT_EQ(ReadText(d / "log"), "before old a\nafter new a\n");
       }},
      {"an empty ExecuteBefore runs nothing and says nothing",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(twoFiles, "<ExecuteBefore></ExecuteBefore>"));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "log"), "after new a\n");
         EXPECT_EQ(r.err, "");
       }},
      {"a missing ExecuteBefore is reported and the update goes on",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(twoFiles, ""));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(r.err, MissingMessage(kBeforeUpdateError, "Application/ExecuteBefore"));
         EXPECT_EQ(ReadText(d / "log"), "after new a\n");
       }},
      {"a missing Execute is reported after the update",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(twoFiles, "<ExecuteBefore/>", ""));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(r.err, MissingMessage(kAfterUpdateError, "Application/Execute"));
         EXPECT_EQ(ReadText(d / "b.txt"), "new b");
       }},
      {"a before program that cannot start is skipped silently",
       [=](const TempDir& d) {
         StandardUpdate(d);
         ::chmod((d / "before.sh").c_str(), 0644);
         WriteText(d / "Update.xml", Manifest(twoFiles));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(ReadText(d / "log"), "after new a\n");
         EXPECT_EQ(r.err, "");
       }},
      {"an after program that prints a lot is waited for",
       [=](const TempDir& d) {
         StandardUpdate(d);
         Script(d, "after.sh", "head -c 3000000 /dev/zero | tr '\\0' x\necho done >> log\n");
         WriteText(d / "Update.xml", Manifest(twoFiles, "<ExecuteBefore/>"));
       },
       {}, 0,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_EQ(r.out.size(), 3000000u);
         EXPECT_EQ(ReadText(d / "log"), "done\n");
       }},
      {"an executable keeps its executable bit",
       [](const TempDir& d) {
         StandardUpdate(d);
         Script(d, "update.tmp/tool", "exit 0\n");
         ::chmod((d / "update.tmp/tool").c_str(), 0750);
         WriteText(d / "tool", "old");
         WriteText(d / "Update.xml", Manifest(Entry("update.tmp/tool", "tool"), "<ExecuteBefore/>", "<Execute/>"));
       },
       {}, 0,
       [](const TempDir& d, const RunResult&, double) { EXPECT_EQ(ModeOf(d / "tool"), 0750u); }},
      {"a manifest that is not well-formed is left alone",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", "<Update><Application></Update>");
       },
       {}, 1,
       [](const TempDir& d, const RunResult& r, double) {
         EXPECT_TRUE(Exists(d / "Update.xml"));
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_EQ(r.err, "");
       }},
      {"a manifest without Version starts nothing",
       [](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", "<U><Application><Name>x</Name><ExecuteBefore>before.sh</ExecuteBefore>"
                                     "</Application><Files>" + Entry("update.tmp/a.txt", "a.txt") + "</Files></U>");
       },
       {}, 1,
       [](const TempDir& d, const RunResult&, double) {
         EXPECT_FALSE(Exists(d / "log"));
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
       }},
      {"a termination request during the wait ends the program untouched",
       [=](const TempDir& d) {
         StandardUpdate(d);
         WriteText(d / "Update.xml", Manifest(twoFiles));
       },
       {}, 1,
       [](const TempDir& d, const RunResult&, double seconds) {
         EXPECT_LT(seconds, kStartDelayMs / 1000.0);
         EXPECT_EQ(ReadText(d / "a.txt"), "old a");
         EXPECT_TRUE(Exists(d / "Update.xml"));
       },
       2000},  // late enough for the program to have started under load
  };
}

TEST(Updater, Scenarios) {
  std::vector<Scenario> scenarios = Scenarios();
  struct Outcome {
    RunResult result;
    double seconds;
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<Outcome>> runs;
  for (const Scenario& s : scenarios) {
    dirs.push_back(std::make_unique<TempDir>());
    s.setup(*dirs.back());
    test::RunOptions options;
    options.cwd = dirs.back()->Path();
    options.timeoutSeconds = 60;
    if (s.signalAfterMs >= 0) {
      options.signalAfterMs = s.signalAfterMs;
      options.signal = SIGTERM;
    }
    std::vector<std::string> argv{test::BuiltProgram("updater")};
    argv.insert(argv.end(), s.args.begin(), s.args.end());
    runs.push_back(std::async(std::launch::async, [argv, options] {
      auto start = std::chrono::steady_clock::now();
      RunResult r = test::Run(argv, options);
      return Outcome{r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }));
  }
  for (size_t i = 0; i < scenarios.size(); ++i) {
    SCOPED_TRACE(scenarios[i].why);
    Outcome o = runs[i].get();
    EXPECT_EQ(o.result.status, scenarios[i].status) << o.result.err;
    scenarios[i].check(*dirs[i], o.result, o.seconds);
  }
}

}  // namespace
}  // namespace qm
