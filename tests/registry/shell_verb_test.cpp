// Registering and removing the converters' shell verb, in this process,
// against a registry and a desktop kept in a temporary data and config home.
// What GIO would answer about WAV defaults is given by each test.

#include "desktop/shell_verb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "desktop/desktop_entry.h"
#include "desktop/file_manager_menus.h"
#include "desktop/wav_defaults.h"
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

// Nothing opens WAV files, as far as the tests that do not say otherwise know.
const TDefaultsQuery kNoDefaults = [](const std::vector<std::string>&) { return std::vector<TWavDefault>{}; };

// Points the data and config homes at fresh folders for the test's length.
class ShellVerbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
    ::setenv("XDG_DATA_HOME", home_.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (config_.Path()).c_str(), 1);
    std::filesystem::create_directories(home_ / "quillmoor");
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::string RegistryText() const { return Exists(regFile_) ? ReadText(regFile_) : "(none)"; }
  static void Install(const TShellVerb& verb, const std::string& path, const TDefaultsQuery& defaults = kNoDefaults) {
    RegisterShellVerb(verb, path, defaults);
  }
  // Every file below the data home and the config home but the registry's
  // lock, with its text: what a session left behind.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const TempDir* dir : {&home_, &config_})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->Path()))
        if (entry.is_regular_file() && entry.path().extension() != ".lock")
          files[entry.path().string()] = ReadText(entry.path().string());
    return files;
  }

  TempDir home_;
  TempDir config_;
  std::string regFile_ = home_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
  std::string mimeApps_ = config_ / "mimeapps.list";
  std::vector<std::pair<std::string, std::string>> saved_;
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
    Install(kOggVerb, kProgram);
    EXPECT_EQ(RegistryText(), c.installed);
    Install(kOggVerb, kProgram);  // a second install changes nothing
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
    Install(kOggVerb, path);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("WAVfile\\Shell\\ConvertOGGIt\\Command", false));
    EXPECT_EQ(reg.ReadString(""), "\"" + path + "\" \"%1\"");
  }
}

TEST_F(ShellVerbTest, TwoProgramsShareTheClassAndKeepTheirOwnVerbs) {
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  Install(kOggVerb, "/bin/velmora");
  Install(mp3, "/bin/tarnwell");
  UnregisterShellVerb(kOggVerb);
  TRegistry reg;
  reg.OpenKey("WAVfile\\Shell", false);
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"ConvertMP3It"});
  reg.OpenKey("ConvertMP3It\\Command", false);
  EXPECT_EQ(reg.ReadString(""), "\"/bin/tarnwell\" \"%1\"");
  EXPECT_FALSE(Exists(OpenWithEntry(kOggVerb, "").Path));
  EXPECT_TRUE(Exists(OpenWithEntry(mp3, "").Path));
}

TEST_F(ShellVerbTest, AFailedWriteIsReportedNamingTheValue) {
  // The data home is a file, so no folder can be made in it.
  TempDir other;
  WriteText(other / "home", "not a folder");
  ::setenv("XDG_DATA_HOME", (other / "home").c_str(), 1);
  const std::string message = RegistryErrorOf([] { Install(kOggVerb, kProgram); });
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
  // doubled; then every backslash of the value is doubled once more. A path
  // holding '%' goes to sh as data, because some launchers look for the
  // first word as a file before undoing "%%".
  struct Case {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/usr/bin/velmora", R"("/usr/bin/velmora" %F)"},
      {"/opt/my apps/velmora", R"("/opt/my apps/velmora" %F)"},
      {R"(/a"b)", R"("/a\\"b" %F)"},
      {R"(/a\b)", R"("/a\\\\b" %F)"},
      {"/a$b`c", R"("/a\\$b\\`c" %F)"},
      {"/100%/v", R"(sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/100%%/v" %F)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecValue(c.path), c.exec) << c.path;
}

TEST_F(ShellVerbTest, InstallWritesValidDesktopFilesNamedByTheProgramsId) {
  const std::string path = "/opt/odd \"dir\"/back\\slash $HOME 100%/velmora";
  Install(kOggVerb, path);
  const std::string entry = home_ / "applications/org.quillmoor.Velmora.desktop";
  const std::string dolphin = home_ / "kio/servicemenus/org.quillmoor.Velmora.desktop";
  const std::string nemo = home_ / "nemo/actions/org.quillmoor.Velmora.nemo_action";
  struct Case {
    std::string file;
    unsigned mode;
    std::vector<std::string> lines;
  } cases[] = {
      {entry, 0644, {"[Desktop Entry]", "Type=Application", "Name=Convertir en OGG", "Icon=org.quillmoor.Velmora",
                     "NoDisplay=true", "Exec=" + ExecValue(path), std::string("MimeType=") + kWavMimeTypes}},
      // Dolphin runs only executable service menus.
      {dolphin, 0755, {"[Desktop Entry]", "Actions=convert;", std::string("MimeType=") + kWavMimeTypes,
                       "[Desktop Action convert]", "Name=Convertir en OGG", "Exec=" + ExecValue(path)}},
      // Nemo hands every other '%' over as written.
      {nemo, 0644, {"[Nemo Action]", "Name=Convertir en OGG", "Selection=notnone", "Quote=double",
                    R"(Exec="/opt/odd \\"dir\\"/back\\\\slash \\$HOME 100%/velmora" %F)",
                    std::string("Mimetypes=") + kWavMimeTypes}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(Exists(c.file));
    const std::string text = ReadText(c.file);
    for (const auto& line : c.lines) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
    struct stat st {};
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    if (c.file.ends_with(".desktop") && test::HaveTool("desktop-file-validate")) {
      auto result = test::Run({"desktop-file-validate", c.file});
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(result.out + result.err, "");
    }
  }
  if (test::HaveTool(kDesktopDatabaseTool)) {
    const std::string cache = home_ / "applications/mimeinfo.cache";
    ASSERT_TRUE(Exists(cache));
    EXPECT_NE(ReadText(cache).find("org.quillmoor.Velmora.desktop"), std::string::npos) << ReadText(cache);
  }
  UnregisterShellVerb(kOggVerb);
  for (const auto& c : cases) EXPECT_FALSE(Exists(c.file)) << c.file;
  if (test::HaveTool(kDesktopDatabaseTool)) {
    EXPECT_EQ(ReadText(home_ / "applications/mimeinfo.cache").find("Velmora"), std::string::npos);
  }
}

TEST_F(ShellVerbTest, TheEntryOfEarlierVersionsIsReplaced) {
  std::filesystem::create_directories(home_ / "applications");
  WriteText(home_ / "applications/ConvertOGGIt.desktop", "[Desktop Entry]\nType=Application\nName=old\nExec=old\n");
  Install(kOggVerb, kProgram);
  EXPECT_FALSE(Exists(home_ / "applications/ConvertOGGIt.desktop"));
  EXPECT_TRUE(Exists(home_ / "applications/org.quillmoor.Velmora.desktop"));
}

TEST_F(ShellVerbTest, InstallAndUninstallEditTheRegistryInPlace) {
  // Another program's keys with comments, CRLF lines and an order of its own.
  const std::string before =
      "Windows Registry Editor Version 5.00\r\n\r\n; written by hand\r\n"
      "[HKEY_CLASSES_ROOT\\zed]\r\n@=\"last first\"\r\n"
      "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
      "\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n; its verbs follow\r\n"
      "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell]\r\n"
      "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell\\play]\r\n@=\"&Play\"\r\n";
  WriteText(regFile_, before);
  Install(kOggVerb, kProgram);
  EXPECT_EQ(RegistryText(),
            "Windows Registry Editor Version 5.00\r\n\r\n; written by hand\r\n"
            "[HKEY_CLASSES_ROOT\\zed]\r\n@=\"last first\"\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n; its verbs follow\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell]\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell\\ConvertOGGIt]\r\n@=\"Convertir en &OGG\"\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell\\ConvertOGGIt\\Command]\r\n"
            "@=\"\\\"/opt/quill moor/velmora\\\" \\\"%1\\\"\"\r\n"
            "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell\\play]\r\n@=\"&Play\"\r\n");
  UnregisterShellVerb(kOggVerb);
  EXPECT_EQ(RegistryText(), before);
}

TEST_F(ShellVerbTest, InstallAndUninstallAreAllOrNothing) {
  // Each row makes one step fail: a file stands where a folder must be, or
  // a non-empty folder where a file must go.
  struct Case {
    const char* why;
    std::string blocker;  // made a file (install) or a non-empty folder (uninstall)
    bool linkedRegistry;  // the registry file is a link, which must stay one
  } installCases[] = {
      {"the Open With entry", home_ / "applications", false},
      {"the Dolphin service menu", home_ / "kio", false},
      {"the Nemo action, with a linked registry", home_ / "nemo/actions", true},
  };
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n";
  for (const auto& c : installCases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(home_.Path());
    std::filesystem::create_directories(home_ / "quillmoor");
    std::filesystem::create_directories(std::filesystem::path(c.blocker).parent_path());
    if (c.linkedRegistry) {
      WriteText(home_ / "quillmoor/kept.reg", before);
      ASSERT_EQ(::symlink("kept.reg", regFile_.c_str()), 0);
    } else {
      WriteText(regFile_, before);
    }
    WriteText(c.blocker, "in the way");
    const auto snapshot = Snapshot();
    EXPECT_THROW(Install(kOggVerb, kProgram, [](const std::vector<std::string>&) {
                   return std::vector<TWavDefault>{{"audio/x-wav", "player.desktop"}};
                 }),
                 Exception);
    EXPECT_EQ(Snapshot(), snapshot);
    EXPECT_EQ(std::filesystem::is_symlink(regFile_), c.linkedRegistry);
  }

  // Uninstall: the Nemo action cannot be removed once the rest is gone.
  std::filesystem::remove_all(home_.Path());
  std::filesystem::create_directories(home_ / "quillmoor");
  Install(kOggVerb, kProgram);
  const std::string nemo = NemoAction(kOggVerb, kProgram).Path;
  std::filesystem::remove(nemo);
  std::filesystem::create_directories(nemo + "/inside");
  const auto installed = Snapshot();
  EXPECT_THROW(UnregisterShellVerb(kOggVerb), Exception);
  EXPECT_EQ(Snapshot(), installed);
}

TEST_F(ShellVerbTest, StaleTemporariesOfKilledSessionsAreRemoved) {
  const std::string stale[] = {
      home_ / "quillmoor/.HKEY_CLASSES_ROOT.reg.Ab12Cd",
      home_ / "applications/.org.quillmoor.Velmora.desktop.zz99Yx",
      home_ / "kio/servicemenus/.org.quillmoor.Velmora.desktop.Q1w2E3",
  };
  for (const auto& file : stale) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    WriteText(file, "half written");
  }
  Install(kOggVerb, kProgram);
  for (const auto& file : stale) EXPECT_FALSE(Exists(file)) << file;
}

TEST_F(ShellVerbTest, TheDefaultInUseIsPinnedAndUnpinnedByTheLastConverterToGo) {
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  // What the desktop answers: the player, or (after our pin) the same.
  const TDefaultsQuery player = [](const std::vector<std::string>& types) {
    std::vector<TWavDefault> found;
    for (const auto& type : types)
      if (type == "audio/x-wav" || type == "audio/wav") found.push_back({type, "player.desktop"});
    return found;
  };
  const std::string pins = "[Default Applications]\naudio/wav=player.desktop;\naudio/x-wav=player.desktop;\n";

  // No mimeapps.list yet.
  Install(kOggVerb, "/bin/velmora", player);
  EXPECT_EQ(ReadText(mimeApps_), pins);
  Install(mp3, "/bin/tarnwell", player);  // the types have lines now: nothing more
  EXPECT_EQ(ReadText(mimeApps_), pins);
  UnregisterShellVerb(kOggVerb);  // Tarnwell could still take WAV files over
  EXPECT_EQ(ReadText(mimeApps_), pins);
  UnregisterShellVerb(mp3);
  EXPECT_FALSE(Exists(mimeApps_));
  EXPECT_FALSE(Exists(PinnedDefaultsFileName()));

  // An explicit default of the user's is left alone, and a pin the user
  // changed since install is the user's.
  const std::string own = "[Added Associations]\r\naudio/flac=x.desktop;\r\n\r\n[Default Applications]\r\n"
                          "audio/x-wav=mine.desktop\r\n\r\n[Removed Associations]\r\n";
  WriteText(mimeApps_, own);
  Install(kOggVerb, "/bin/velmora", player);
  const std::string pinned = "[Added Associations]\r\naudio/flac=x.desktop;\r\n\r\n[Default Applications]\r\n"
                             "audio/x-wav=mine.desktop\r\naudio/wav=player.desktop;\r\n\r\n[Removed Associations]\r\n";
  EXPECT_EQ(ReadText(mimeApps_), pinned);
  UnregisterShellVerb(kOggVerb);
  EXPECT_EQ(ReadText(mimeApps_), own);

  Install(kOggVerb, "/bin/velmora", player);
  std::string changed = pinned;
  changed.replace(changed.find("audio/wav=player"), 16, "audio/wav=mpv.de");
  WriteText(mimeApps_, changed);
  UnregisterShellVerb(kOggVerb);
  EXPECT_EQ(ReadText(mimeApps_), changed);
}

TEST_F(ShellVerbTest, TheSuitesOwnEntriesAreNeverPinned) {
  Install(kOggVerb, "/bin/velmora", [](const std::vector<std::string>&) {
    return std::vector<TWavDefault>{{"audio/x-wav", "org.quillmoor.Tarnwell.desktop"},
                                    {"audio/wav", "ConvertOGGIt.desktop"}};
  });
  EXPECT_FALSE(Exists(mimeApps_));
}

}  // namespace
}  // namespace qm
