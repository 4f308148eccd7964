// "install" and "uninstall" run on the built converters, each with its data
// home in a temporary folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "apps/converter/shell_verb.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::BuiltProgram;
using test::Exists;
using test::ReadText;
using test::RunResult;
using test::TempDir;
using test::WriteText;

// Starts the built velmora and tarnwell as child processes with the word "install" or "uninstall",
// then checks what they leave behind: exit status, messages, the .reg file and the desktop entry.
// The fixture gives each test a fresh data home; Run hands it to the child through XDG_DATA_HOME,
// and the test process reads the same folder back through regFile_, either as raw text or through
// a TRegistry session. Expected file texts are put together from kHeader and whole sections, so an
// unwanted extra line fails the comparison too.
const std::string kHeader = std::string(kRegFileHeader) + "\n";

class ProgramVerbTest : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp at the first program not built, and the test body is then not
  // run.
  void SetUp() override {
    for (const char* name : {"velmora", "tarnwell"})
      if (!Exists(BuiltProgram(name))) GTEST_SKIP() << BuiltProgram(name) << " is not built";
  }

  // `prefix` goes before the program, so a tool such as setpriv can start it; it is taken by value
  // because the full command line is built in it.
  RunResult Run(const std::string& program, const std::string& word, std::vector<std::string> prefix = {}) const {
    prefix.push_back(program);
    prefix.push_back(word);
    test::RunOptions options;
    options.env["XDG_DATA_HOME"] = home_.Path();
    options.timeoutSeconds = 30;
    return test::Run(prefix, options);
  }
  // "(none)" tells a file that is absent from one that is empty.
  std::string RegistryText() const { return Exists(regFile_) ? ReadText(regFile_) : "(none)"; }
  // The Command value of `verb` under WAVfile, as the layer reads it back.
  std::string Command(const std::string& verb) const {
    // The session is local, so its hold on the file ends on return and a program run next can open
    // it.
    TRegistry reg(regFile_);
    // With `false` a missing key is reported, not created.
    if (!reg.OpenKey("WAVfile\\Shell\\" + verb + "\\Command", false)) return "(missing)";
    return reg.ReadString("");
  }
  // Resolves symbolic links, as the registered path is the resolved one; it throws if `path` does
  // not exist.
  static std::string Canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

  TempDir home_;
  // Built from home_, so it must stay declared after it.
  std::string regFile_ = home_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
};

TEST_F(ProgramVerbTest, InstallCreatesTheClassAndUninstallTakesOnlyTheVerb) {
  const std::string velmora = Canonical(BuiltProgram("velmora"));
  const std::string wavfile = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"WAVfile\"\n\"Content Type\"=\"audio/wave\"\n"
                              "\n[HKEY_CLASSES_ROOT\\WAVfile]\n@=\"Son au format WAV\"\n"
                              "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell]\n";
  // The path is pasted in unescaped, which holds while it has no quote or backslash. In the file
  // the line reads @="\"/dir/velmora\" \"%1\"", which stands for the value "/dir/velmora" "%1".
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
  EXPECT_NE(ReadText(home_ / "applications/ConvertOGGIt.desktop").find("Exec=\"" + velmora + "\" %f\n"),
            std::string::npos);

  RunResult r = Run(BuiltProgram("velmora"), "uninstall");
  EXPECT_EQ(r.status, 0) << r.err;
  // The class, its .wav link and the empty Shell key stay; only the verb's key and the Command
  // below it are gone.
  EXPECT_EQ(RegistryText(), kHeader + wavfile);
  EXPECT_FALSE(Exists(home_ / "applications/ConvertOGGIt.desktop"));
}

TEST_F(ProgramVerbTest, AnExistingClassIsUsedAndNothingElseWritten) {
  std::filesystem::create_directories(home_ / "quillmoor");
  // The class has a name of its own and .wav has no "Content Type": neither may be changed or
  // filled in by the install.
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
  // Without a default value .wav names no class, so there is no key to look for the verb under;
  // that still counts as success.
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
    // Both programs start with no file and no folder, so they also compete to create them.
    std::filesystem::remove_all(home_ / "quillmoor");
    RunResult a, b;
    std::thread other([&] { b = Run(BuiltProgram("tarnwell"), "install"); });
    a = Run(BuiltProgram("velmora"), "install");
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // still joinable ends the process. `b` may be read only from here on.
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
    // Stays empty for an ordinary user, and Run then starts the program directly.
    asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ::chmod(home_.Path().c_str(), 0755);
  }
  std::filesystem::create_directories(home_ / "quillmoor");
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n";
  // Written while the folder still accepts new files. The folder gets its write permission back
  // straight after the run, before any check, so that its contents can be removed later.
  WriteText(regFile_, before);
  ::chmod((home_ / "quillmoor").c_str(), 0555);
  RunResult r = Run(BuiltProgram("velmora"), "install", asUser);
  ::chmod((home_ / "quillmoor").c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(kRegCannotWriteValue), std::string::npos) << r.err;
  // SoundRec has no section in the file; the name can only have come from the default value of
  // .wav.
  EXPECT_NE(r.err.find("(default) of HKEY_CLASSES_ROOT\\SoundRec\\Shell\\ConvertOGGIt"), std::string::npos) << r.err;
  EXPECT_EQ(RegistryText(), before);
  EXPECT_FALSE(Exists(home_ / "applications/ConvertOGGIt.desktop"));
}

}  // namespace
}  // namespace qm
