// SPDX-License-Identifier: GPL-3.0-or-later
// "install" and "uninstall" run on the built converters, each with its home,
// data and config folders in a temporary folder, and the desktop's answers
// read with GIO's own tool.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "apps/converter/converter_texts.h"
#include "desktop/shell_verb.h"
#include "platform/registry/registry.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::ReadText;
using test::RunResult;
using test::TempDir;
using test::WriteText;

const std::string kHeader = std::string(kRegFileHeader) + "\n";

class ProgramVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"velmora", "tarnwell"})
      if (!Exists(BuiltProgram(name))) GTEST_SKIP() << BuiltProgram(name) << " is not built";
  }

  // The desktop this test sees: nothing of the machine's own.
  test::RunOptions Desktop() const {
    test::RunOptions options;
    options.env["HOME"] = root_ / "home";
    options.env["XDG_DATA_HOME"] = home_.Path();
    options.env["XDG_CONFIG_HOME"] = root_ / "config";
    // The system's folder last, for its MIME database only.
    options.env["XDG_DATA_DIRS"] = root_ / "system:/usr/share";
    options.env["XDG_CONFIG_DIRS"] = root_ / "system-config";
    options.timeoutSeconds = 30;
    return options;
  }
  RunResult Run(const std::string& program, const std::string& word, std::vector<std::string> prefix = {}) const {
    prefix.push_back(program);
    prefix.push_back(word);
    return test::Run(prefix, Desktop());
  }
  std::string RegistryText() const { return Exists(regFile_) ? ReadText(regFile_) : "(none)"; }
  // The Command value of `verb` under WAVfile, as the layer reads it back.
  std::string Command(const std::string& verb) const {
    TRegistry reg(regFile_);
    if (!reg.OpenKey("WAVfile\\Shell\\" + verb + "\\Command", false)) return "(missing)";
    return reg.ReadString("");
  }
  static std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

  TempDir home_;
  TempDir root_;
  std::string regFile_ = home_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
};

TEST_F(ProgramVerbTest, InstallCreatesTheClassAndUninstallTakesOnlyTheVerb) {
  const std::string velmora = Canonical(BuiltProgram("velmora"));
  const std::string wavfile = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"WAVfile\"\n\"Content Type\"=\"audio/wave\"\n"
                              "\n[HKEY_CLASSES_ROOT\\WAVfile]\n@=\"Son au format WAV\"\n"
                              "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell]\n";
  const std::string installed = kHeader + wavfile +
                                "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell\\ConvertOGGIt]\n@=\"Convertir en &OGG\"\n"
                                "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell\\ConvertOGGIt\\Command]\n@=\"\\\"" +
                                velmora + "\\\" \\\"%1\\\"\"\n";
  for (int round = 0; round < 2; ++round) {  // the second install changes nothing
    RunResult r = Run(BuiltProgram("velmora"), "install");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");  // no window, no title, no message
    EXPECT_EQ(RegistryText(), installed);
  }
  EXPECT_NE(ReadText(home_ / "applications/org.quillmoor.Velmora.desktop").find("Exec=\"" + velmora + "\" %F\n"),
            std::string::npos);

  RunResult r = Run(BuiltProgram("velmora"), "uninstall");
  EXPECT_EQ(r.status, 0) << r.err;
  // What the install made from nothing goes with it, folders included.
  EXPECT_EQ(RegistryText(), "(none)");
  EXPECT_EQ(test::FolderNames(home_.Path()), std::vector<std::string>{});
}

TEST_F(ProgramVerbTest, AnExistingClassIsUsedAndNothingElseWritten) {
  std::filesystem::create_directories(home_ / "quillmoor");
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n" +
                             "\n[HKEY_CLASSES_ROOT\\SoundRec]\n@=\"Wave Sound\"\n";
  WriteText(regFile_, before);
  ASSERT_EQ(Run(BuiltProgram("tarnwell"), "install").status, 0);
  EXPECT_EQ(RegistryText(), before + "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell]\n" +
                                "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell\\ConvertMP3It]\n@=\"Convertir en &MP3\"\n" +
                                "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell\\ConvertMP3It\\Command]\n@=\"\\\"" +
                                Canonical(BuiltProgram("tarnwell")) + "\\\" \\\"%1\\\"\"\n");
}

TEST_F(ProgramVerbTest, UninstallWithNoClassNameRemovesNothing) {
  std::filesystem::create_directories(home_ / "quillmoor");
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n\"Content Type\"=\"audio/wave\"\n";
  WriteText(regFile_, before);
  RunResult r = Run(BuiltProgram("velmora"), "uninstall");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(RegistryText(), before);
}

TEST_F(ProgramVerbTest, CommandWordsAreCaseSensitive) {
  // Any other spelling is a file path, here a missing one.
  for (const char* word : {"Install", "INSTALL", "Uninstall", "install "}) {
    RunResult r = Run(BuiltProgram("velmora"), word);
    EXPECT_EQ(r.status, 1) << word;
    EXPECT_FALSE(Exists(regFile_)) << word;
    EXPECT_FALSE(Exists(home_ / "applications")) << word;
  }
  // A word after the command word may be a file meant for conversion:
  // a usage error, and nothing is registered or removed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"install", "extra"}, {"uninstall", "song.wav"}}) {
    RunResult r = test::Run({BuiltProgram("velmora"), args[0], args[1]}, Desktop());
    EXPECT_EQ(r.status, 2) << args[0];
    char text[512];
    std::snprintf(text, sizeof text, form_messages::kCommandWordTakesNothing, args[0].c_str(), args[1].c_str());
    EXPECT_TRUE(r.err.starts_with("velmora: " + std::string(text) + "\n")) << r.err;
    EXPECT_FALSE(Exists(regFile_)) << args[0];
    EXPECT_FALSE(Exists(home_ / "applications")) << args[0];
  }
}

TEST_F(ProgramVerbTest, APathWithSpacesStaysOneArgument) {
  TempDir dir;
  const std::string copy = dir / "Program Files/Quill moor/velmora";
  std::filesystem::create_directories(dir / "Program Files/Quill moor");
  std::filesystem::copy_file(BuiltProgram("velmora"), copy);
  RunResult r = Run(copy, "install");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Command("ConvertOGGIt"), "\"" + Canonical(copy) + "\" \"%1\"");
}

TEST_F(ProgramVerbTest, TwoProgramsInstallingAtOnceKeepBothVerbs) {
  for (int round = 0; round < 3; ++round) {
    std::filesystem::remove_all(home_ / "quillmoor");
    RunResult a, b;
    std::thread other([&] { b = Run(BuiltProgram("tarnwell"), "install"); });
    a = Run(BuiltProgram("velmora"), "install");
    other.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Command("ConvertOGGIt"), "\"" + Canonical(BuiltProgram("velmora")) + "\" \"%1\"") << "round " << round;
    EXPECT_EQ(Command("ConvertMP3It"), "\"" + Canonical(BuiltProgram("tarnwell")) + "\" \"%1\"") << "round " << round;
  }
}

TEST_F(ProgramVerbTest, ARegistryThatCannotBeWrittenIsReportedAndLeftAlone) {
  // A folder its user may not write to; the super-user may write anywhere,
  // so as root the program runs as "nobody".
  std::vector<std::string> asUser;
  if (::geteuid() == 0) {
    if (!test::HaveTool("setpriv")) GTEST_SKIP() << "running as root without setpriv";
    asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ::chmod(home_.Path().c_str(), 0755);
    ::chmod(root_.Path().c_str(), 0755);
  }
  std::filesystem::create_directories(home_ / "quillmoor");
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n";
  WriteText(regFile_, before);
  ::chmod((home_ / "quillmoor").c_str(), 0555);
  RunResult r = Run(BuiltProgram("velmora"), "install", asUser);
  ::chmod((home_ / "quillmoor").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kRegCannotWriteValue), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(default) of HKEY_CLASSES_ROOT\\SoundRec\\Shell\\ConvertOGGIt"), std::string::npos) << r.err;
  EXPECT_EQ(RegistryText(), before);
  EXPECT_FALSE(Exists(home_ / "applications/org.quillmoor.Velmora.desktop"));
}

TEST_F(ProgramVerbTest, InstallsKilledAtAnyMomentLeaveNothingTheNextOneKeeps) {
  // SIGKILL at moments spread over an install's length (about 0.4 s, most
  // of it flushing files to disk), then one whole run.
  for (int ms = 0; ms < 500; ms += 25) {
    test::RunOptions killed = Desktop();
    killed.signalAfterMs = ms;
    killed.signal = SIGKILL;
    test::Run({BuiltProgram("velmora"), "install"}, killed);
  }
  ASSERT_EQ(Run(BuiltProgram("velmora"), "install").status, 0);
  // Our temporaries are ".qm-tmp.<name>.XXXXXX" beside the file they replace.
  const std::regex temporary(R"(^\.qm-tmp\..*\.[A-Za-z0-9]{6}$)");
  for (const auto& folder : std::vector<std::string>{home_.Path(), root_ / "config"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
      EXPECT_FALSE(std::regex_match(entry.path().filename().string(), temporary)) << entry.path();
  }
  EXPECT_EQ(Command("ConvertOGGIt"), "\"" + Canonical(BuiltProgram("velmora")) + "\" \"%1\"");
}

TEST_F(ProgramVerbTest, AnInstallKilledAtAnyRenameThenUninstalledLeavesNoFolderItMade) {
  // Homes with nothing in them yet: every folder of ours is made by the
  // install. Each run is killed just before or just after its Nth rename,
  // until one runs to its end.
  auto entries = [](const std::string& root) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) found.push_back(entry.path());
    return found;
  };
  int whole = 0;
  for (int n = 1; n < 64 && whole < 2; ++n) {
    for (bool after : {false, true}) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " rename " + std::to_string(n));
      TempDir root;
      std::filesystem::create_directories(root / "home");
      test::RunOptions options = Desktop();
      options.env["HOME"] = root / "home";
      options.env["XDG_DATA_HOME"] = root / "home/.local/share";
      options.env["XDG_CONFIG_HOME"] = root / "home/.config";
      test::RunOptions killed = options;
      killed.env["LD_PRELOAD"] = QM_KILL_AT_RENAME;
      killed.env["KILL_AT_RENAME"] = std::to_string(n);
      if (after) killed.env["KILL_AFTER_RENAME"] = "1";
      const RunResult install = test::Run({BuiltProgram("velmora"), "install"}, killed);
      if (install.status == 0) ++whole;
      else ASSERT_EQ(install.status, 128 + SIGKILL) << install.err;
      const RunResult uninstall = test::Run({BuiltProgram("velmora"), "uninstall"}, options);
      ASSERT_EQ(uninstall.status, 0) << uninstall.err;
      EXPECT_EQ(entries(root.Path()), std::vector<std::string>{root / "home"});
    }
  }
  EXPECT_EQ(whole, 2) << "no install ran to its end";
}

TEST_F(ProgramVerbTest, WhatOpensWavFilesIsNeverTakenOver) {
  if (!test::HaveTool("gio") || !test::HaveTool("update-desktop-database"))
    GTEST_SKIP() << "gio or update-desktop-database is not installed";
  // What the desktop says about WAV files, through GIO and through the
  // desktop-neutral tool, which reads the same files its own way.
  auto answers = [&] {
    test::RunOptions options = Desktop();
    options.env["LC_ALL"] = "C";
    std::string all;
    for (const char* type : {"audio/x-wav", "audio/wav"}) {
      all += test::Run({"gio", "mime", type}, options).out;
      if (test::HaveTool("xdg-mime")) all += test::Run({"xdg-mime", "query", "default", type}, options).out;
    }
    return all;
  };
  auto addPlayer = [&](const char* name) {
    std::filesystem::create_directories(root_ / "system/applications");
    WriteText(root_ / (std::string("system/applications/") + name + ".desktop"),
              std::string("[Desktop Entry]\nType=Application\nName=") + name +
                  "\nExec=true %f\nMimeType=audio/x-wav;audio/wav;\n");
    // The desktop finds a folder's programs by type through its cache.
    ASSERT_EQ(test::Run({"update-desktop-database", root_ / "system/applications"}).status, 0);
  };
  struct Case {
    const char* why;
    const char* player;      // a player of the system's, or none
    std::string mimeApps;    // the user's mimeapps.list; empty: none
    bool playerAfterInstall; // the player comes between install and uninstall
  } cases[] = {
      {"no player at all", nullptr, "", false},
      {"a player that the desktop picks", "aplayer", "", false},
      {"a player set as default", "bplayer", "[Default Applications]\naudio/x-wav=bplayer.desktop\n", false},
      {"a player installed after the converters", "aplayer", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string& folder : {root_ / "config", root_ / "system", home_.Path()}) {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
    }
    if (!c.mimeApps.empty()) WriteText(root_ / "config/mimeapps.list", c.mimeApps);
    if (c.player && !c.playerAfterInstall) addPlayer(c.player);
    const std::string before = answers();

    ASSERT_EQ(Run(BuiltProgram("velmora"), "install").status, 0);
    ASSERT_EQ(Run(BuiltProgram("tarnwell"), "install").status, 0);
    EXPECT_EQ(answers(), before);
    std::string withPlayer = before;
    if (c.playerAfterInstall) {
      addPlayer(c.player);
      withPlayer = answers();
      EXPECT_NE(withPlayer.find(std::string(c.player) + ".desktop"), std::string::npos) << withPlayer;
    }
    ASSERT_EQ(Run(BuiltProgram("velmora"), "uninstall").status, 0);
    ASSERT_EQ(Run(BuiltProgram("tarnwell"), "uninstall").status, 0);
    // The player installed later answers as it would had we never been there.
    EXPECT_EQ(answers(), withPlayer);
    EXPECT_EQ(withPlayer.find("quillmoor"), std::string::npos) << withPlayer;
    if (c.mimeApps.empty()) EXPECT_FALSE(Exists(root_ / "config/mimeapps.list"));
    else EXPECT_EQ(ReadText(root_ / "config/mimeapps.list"), c.mimeApps);
  }
}

TEST_F(ProgramVerbTest, TheDesktopStartsTheProgramFromAPathOfAnyCharacters) {
  if (!test::HaveTool("gio")) GTEST_SKIP() << "gio is not installed";
  // A space, a '%', double quotes and a '$' in the program's folder.
  const std::string folder = root_ / "odd 100% \"quoted\" $HOME";
  std::filesystem::create_directories(folder);
  const std::string copy = folder + "/velmora";
  std::filesystem::copy_file(BuiltProgram("velmora"), copy);
  ASSERT_EQ(Run(copy, "install").status, 0);
  const std::string entry = home_ / "applications/org.quillmoor.Velmora.desktop";
  if (test::HaveTool("desktop-file-validate")) {
    RunResult valid = test::Run({"desktop-file-validate", entry});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }

  // Two selected files, one with a quote and one with a space and a '$'.
  const std::vector<std::string> wavs = {root_ / "my song's.wav", root_ / "take $2.wav"};
  for (const auto& wav : wavs) test::WriteFile(wav, test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  std::vector<std::string> launch = {"gio", "launch", entry};
  launch.insert(launch.end(), wavs.begin(), wavs.end());
  RunResult launched = test::Run(launch, Desktop());
  ASSERT_EQ(launched.status, 0) << launched.out << launched.err;
  // A program that takes many files gets them all from the one launch.
  const bool manyFiles = test::Run({copy, "--help"}).status == 0;
  for (size_t n = 0; n < (manyFiles ? wavs.size() : 1); ++n) {
    const std::string ogg = wavs[n].substr(0, wavs[n].size() - 4) + ".OGG";
    SCOPED_TRACE(ogg);
    // gio returns once the program is started; the output appears when
    // done, whole (it is renamed into place).
    ASSERT_TRUE(test::WaitForPath(ogg, std::chrono::seconds(120)));
    if (!test::HaveTool("ogginfo")) continue;
    const RunResult info = test::Run({"ogginfo", ogg});
    EXPECT_EQ(info.status, 0) << info.out << info.err;
  }
}

}  // namespace
}  // namespace qm
