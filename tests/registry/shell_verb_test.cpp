// SPDX-License-Identifier: GPL-3.0-or-later
// Registering and removing the converters' shell verb, in this process,
// against a registry and a desktop kept in a temporary data and config home.

#include "desktop/shell_verb.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "desktop/desktop_entry.h"
#include "desktop/file_manager_menus.h"
#include "desktop/file_transaction.h"
#include "desktop/former_defaults.h"
#include "desktop/thunar_actions.h"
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

// Runs RegisterShellVerb and UnregisterShellVerb for real and compares the files they leave behind
// with expected text. The fixture points the two XDG homes at temporary folders, so the registry
// file, the file managers' menu files and mimeapps.list land there, and it restores the old
// environment afterwards. Rows of a table that install share one fixture's folders, so whatever a
// row leaves would reach the next unless it is cleared. The tests of failures and of clean removal
// take a Snapshot of both homes, run the step, and demand an equal one after it. Two plain tests
// check the text helpers without any files.
const TShellVerb kOggVerb{"ConvertOGGIt", "Convertir en &OGG", "Velmora"};
const std::string kProgram = "/opt/quill moor/velmora";  // a space, as under "Program Files"
// Every key section in the expected texts starts with its own "\n", so header and sections can be
// joined in any order and still have one blank line between them.
const std::string kHeader = std::string(kRegFileHeader) + "\n";
// "%S", with a capital, marks where the path of the Shell key goes. The "%1" in the command is
// part of the expected value and is not touched by the replacement.
const std::string kOggVerbKeys =
    "\n[HKEY_CLASSES_ROOT\\%S\\ConvertOGGIt]\n@=\"Convertir en &OGG\"\n"
    "\n[HKEY_CLASSES_ROOT\\%S\\ConvertOGGIt\\Command]\n@=\"\\\"/opt/quill moor/velmora\\\" \\\"%1\\\"\"\n";

// The verb's two sections under the class's "Shell" key `shell`.
std::string VerbSections(const std::string& shell) {
  // The loop ends only when no "%S" is left, so `shell` must not contain "%S" itself, or it would
  // never stop. With "WAVfile\\Shell" the first section becomes
  // [HKEY_CLASSES_ROOT\WAVfile\Shell\ConvertOGGIt].
  std::string s = kOggVerbKeys;
  for (size_t at; (at = s.find("%S")) != std::string::npos;) s.replace(at, 2, shell);
  return s;
}

// Points the data and config homes at fresh folders for the test's length.
class ShellVerbTest : public ::testing::Test {
 protected:
  // The old values are copied into strings before the first setenv, because the pointer getenv
  // returns need not survive a change to the environment. A variable that was not set gets no
  // entry in saved_.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
    ::setenv("XDG_DATA_HOME", home_.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (config_.Path()).c_str(), 1);
    // The registry's folder is made here so that tests can write regFile_ directly, before any
    // install has run.
    std::filesystem::create_directories(home_ / "quillmoor");
  }
  // Both variables are unset first and only the saved ones are set again, so one that was missing
  // before the test is missing afterwards, not empty.
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // "(none)" tells a registry file that is gone from one that is there but empty.
  std::string RegistryText() const { return Exists(regFile_) ? ReadText(regFile_) : "(none)"; }
  // Being static, it can be called from lambdas that capture nothing, as several tests do when
  // they expect an error.
  static void Install(const TShellVerb& verb, const std::string& path) { RegisterShellVerb(verb, path); }
  // Every file and folder below the data home and the config home, with the
  // files' text and mode: what a session left behind.
  std::map<std::string, std::string> Snapshot() const {
    // Keyed by full path, so two snapshots differ when a file or folder appears, vanishes, or
    // changes its mode or text. The two homes themselves are not listed.
    std::map<std::string, std::string> files;
    for (const TempDir* dir : {&home_, &config_})
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir->Path())) {
        // lstat gives the mode of a link itself, so replacing a link with a plain file shows up as
        // a difference. is_regular_file below does follow links, so a link to a file also records
        // the text it leads to, and a dangling one just its mode.
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        std::string& seen = files[entry.path().string()];
        seen = std::to_string(st.st_mode);
        if (entry.is_regular_file()) seen += ":" + ReadText(entry.path().string());
      }
    return files;
  }

  // The homes must be declared before regFile_ and mimeApps_, whose initializers build on them:
  // members are initialized in the order of declaration.
  TempDir home_;
  TempDir config_;
  std::string regFile_ = home_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
  std::string mimeApps_ = config_ / "mimeapps.list";
  // Name and old value of each variable that was set before the test; SetUp fills it and TearDown
  // reads it.
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Each row goes through install, install, uninstall, uninstall, and the text is checked after each
// step, so repeating either call must change nothing.
TEST_F(ShellVerbTest, InstallThenUninstallFromEachStartingRegistry) {
  const std::string wavfileClass = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"WAVfile\"\n\"Content Type\"=\"audio/wave\"\n"
                                   "\n[HKEY_CLASSES_ROOT\\WAVfile]\n@=\"Son au format WAV\"\n"
                                   "\n[HKEY_CLASSES_ROOT\\WAVfile\\Shell]\n";
  // Another program's class, with a verb that sorts after ours.
  const std::string soundRec = "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n\"PerceivedType\"=\"audio\"\n"
                               "\n[HKEY_CLASSES_ROOT\\SoundRec]\n@=\"Wave Sound\"\n"
                               "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell]\n";
  // Kept apart from soundRec so that the expected text can put our sections between the two:
  // "ConvertOGGIt" sorts before "play", so the new keys belong right after the Shell key and not
  // at the end.
  const std::string playVerb = "\n[HKEY_CLASSES_ROOT\\SoundRec\\Shell\\play]\n@=\"&Play\"\n";
  // The rows also fix when the class made for .wav goes away. If nothing else is in the registry,
  // uninstall removes the whole file. If another key such as zz is there, the file stays and so
  // does the WAVfile class, with only the verb's two sections taken out.
  struct Case {
    const char* why;
    std::string before;  // empty: no registry file
    std::string installed;
    std::string uninstalled;
  } cases[] = {
      // What the install made from nothing goes with the verb.
      {"no .wav key: the class is created", "", kHeader + wavfileClass + VerbSections("WAVfile\\Shell"), "(none)"},
      {"an existing class is used as it is", kHeader + soundRec + playVerb,
       kHeader + soundRec + VerbSections("SoundRec\\Shell") + playVerb, kHeader + soundRec + playVerb},
      {"an empty class name counts as none", kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"\"\n",
       kHeader + wavfileClass + VerbSections("WAVfile\\Shell"), "(none)"},
      {"a class name of another type counts as none, with another key kept",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=hex:00\n\n[HKEY_CLASSES_ROOT\\zz]\n",
       kHeader + wavfileClass + VerbSections("WAVfile\\Shell") + "\n[HKEY_CLASSES_ROOT\\zz]\n",
       kHeader + wavfileClass + "\n[HKEY_CLASSES_ROOT\\zz]\n"},
      {"key names are matched whatever their case",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n" +
           VerbSections("snd\\shell"),
       kHeader + "\n[HKEY_CLASSES_ROOT\\.WAV]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\snd]\n\n[HKEY_CLASSES_ROOT\\snd\\shell]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The registry left by the row before must go, or a row whose `before` is empty would not
    // start without a file.
    std::filesystem::remove(regFile_);
    if (!c.before.empty()) WriteText(regFile_, c.before);
    Install(kOggVerb, kProgram);
    EXPECT_EQ(RegistryText(), c.installed);
    Install(kOggVerb, kProgram);  // a second install changes nothing
    EXPECT_EQ(RegistryText(), c.installed);
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(RegistryText(), c.uninstalled);
    // For the rows that end in "(none)" this also shows that uninstalling with no registry file
    // does not create one.
    UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(RegistryText(), c.uninstalled);
  }
}

// Uninstall can add keys: where .wav names a class, that class and its Shell key are created if
// they are missing, although there is no verb to remove. Where there is no usable class name, the
// text must stay as it was.
TEST_F(ShellVerbTest, UninstallOpensTheClassAndItsShellKeyAsInstallDoes) {
  // An empty `after` means "same as `before`". In the row with the empty class name there is a
  // verb key directly under the root's own Shell key; joining the empty name with "\Shell" could
  // reach it, and the row demands that it is left alone.
  struct Case {
    const char* why;
    std::string before;  // empty: no registry file
    std::string after;
  } cases[] = {
      {"no registry file at all", "", ""},
      {"no class name: nothing to open",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n\"Content Type\"=\"audio/wave\"\n", ""},
      {"an empty class name",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"\"\n\n[HKEY_CLASSES_ROOT\\Shell]\n\n[HKEY_CLASSES_ROOT\\Shell\\ConvertOGGIt]\n",
       ""},
      {"a class that is not there is made, with its Shell key",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"Gone\"\n",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"Gone\"\n\n[HKEY_CLASSES_ROOT\\Gone]\n\n[HKEY_CLASSES_ROOT\\Gone\\Shell]\n"},
      {"a class without a Shell key gets one",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\Snd]\n@=\"Sound\"\n",
       kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"Snd\"\n\n[HKEY_CLASSES_ROOT\\Snd]\n@=\"Sound\"\n"
                 "\n[HKEY_CLASSES_ROOT\\Snd\\Shell]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(regFile_);
    if (!c.before.empty()) WriteText(regFile_, c.before);
    UnregisterShellVerb(kOggVerb);
    // Two steps of defaults: an empty `after` becomes `before`, and if that is empty too, no file
    // is expected. The first row has both empty and so compares with "(none)".
    const std::string after = c.after.empty() ? c.before : c.after;
    EXPECT_EQ(RegistryText(), after.empty() ? "(none)" : after);
  }
}

// Differs from install, which takes a default value of type hex for a missing class name and
// writes its own. Here a dword default ends in an error that names the value, and the registry
// text stays as it was.
TEST_F(ShellVerbTest, UninstallRefusesAClassNameOfAnotherType) {
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=dword:00000001\n";
  WriteText(regFile_, before);
  const std::string message = RegistryErrorOf([] { UnregisterShellVerb(kOggVerb); });
  EXPECT_NE(message.find(std::string("(default) of HKEY_CLASSES_ROOT\\.wav ") + kRegNotAString), std::string::npos)
      << message;
  EXPECT_EQ(RegistryText(), before);
}

// The path is put between quotes as it is, with no escaping of its own, and must come back
// unchanged after the registry file's escaping has been applied and undone. For "/x/%1 y" the
// value read is "/x/%1 y" "%1", so a "%1" inside the path is kept as well.
TEST_F(ShellVerbTest, CommandLineKeepsAnyPathWhole) {
  for (const std::string path : {"/usr/bin/velmora", "/a dir/with \"quotes\" and \\ back\\slashes\\", "/x/%1 y"}) {
    // Each pass installs over the one before, so this also checks that the command of an existing
    // verb is replaced.
    Install(kOggVerb, path);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("WAVfile\\Shell\\ConvertOGGIt\\Command", false));
    EXPECT_EQ(reg.ReadString(""), "\"" + path + "\" \"%1\"");
  }
}

// Both verbs live under the same WAVfile\Shell key, so removing one must neither delete the class
// nor touch the other's command or program entry.
TEST_F(ShellVerbTest, TwoProgramsShareTheClassAndKeepTheirOwnVerbs) {
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  Install(kOggVerb, "/bin/velmora");
  Install(mp3, "/bin/tarnwell");
  UnregisterShellVerb(kOggVerb);
  TRegistry reg;
  reg.OpenKey("WAVfile\\Shell", false);
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"ConvertMP3It"});
  // This path is relative to the key opened just before, WAVfile\Shell; it is not looked up from
  // the root.
  reg.OpenKey("ConvertMP3It\\Command", false);
  EXPECT_EQ(reg.ReadString(""), "\"/bin/tarnwell\" \"%1\"");
  // The entry's path does not depend on where the program is, so an empty program path is enough
  // to ask for it.
  EXPECT_FALSE(Exists(ProgramEntry(kOggVerb, "").Path));
  EXPECT_TRUE(Exists(ProgramEntry(mp3, "").Path));
}

// The default value of .wav is the one the message must name, since with no class there it is the
// first that install sets.
TEST_F(ShellVerbTest, AFailedWriteIsReportedNamingTheValue) {
  // The data home is a file, so no folder can be made in it.
  TempDir other;
  // The data home is redirected a second time, to a path that is a plain file. TearDown resets the
  // variable whatever it holds by then, so the test does not have to.
  WriteText(other / "home", "not a folder");
  ::setenv("XDG_DATA_HOME", (other / "home").c_str(), 1);
  const std::string message = RegistryErrorOf([] { Install(kOggVerb, kProgram); });
  EXPECT_NE(message.find(std::string(kRegCannotWriteValue) + " (default) of HKEY_CLASSES_ROOT\\.wav"), std::string::npos)
      << message;
  EXPECT_EQ(ReadText(other / "home"), "not a folder");
}

TEST(DesktopEntry, NameDropsTheAcceleratorMark) {
  // Marks are read from left to right: in "&&&" the first two make one literal '&' and the third,
  // with nothing after it, is dropped, which leaves "&".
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

// For /a\b the quoting step gives /a\\b and the second doubling gives /a\\\\b. A quote goes from "
// to \" and then to \\".
TEST(DesktopEntry, ExecQuotesThePathForTheDesktop) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash and '%' is
  // doubled; then every backslash of the value is doubled once more. A path
  // holding '%' goes to sh as data, because some launchers look for the
  // first word as a file before undoing "%%".
  struct Case {
    // In the row with '%', sh receives the path as $0 and the files that replace %F as "$@", so
    // exec starts the program with each file as one argument. The path itself is never part of the
    // script text.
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

// One install writes six files, each with quoting rules of its own, so the path holds a space,
// double quotes, a backslash, '$', '%' and a single quote at once. One uninstall must then remove
// them all.
TEST_F(ShellVerbTest, InstallPutsTheCommandInEachFileManagersMenu) {
  const std::string path = "/opt/odd \"dir\"/back\\slash $HOME 100% it's/velmora";
  Install(kOggVerb, path);
  const std::string entry = home_ / "applications/org.quillmoor.Velmora.desktop";
  const std::string dolphin = home_ / "kio/servicemenus/org.quillmoor.Velmora.desktop";
  const std::string nemo = home_ / "nemo/actions/org.quillmoor.Velmora.nemo_action";
  const std::string nautilus = home_ / "nautilus/scripts/Convertir en OGG";
  const std::string caja = home_ / "file-manager/actions/org.quillmoor.Velmora.desktop";
  const std::string thunar = config_ / "Thunar/uca.xml";
  // `lines` holds the parts that matter and not the whole file, so other lines may be added
  // without breaking the test. In the two shell commands the single quote of "it's" is written
  // '\'': it closes the quoted text, adds an escaped quote and opens it again.
  struct Case {
    std::string file;
    unsigned mode;
    std::vector<std::string> lines;
    // Set for the program's entry and the Dolphin menu. The Caja file also starts with "[Desktop
    // Entry]" but has Type=Action, so it is not given to the validator.
    bool desktopEntry;  // of the desktop entry format, which the validator knows
  } cases[] = {
      // The program's own entry names its windows; it lists no type.
      {entry, 0644, {"[Desktop Entry]", "Type=Application", "Name=Convertir en OGG", "Icon=org.quillmoor.Velmora",
                     "NoDisplay=true", "Exec=" + ExecValue(path)}, true},
      // Dolphin runs only executable service menus.
      {dolphin, 0755, {"[Desktop Entry]", "Actions=convert;", std::string("MimeType=") + kSourceMimeTypes,
                       "[Desktop Action convert]", "Name=Convertir en OGG", "Exec=" + ExecValue(path)}, true},
      // Nemo hands every other '%' over as written.
      {nemo, 0644, {"[Nemo Action]", "Name=Convertir en OGG", "Selection=notnone", "Quote=double",
                    R"(Exec="/opt/odd \\"dir\\"/back\\\\slash \\$HOME 100% it's/velmora" %F)",
                    std::string("Mimetypes=") + kSourceMimeTypes}, false},
      // Nautilus runs the script with the names; a file may be called "install".
      {nautilus, 0755, {"#!/bin/sh", R"(exec '/opt/odd "dir"/back\slash $HOME 100% it'\''s/velmora' -- "$@")"}, false},
      {caja, 0644, {"[Desktop Entry]", "Type=Action", "Name=Convertir en OGG", "Profiles=convert;",
                    "[X-Action-Profile convert]", std::string("MimeTypes=") + kSourceMimeTypes, "SelectionCount=>0",
                    "Exec=" + ExecValue(path)}, false},
      // Thunar gives the command to a shell; '%' is written "%%".
      {thunar, 0644, {"<actions>", "\t<unique-id>org.quillmoor.Velmora</unique-id>", "\t<name>Convertir en OGG</name>",
                      R"(	<command>'/opt/odd &quot;dir&quot;/back\slash $HOME 100%% it'\''s/velmora' %F</command>)",
                      "\t<patterns>" + std::string(kThunarPatterns) + "</patterns>", "\t<audio-files/>", "\t<text-files/>", "</actions>"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(Exists(c.file));
    const std::string text = ReadText(c.file);
    // Searching for the line together with its "\n" makes sure nothing follows it, which catches a
    // value with something appended. What stands before it on the same line is not checked.
    for (const auto& line : c.lines) EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
    struct stat st {};
    ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
    // The mask leaves the permission bits, which decide whether the service menu and the script
    // can be run.
    EXPECT_EQ(st.st_mode & 0777, c.mode);
    // The check is skipped where the tool is not installed. Where it is, even a warning fails the
    // test, because the output must be empty as well as the status zero.
    if (c.desktopEntry && test::HaveTool("desktop-file-validate")) {
      auto result = test::Run({"desktop-file-validate", c.file});
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      EXPECT_EQ(result.out + result.err, "");
    }
  }
  // Nothing a launcher reads lists a WAV type, so no MIME cache is needed.
  EXPECT_EQ(ReadText(entry).find("MimeType"), std::string::npos);
  EXPECT_FALSE(Exists(home_ / "applications/mimeinfo.cache"));

  // The script hands every name over whole, after "--".
  if (test::HaveTool("sh")) {
    // Runs the script's text against a small program that prints each argument in brackets, so a
    // name split or joined on the way would show.
    TempDir bin;
    // The space and the single quote in this name put the script's quoting of the program path to
    // the test too.
    const std::string echo = bin / "it's args";
    WriteText(echo, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    ::chmod(echo.c_str(), 0755);
    const std::string script = NautilusScript(kOggVerb, echo).Text;
    WriteText(bin / "script", script);
    // "install" and "-j" are chosen because a program could take them for a command and an option;
    // the "--" printed first shows that they arrive after the end of the options.
    auto r = test::Run({"sh", bin / "script", "install", "a b.wav", "-j"});
    EXPECT_EQ(r.out, "[--][install][a b.wav][-j]") << r.err;
  }

  // The cases are listed again after the uninstall so that a file that is written but forgotten on
  // removal is found.
  UnregisterShellVerb(kOggVerb);
  for (const auto& c : cases) EXPECT_FALSE(Exists(c.file)) << c.file;
}

// Two verbs are added to the user's list and removed again, after which the file must match the
// starting text exactly, down to line ends and a missing final newline.
TEST_F(ShellVerbTest, ThunarsOtherActionsAreKeptByteForByte) {
  const std::string thunar = config_ / "Thunar/uca.xml";
  const std::string mine =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<icon>utilities-terminal</icon>\n"
      "\t<name>Open Terminal Here</name>\n\t<unique-id>1527784534521315-1</unique-id>\n"
      "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
      "\t<description>Example for a custom action</description>\n\t<patterns>*</patterns>\n"
      "\t<startup-notify/>\n\t<directories/>\n</action>\n</actions>\n";
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  // The one-line row has no line break around its actions, so an edit that worked by whole lines,
  // or that normalized CRLF, would fail there.
  struct Case {
    const char* why;
    std::string before;  // empty: no file
  } cases[] = {
      {"the user's actions", mine},
      {"all on one line, CRLF", "<?xml version=\"1.0\"?>\r\n<actions><action><unique-id>x</unique-id></action></actions>"},
      {"no file yet", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Removes the folder as well as the file, so that the row without a file also starts without
    // the folder.
    std::filesystem::remove_all(config_.Path() + "/Thunar");
    if (!c.before.empty()) {
      std::filesystem::create_directories(config_ / "Thunar");
      WriteText(thunar, c.before);
    }
    Install(kOggVerb, "/bin/velmora");
    Install(mp3, "/bin/tarnwell");
    const std::string both = ReadText(thunar);
    // Our first action has the second one after it by now, so removing it and appending it again
    // would change the order and differ from `both`.
    Install(kOggVerb, "/bin/velmora");  // replaced where it stands
    EXPECT_EQ(ReadText(thunar), both);
    if (!c.before.empty()) {
      // Everything in front of "</actions>" must still be at the very start, at position 0: new
      // actions go after the user's own and nothing ahead of them is rewritten.
      EXPECT_EQ(both.find(c.before.substr(0, c.before.find("</actions>"))), 0u) << both;
    }
    EXPECT_NE(both.find(ThunarAction(kOggVerb, "/bin/velmora")), std::string::npos) << both;
    EXPECT_NE(both.find(ThunarAction(mp3, "/bin/tarnwell")), std::string::npos) << both;
    UnregisterShellVerb(kOggVerb);
    UnregisterShellVerb(mp3);
    // With no file before, install made the folder too, so the folder has to go along with the
    // last action.
    if (c.before.empty()) EXPECT_FALSE(Exists(config_ / "Thunar")) << ReadText(thunar);
    else EXPECT_EQ(ReadText(thunar), c.before);
  }

  // A file that holds no list of actions is refused, and nothing is written.
  std::filesystem::create_directories(config_ / "Thunar");
  WriteText(thunar, "<something-else/>\n");
  // Covers both homes, so the comparison after the error also catches a registry file or another
  // file manager's menu file left by the refused install.
  const auto before = Snapshot();
  try {
    Install(kOggVerb, "/bin/velmora");
    // This records a failure without leaving the test, so the snapshot is compared even when no
    // error was thrown.
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(kThunarActionsUnreadable), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(thunar), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot(), before);
}

// The old entry is named after the verb's key and the new one after the program. Install has to
// delete the first, or the program would have two entries.
TEST_F(ShellVerbTest, TheEntryOfEarlierVersionsIsReplaced) {
  std::filesystem::create_directories(home_ / "applications");
  WriteText(home_ / "applications/ConvertOGGIt.desktop", "[Desktop Entry]\nType=Application\nName=old\nExec=old\n");
  Install(kOggVerb, kProgram);
  EXPECT_FALSE(Exists(home_ / "applications/ConvertOGGIt.desktop"));
  EXPECT_TRUE(Exists(home_ / "applications/org.quillmoor.Velmora.desktop"));
}

// The file must not be written out afresh: zed stays first although it sorts last, and the
// comments and CRLF stay. The new sections go between Shell and play and take over the CRLF line
// ends.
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
  // The class was there before install, so nothing but the two added sections may go, and the text
  // has to be the starting one again, byte for byte.
  EXPECT_EQ(RegistryText(), before);
}

// A failure at any of the steps tried here must undo the earlier ones, including the registry
// change and folders made on the way.
TEST_F(ShellVerbTest, InstallAndUninstallAreAllOrNothing) {
  // Each row makes one step fail: a file stands where a folder must be, or
  // a non-empty folder where a file must go. The data home starts empty (no
  // registry folder either) unless the row has a registry.
  struct Case {
    const char* why;
    std::string blocker;  // made a file (install) or a non-empty folder (uninstall)
    bool registry;        // a registry file is there before
    bool linkedRegistry;  // the registry file is a link, which must stay one
  } installCases[] = {
      {"the program's entry", home_ / "applications", true, false},
      {"the Dolphin service menu", home_ / "kio", true, false},
      {"the Nemo action, with a linked registry", home_ / "nemo/actions", true, true},
      {"the Nautilus script, in an empty data home", home_ / "nautilus/scripts", false, false},
      {"Thunar's actions, last of all, in an empty data home", config_ / "Thunar", false, false},
  };
  const std::string before = kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"SoundRec\"\n";
  for (const auto& c : installCases) {
    SCOPED_TRACE(c.why);
    // Also drops the registry folder that SetUp made, so a row without a registry starts from a
    // data home that is empty but for the blocker and its parent.
    std::filesystem::remove_all(home_.Path());
    std::filesystem::create_directories(home_.Path());
    if (c.registry) std::filesystem::create_directories(home_ / "quillmoor");
    // The blocker's parent is made before the snapshot is taken, so it counts as already there and
    // the undo must leave it in place.
    std::filesystem::create_directories(std::filesystem::path(c.blocker).parent_path());
    if (c.linkedRegistry) {
      WriteText(home_ / "quillmoor/kept.reg", before);
      // The link's target is relative, so it resolves inside the quillmoor folder, to the kept.reg
      // written just above.
      ASSERT_EQ(::symlink("kept.reg", regFile_.c_str()), 0);
    } else if (c.registry) {
      WriteText(regFile_, before);
    }
    WriteText(c.blocker, "in the way");
    const auto snapshot = Snapshot();
    EXPECT_THROW(Install(kOggVerb, kProgram), Exception);
    EXPECT_EQ(Snapshot(), snapshot);  // no file, and no folder it made
    EXPECT_EQ(std::filesystem::is_symlink(regFile_), c.linkedRegistry);
    // The row that blocks Thunar puts its file in the config home, which is not emptied at the top
    // of the loop, so the blocker is removed here.
    std::filesystem::remove(c.blocker);
  }

  // Uninstall: the Nemo action cannot be removed once the rest is gone.
  std::filesystem::remove_all(home_.Path());
  std::filesystem::create_directories(home_ / "quillmoor");
  Install(kOggVerb, kProgram);
  const std::string nemo = NemoAction(kOggVerb, kProgram).Path;
  // A folder with something in it can be removed neither as a file nor as an empty folder, so this
  // step fails for any user, root included, which a change of permissions would not achieve.
  std::filesystem::remove(nemo);
  std::filesystem::create_directories(nemo + "/inside");
  // Taken with the folder already in place, so the state to return to is the full install with
  // that one file swapped.
  const auto installed = Snapshot();
  EXPECT_THROW(UnregisterShellVerb(kOggVerb), Exception);
  EXPECT_EQ(Snapshot(), installed);
}

// Install may create folders, and uninstall has to remove just those, and not while another
// program's files still need them.
TEST_F(ShellVerbTest, UninstallLeavesTheFoldersAsTheyWereBeforeInstall) {
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  struct Case {
    const char* why;
    // The first letter picks the home, D for data and C for config, and the rest is the path below
    // it.
    std::vector<std::string> folders;               // there before, under the data or config home
    std::vector<std::pair<std::string, std::string>> files;  // likewise
    bool both;                                      // Tarnwell installed too, and removed last
  } cases[] = {
      {"empty homes", {}, {}, false},
      {"empty homes, two programs", {}, {}, true},
      // The user's own folders stay, empty or not.
      {"folders of the user's", {"D/nemo/actions", "D/kio", "C/Thunar"},
       {{"D/applications/player.desktop", "[Desktop Entry]\nType=Application\nName=P\nExec=p\n"},
        {"D/quillmoor/notes.txt", "mine"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Recreates both homes, which also removes the quillmoor folder from SetUp; otherwise "empty
    // homes" would not be empty.
    for (const TempDir* dir : {&home_, &config_}) {
      std::filesystem::remove_all(dir->Path());
      std::filesystem::create_directories(dir->Path());
    }
    // Drops the two characters in front of the path: "C/Thunar" becomes Thunar below the config
    // home.
    auto place = [&](const std::string& p) { return (p[0] == 'D' ? home_ : config_) / p.substr(2); };
    for (const auto& folder : c.folders) std::filesystem::create_directories(place(folder));
    for (const auto& [file, text] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(place(file)).parent_path());
      WriteText(place(file), text);
    }
    const auto before = Snapshot();
    Install(kOggVerb, "/bin/velmora");
    if (c.both) Install(mp3, "/bin/tarnwell");
    UnregisterShellVerb(kOggVerb);
    if (c.both) {
      // After the first uninstall the other program is still installed, so its entry and the
      // shared registry file must remain until it is removed too.
      EXPECT_TRUE(Exists(ProgramEntry(mp3, "").Path));  // Tarnwell's files stay with their folders
      EXPECT_TRUE(Exists(regFile_));
      UnregisterShellVerb(mp3);
    }
    EXPECT_EQ(Snapshot(), before);
    // Run against the state before any install, uninstall must not leave behind a registry file or
    // a folder it made just to look.
    UnregisterShellVerb(kOggVerb);  // nothing installed: nothing made either
    EXPECT_EQ(Snapshot(), before);
  }
}

// Counts how often a session replaces the registry file, so that many changed values still cost
// one write and an unchanged registry costs none.
TEST_F(ShellVerbTest, OneSessionWritesTheRegistryOnce) {
  // Every replacement of the file is a rename onto its name.
  auto renamesDuring = [&](const std::function<void()>& session) {
    // IN_NONBLOCK makes read fail once the queue is empty, which ends the loop below; a blocking
    // read would wait forever. The session runs in this process and has finished by then, so its
    // events are already queued.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::inotify_add_watch(fd, (home_ / "quillmoor").c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE);
    session();
    int renames = 0;
    // The buffer is aligned for inotify_event because the records are read in place through a cast
    // pointer.
    alignas(inotify_event) char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // A temporary in the same folder has another name and is not counted. `len` is zero for an
        // event without a name, where there is nothing to compare.
        if (event->len && std::string(event->name) == "HKEY_CLASSES_ROOT.reg") {
          // IN_CREATE and IN_CLOSE_WRITE are watched just so that writing directly to the final
          // name is noticed; either one on that name fails this check.
          EXPECT_TRUE(event->mask & IN_MOVED_TO) << "written in place: " << event->mask;
          ++renames;
        }
        // Records vary in length: the fixed header is followed by `len` bytes of name, padding
        // included, so both have to be skipped.
        p += sizeof(inotify_event) + event->len;
      }
    ::close(fd);
    return renames;
  };
  EXPECT_EQ(renamesDuring([] { Install(kOggVerb, kProgram); }), 1);  // five values and six keys
  EXPECT_EQ(renamesDuring([] { Install(kOggVerb, kProgram); }), 0);  // nothing changes
  // Without another key, uninstall would delete the file and there would be no rename to count.
  // This write happens while no watch is open, so it is not counted either.
  WriteText(regFile_, RegistryText() + "\n[HKEY_CLASSES_ROOT\\other]\n");
  EXPECT_EQ(renamesDuring([] { UnregisterShellVerb(kOggVerb); }), 1);
}

// Both install and uninstall must stop with an error naming the link, without creating the
// target's missing folders and without replacing the link.
TEST_F(ShellVerbTest, ARegistryLinkThatPointsNowhereIsRefused) {
  TempDir outside;
  const std::string target = outside / "gone/deeper/classes.reg";
  ASSERT_EQ(::symlink(target.c_str(), regFile_.c_str()), 0);
  const auto before = Snapshot();
  for (bool install : {true, false}) {
    const std::string message = RegistryErrorOf([&] {
      if (install) Install(kOggVerb, kProgram);
      else UnregisterShellVerb(kOggVerb);
    });
    EXPECT_NE(message.find(kRegDanglingLink), std::string::npos) << message;
    EXPECT_NE(message.find(regFile_), std::string::npos) << message;
    EXPECT_FALSE(Exists(outside / "gone"));
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ShellVerbTest, ADesktopFileLinkThatPointsNowhereIsRefusedNamingIt) {
  // Followed, such a link would make folders and a file outside the homes.
  const std::string paths[] = {ProgramEntry(kOggVerb, kProgram).Path, ThunarActionsFileName(),
                               DolphinServiceMenu(kOggVerb, kProgram).Path};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    TempDir outside;
    const std::string target = outside / "gone/deeper/file";
    // The folder for the link is made before the snapshot, so the refused install has to leave it
    // standing.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    const auto before = Snapshot();
    try {
      Install(kOggVerb, kProgram);
      ADD_FAILURE() << "installed through the link";
    } catch (const Exception& e) {
      // The whole message is compared: the link and its target are both named, so the user can
      // find the one and see where it leads.
      EXPECT_EQ(std::string(e.what()), std::string(kDanglingLink) + " : " + path + " -> " + target);
    }
    EXPECT_FALSE(Exists(outside / "gone"));
    EXPECT_EQ(Snapshot(), before);
    // Removes the link itself and not what it points to, so the next path is the only one in the
    // way.
    std::filesystem::remove(path);
  }
}

TEST_F(ShellVerbTest, FilesOfTheUsersBesideOursAreKept) {
  // Names shaped like temporaries, but written by someone else.
  std::filesystem::create_directories(config_ / "Thunar");
  // These have a leading dot with ".backup" or a trailing "~", but not the ".qm-tmp." prefix that
  // marks our own temporaries, so the clean-up must pass them by.
  const std::string kept[] = {home_ / "quillmoor/.HKEY_CLASSES_ROOT.reg.backup", config_ / ".mimeapps.list.backup",
                              config_ / "Thunar/.uca.xml.backup", home_ / "quillmoor/HKEY_CLASSES_ROOT.reg~"};
  for (const auto& file : kept) WriteText(file, "mine");
  // An earlier version's pin makes uninstall edit mimeapps.list.
  WriteText(PinnedDefaultsFileName(), "audio/x-wav=player.desktop\n");
  // The line agrees with the recorded pin, so it is taken back and mimeapps.list is really edited
  // next to its .backup neighbour.
  WriteText(mimeApps_, "[Default Applications]\naudio/x-wav=player.desktop;\n");
  Install(kOggVerb, kProgram);
  UnregisterShellVerb(kOggVerb);
  for (const auto& file : kept) EXPECT_EQ(Exists(file) ? ReadText(file) : "(gone)", "mine") << file;
}

// A leftover is named ".qm-tmp.", then the name of the file it was meant to become, then a dot and
// six characters. It lies in the same folder as that file, and the next install that writes there
// clears it.
TEST_F(ShellVerbTest, StaleTemporariesOfKilledSessionsAreRemoved) {
  const std::string stale[] = {
      home_ / "quillmoor/.qm-tmp.HKEY_CLASSES_ROOT.reg.Ab12Cd",
      home_ / "applications/.qm-tmp.org.quillmoor.Velmora.desktop.zz99Yx",
      home_ / "kio/servicemenus/.qm-tmp.org.quillmoor.Velmora.desktop.Q1w2E3",
  };
  for (const auto& file : stale) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    WriteText(file, "half written");
  }
  Install(kOggVerb, kProgram);
  for (const auto& file : stale) EXPECT_FALSE(Exists(file)) << file;
}

TEST_F(ShellVerbTest, WhatEarlierVersionsLeftIsTakenBack) {
  // Earlier versions listed WAV types in the entry, pinned what opened WAV
  // files in mimeapps.list, listed the pins, and locked a file of their own.
  const TShellVerb mp3{"ConvertMP3It", "Convertir en &MP3", "Tarnwell"};
  const std::string listingEntry = "[Desktop Entry]\nType=Application\nName=x\nExec=x %F\nMimeType=audio/x-wav;\n";
  const std::string userLines = "[Added Associations]\r\naudio/flac=x.desktop;\r\n\r\n[Default Applications]\r\n"
                                "audio/x-wav=mine.desktop\r\n";
  // A pin is undone only if the list still holds the recorded value: player.desktop is removed
  // where it was pinned, while mpv.desktop in its place is the user's choice and stays. The list
  // is deleted when nothing but its section header would remain.
  struct Case {
    const char* why;
    std::string mimeApps;     // the list as the earlier version left it
    std::string pins;         // its list of pins
    // While another converter's entry still lists WAV types, the pins are what keeps it from
    // becoming the default, so neither they nor their record may go.
    bool tarnwellListing;     // an earlier Tarnwell entry, listing types, remains
    bool install;             // install (else uninstall) meets the state
    std::string after;        // "(none)": no mimeapps.list
  } cases[] = {
      {"pins alone: the list goes", "[Default Applications]\naudio/wav=player.desktop;\naudio/x-wav=player.desktop;\n",
       "audio/wav=player.desktop\naudio/x-wav=player.desktop\n", false, false, "(none)"},
      {"the user's lines stay, the pin goes, by install too",
       userLines + "audio/wav=player.desktop;\r\n", "audio/wav=player.desktop\n", false, true, userLines},
      {"a pin the user changed since is the user's", "[Default Applications]\naudio/wav=mpv.desktop;\n",
       "audio/wav=player.desktop\n", false, false, "[Default Applications]\naudio/wav=mpv.desktop;\n"},
      {"an old Tarnwell could still take WAV files over: the pins stay",
       "[Default Applications]\naudio/wav=player.desktop;\n", "audio/wav=player.desktop\n", true, false,
       "[Default Applications]\naudio/wav=player.desktop;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const TempDir* dir : {&home_, &config_}) {
      std::filesystem::remove_all(dir->Path());
      std::filesystem::create_directories(dir->Path());
    }
    std::filesystem::create_directories(home_ / "quillmoor");
    std::filesystem::create_directories(home_ / "applications");
    WriteText(home_ / "applications/org.quillmoor.Velmora.desktop", listingEntry);
    WriteText(home_ / "applications/ConvertOGGIt.desktop", listingEntry);
    if (c.tarnwellListing) WriteText(home_ / "applications/org.quillmoor.Tarnwell.desktop", listingEntry);
    WriteText(mimeApps_, c.mimeApps);
    WriteText(PinnedDefaultsFileName(), c.pins);
    WriteText(regFile_ + ".lock", "");
    if (c.install) Install(kOggVerb, kProgram);
    else UnregisterShellVerb(kOggVerb);
    EXPECT_EQ(Exists(mimeApps_) ? ReadText(mimeApps_) : "(none)", c.after);
    // The record of pins goes in every row but the one with the old Tarnwell entry, even where the
    // user had changed the pin and the list itself was left alone.
    EXPECT_EQ(Exists(PinnedDefaultsFileName()), c.tarnwellListing);
    EXPECT_FALSE(Exists(regFile_ + ".lock"));
    EXPECT_FALSE(Exists(home_ / "applications/ConvertOGGIt.desktop"));
    const std::string entry = home_ / "applications/org.quillmoor.Velmora.desktop";
    // After an uninstall the entry is gone and the two sides are equal at once; after an install
    // the entry exists and must no longer contain "MimeType".
    EXPECT_EQ(Exists(entry) ? ReadText(entry).find("MimeType") : std::string::npos, std::string::npos);
  }
}

}  // namespace
}  // namespace qm
