// Registering and removing the converters' shell verb, in this process,
// against a registry and a desktop kept in a temporary data home.

#include "apps/converter/shell_verb.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "apps/converter/desktop_entry.h"
#include "platform/registry/registry.h"
#include "tests/registry/registry_error_text.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::RegistryErrorOf;
using test::TempDir;
using test::WriteText;

const TShellVerb kOggVerb{"ConvertOGGIt", "Convertir en &OGG", "Velmora"};
const std::string kProgram = "/opt/quill moor/velmora";  // a space, as under "Program Files"
const std::string kHeader = std::string(kRegFileHeader) + "\n";
const std::string kOggVerbKeys =
    "\n[HKEY_CLASSES_ROOT\\%S\\ConvertOGGIt]\n@=\"Convertir en &OGG\"\n"
    "\n[HKEY_CLASSES_ROOT\\%S\\ConvertOGGIt\\Command]\n@=\"\\\"/opt/quill moor/velmora\\\" \\\"%1\\\"\"\n";

// The verb's two sections under the class's "Shell" key `shell`.
std::string VerbSections(const std::string& shell) {
  std::string s = kOggVerbKeys;
  for (size_t at; (at = s.find("%S")) != std::string::npos;) s.replace(at, 2, shell);
  return s;
}

// Points the data home at a fresh folder for the test's length.
class ShellVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old, hadSaved_ = true;
    ::setenv("XDG_DATA_HOME", home_.Path().c_str(), 1);
    std::filesystem::create_directories(home_ / "quillmoor");
  }
  void TearDown() override {
    if (hadSaved_) ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
  }
  std::string RegistryText() const { return Exists(regFile_) ? ReadText(regFile_) : "(none)"; }

  TempDir home_;
  std::string regFile_ = home_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
  std::string saved_;
  bool hadSaved_ = false;
};

TEST_F(ShellVerbTest, InstallThenUninstallFromEachStartingRegistry) {
  const std::string wavfileClass = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"WAVfile\"\n\"Content Type\"=\"audio/wave\"\n"
                                   "\n[HKEY_CLASSES_ROOT\\WAVfile]\n@=\"Son au format WAV\"\n"
                                   "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell]\n";
  // Another program's class, with a verb that sorts after ours.
  const std::string soundRec = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n\"PerceivedType\"=\"audio\"\n"
                               "\n[HKEY_CLASSES_ROOT\\SoundRec]\n@=\"Wave Sound\"\n"
                               "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell]\n";
  const std::string playVerb = "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell\\play]\n@=\"&Play\"\n";
  struct Case {
    const char* why;
    std::string before;  // empty: no registry file
    std::string installed;
    std::string uninstalled;
  } cases[] = {
      {"no .wav key: the class is created", "", kHeader + wavfileClass + VerbSections("WAVfile\\Shell"),
       kHeader + wavfileClass},
      {"an existing class is used as it is", kHeader + soundRec + playVerb,
       kHeader + soundRec + VerbSections("SoundRec\\Shell") + playVerb, kHeader + soundRec + playVerb},
      {"an empty class name counts as none", kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"\"\n",
       kHeader + wavfileClass + VerbSections("WAVfile\\Shell"), kHeader + wavfileClass},
      {"a class name of another type counts as none", kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=hex:00\n",
       kHeader + wavfileClass + VerbSections("WAVfile\\Shell"), kHeader + wavfileClass},
      {"key names are matched whatever their case",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n" +
           VerbSections("snd\\shell"),
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(regFile_);
    if (!c.before.empty()) WriteText(regFile_, c.before);
    RegisterShellVerb(kOggVerb, kProgram);
    EXPECT_EQ(RegistryText(), c.installed);
    RegisterShellVerb(kOggVerb, kProgram);  // a second install changes nothing
    EXPECT_EQ(RegistryText(), c.installed);
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(RegistryText(), c.uninstalled);
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(RegistryText(), c.uninstalled);
  }
}

TEST_F(ShellVerbTest, UninstallWithoutAClassNameRemovesAndWritesNothing) {
  const std::string cases[] = {
      "",  // no registry file at all
      kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n\"Content Type\"=\"audio/wave\"\n",
      kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"\"\n\n[HKEY_CLASSES_ROOT\\Shell]\n\n[HKEY_CLASSES_ROOT\\Shell\\ConvertOGGIt]\n",
      kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"Gone\"\n",  // names a class that is not there
  };
  for (const auto& before : cases) {
    std::filesystem::remove(regFile_);
    if (!before.empty()) WriteText(regFile_, before);
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(RegistryText(), before.empty() ? "(none)" : before);
  }
}

TEST_F(ShellVerbTest, UninstallRefusesAClassNameOfAnotherType) {
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=dword:00000001\n";
  WriteText(regFile_, before);
  const std::string message = RegistryErrorOf([] { UnregisterShellVerb(kOggVerb); });
  EXPECT_NE(message.find(std::string("(default) of HKEY_CLASSES_ROOT\\.wav ") + kRegNotAString), std::string::npos)
      << message;
  EXPECT_EQ(RegistryText(), before);
}

TEST_F(ShellVerbTest, CommandLineKeepsAnyPathWhole) {
  for (const std::string path : {"/usr/bin/velmora", "/a dir/with \"quotes\" and \\ back\\slashes\\", "/x/%1 y"}) {
    RegisterShellVerb(kOggVerb, path);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("WAVfile\\Shell\\ConvertOGGIt\\Command", false));
    EXPECT_EQ(reg.ReadString(""), "\"" + path + "\" \"%1\"");
  }
}

TEST_F(ShellVerbTest, TwoProgramsShareTheClassAndKeepTheirOwnVerbs) {
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  RegisterShellVerb(kOggVerb, "/bin/velmora");
  RegisterShellVerb(mp3, "/bin/tarnwell");
  UnregisterShellVerb(kOggVerb);
  TRegistry reg;
  reg.OpenKey("WAVfile\\Shell", false);
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"ConvertMP3It"});
  reg.OpenKey("ConvertMP3It\\Command", false);
  EXPECT_EQ(reg.ReadString(""), "\"/bin/tarnwell\" \"%1\"");
  EXPECT_FALSE(Exists(DesktopEntryFileName(kOggVerb)));
  EXPECT_TRUE(Exists(DesktopEntryFileName(mp3)));
}

TEST_F(ShellVerbTest, AFailedWriteIsReportedNamingTheValue) {
  // The data home is a file, so no folder can be made in it.
  TempDir other;
  WriteText(other / "home", "not a folder");
  ::setenv("XDG_DATA_HOME", (other / "home").c_str(), 1);
  const std::string message = RegistryErrorOf([] { RegisterShellVerb(kOggVerb, kProgram); });
  EXPECT_NE(message.find(std::string(kRegCannotWriteValue) + " (default) of HKEY_CLASSES_ROOT\\.wav"), std::string::npos)
      << message;
  EXPECT_EQ(ReadText(other / "home"), "not a folder");
}

TEST(DesktopEntry, NameDropsTheAcceleratorMark) {
  struct Case {
    const char* menu;
    const char* name;
  } cases[] = {
      {"Convertir en &OGG", "Convertir en OGG"},
      {"Save && &Quit", "Save & Quit"},  // a doubled mark is a literal '&'
      {"Trailing&", "Trailing"},
      {"&&&", "&"},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuTextWithoutAccelerator(c.menu), c.name) << c.menu;
}

TEST(DesktopEntry, ExecQuotesThePathForTheDesktop) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash and '%' is
  // doubled; then every backslash of the value is doubled once more.
  struct Case {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/usr/bin/velmora", R"(Exec="/usr/bin/velmora" %f)"},
      {"/opt/my apps/velmora", R"(Exec="/opt/my apps/velmora" %f)"},
      {R"(/a"b)", R"(Exec="/a\\"b" %f)"},
      {R"(/a\b)", R"(Exec="/a\\\\b" %f)"},
      {"/a$b`c", R"(Exec="/a\\$b\\`c" %f)"},
      {"/100%/v", R"(Exec="/100%%/v" %f)"},
  };
  for (const auto& c : cases) {
    const std::string text = DesktopEntryText(kOggVerb, c.path);
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << c.path << "\n" << text;
  }
}

TEST_F(ShellVerbTest, RegisteringWritesAValidHiddenDesktopEntryForWavFiles) {
  const std::string path = "/opt/odd \"dir\"/back\\slash $HOME 100%/velmora";
  RegisterShellVerb(kOggVerb, path);
  const std::string entry = home_ / "applications/ConvertOGGIt.desktop";
  ASSERT_EQ(DesktopEntryFileName(kOggVerb), entry);
  const std::string text = ReadText(entry);
  for (const std::string& line : std::vector<std::string>{"[Desktop Entry]", "Type=Application", "Name=Convertir en OGG",
                                                         "NoDisplay=true", std::string("MimeType=") + kWavMimeTypes})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  if (test::HaveTool("desktop-file-validate")) {
    auto result = test::Run({"desktop-file-validate", entry});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
  }
  if (test::HaveTool(kDesktopDatabaseTool)) {
    const std::string cache = home_ / "applications/mimeinfo.cache";
    ASSERT_TRUE(Exists(cache));
    EXPECT_NE(ReadText(cache).find("audio/wav=ConvertOGGIt.desktop;"), std::string::npos) << ReadText(cache);
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(ReadText(cache).find("ConvertOGGIt"), std::string::npos) << ReadText(cache);
  } else {
    UnregisterShellVerb(kOggVerb);
  }
  EXPECT_FALSE(Exists(entry));
}

}  // namespace
}  // namespace qm
