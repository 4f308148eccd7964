// SPDX-License-Identifier: GPL-3.0-or-later
// The registry layer: its text format, its keys and values, and several
// writers at once.

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "tests/registry/registry_error_text.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Exists;
using test::ReadText;
using test::RegistryErrorOf;
using test::TempDir;
using test::WriteText;

// Checks TRegTree, which parses .reg text into keys and values and formats it back, and TRegistry,
// a session that loads one file, edits it in memory and writes it on Save. The RegText tests work
// on strings alone. The RegistryTest ones use a file in a temporary folder, mostly changing it in
// one session and reading it in a second, so that what they compare has been through the disk. A
// session holds its lock for as long as it lives, which is why a writing session sits in an inner
// block that ends before the next one opens the same file.
const std::string kHeader = std::string(kRegFileHeader) + "\n";

TEST(RegText, CanonicalFilesComeBackUnchanged) {
  // The escaped line of the second case stands in the file as "a \"quoted\"
  // name"="C:\\dir\\\"odd\"", that is, the name a "quoted" name with the data C:\dir\"odd". In the
  // third, a quoted "@" is an ordinary name, unlike the bare @ of a default value.
  const std::string cases[] = {
      // nothing but the header
      kHeader,
      // default and named values, escapes in names and data, parents first
      kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=\"WAVfile\"\n\"Content Type\"=\"audio/wave\"\n" +
          "\n[HKEY_CLASSES_ROOT\\.wav\\x]\n\"a \\\"quoted\\\" name\"=\"C:\\\\dir\\\\\\\"odd\\\"\"\n\"empty\"=\"\"\n",
      // other value types, one continued over lines, kept as written
      kHeader + "\n[HKEY_CLASSES_ROOT\\k]\n\"n\"=dword:0000002a\n\"b\"=hex:01,02,\\\n  03,04\n\"@\"=\"named @\"\n",
      // values on the root itself, a key name holding ']' and '['
      kHeader + "\n[HKEY_CLASSES_ROOT]\n@=\"root\"\n\n[HKEY_CLASSES_ROOT\\a]b[c]\n@=\"x\"\n",
  };
  // The second argument of Parse is the file name that its error messages quote; it has no part in
  // the result here.
  for (const auto& text : cases) EXPECT_EQ(TRegTree::Parse(text, "f").Format(), text) << text;
}

TEST(RegText, UntouchedFilesComeBackByteForByte) {
  // CRLF lines, a byte order mark, comments, blank lines, a key section
  // without its parents' sections, a repeated key and a repeated value,
  // sections out of order, no line ending at the end.
  const std::string loose =
      "\xEF\xBB\xBF" "Windows Registry Editor Version 5.00\r\n\r\n; note\r\n"
      "[HKEY_CLASSES_ROOT\\B\\c]\r\n@=\"1\"\r\n  \"v\"=\"old\"  \r\n"
      "[hkey_classes_root\\a]\r\n@=\"2\"\r\n[HKEY_CLASSES_ROOT\\b\\C]\r\n\"V\"=\"new\"";
  // Parsing joins the two spellings B\c and b\C into one key, yet formatting an unedited tree must
  // still give both sections back as they were written.
  const TRegTree tree = TRegTree::Parse(loose, "f");
  EXPECT_EQ(tree.Format(), loose);
  // ASSERT, because the next line dereferences the result.
  ASSERT_NE(tree.Find({"b", "c"}), nullptr);
  EXPECT_EQ(FindValue(*tree.Find({"b", "c"}), "v")->Data, "new");  // the later line holds
  // Empty or blank text counts as a new registry: it gets the header, and its blank lines are not
  // kept.
  EXPECT_EQ(TRegTree::Parse("", "f").Format(), kHeader);
  EXPECT_EQ(TRegTree::Parse(" \r\n\n", "f").Format(), kHeader);
}

TEST(RegText, EditsTouchOnlyTheLinesOfWhatChanged) {
  // Player stands before .wav on purpose: sections already in the file must keep their places, not
  // be sorted by an edit. The continued hex value and the comments show which lines belong to
  // which key.
  const std::string crlf =
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n; the player's class\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n\"Icon\"=hex:01,\\\r\n  02\r\n"
      "; trailing note\r\n"
      "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
      "\r\n; about zed\r\n[HKEY_CLASSES_ROOT\\zed]\r\n\"x\"=\"1\"\r\n";
  // `expected` is the whole file, so a change to a line that the edit has no business with fails
  // as well.
  struct Case {
    const char* why;
    std::function<void(TRegTree&)> edit;
    std::string expected;
  } cases[] = {
      {"a value changed where it stands, its neighbours as they were",
       [](TRegTree& t) { FindValue(*t.Find({".wav"}), "")->Data = "Other"; },
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n; the player's class\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n\"Icon\"=hex:01,\\\r\n  02\r\n"
       "; trailing note\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Other\"\r\n"
       "\r\n; about zed\r\n[HKEY_CLASSES_ROOT\\zed]\r\n\"x\"=\"1\"\r\n"},
      {"a new value after the key's last one, before its trailing comment",
       [](TRegTree& t) { t.Find({"player"})->Values.push_back({"New", true, "v"}); },
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n; the player's class\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n\"Icon\"=hex:01,\\\r\n  02\r\n"
       "\"New\"=\"v\"\r\n; trailing note\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
       "\r\n; about zed\r\n[HKEY_CLASSES_ROOT\\zed]\r\n\"x\"=\"1\"\r\n"},
      {"a deleted key goes with its comment and the blank line before it",
       [](TRegTree& t) { t.Delete({"Player"}); },
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
       "\r\n; about zed\r\n[HKEY_CLASSES_ROOT\\zed]\r\n\"x\"=\"1\"\r\n"},
      {"the last key deleted leaves no blank line behind",
       [](TRegTree& t) { t.Delete({"zed"}); },
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n; the player's class\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n\"Icon\"=hex:01,\\\r\n  02\r\n"
       "; trailing note\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"},
      {"new keys before the first section that sorts after them, or at the end, in CRLF",
       [](TRegTree& t) {
         // Shell is never asked for by itself: creating play below it makes it too, with a section
         // of its own ahead of its child's. Create returns the key, so a value can be added at
         // once.
         t.Create({"Player", "Shell", "play"}).Values.push_back({"", true, "&Play"});
         t.Create({"zz"});
       },
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n; the player's class\r\n[HKEY_CLASSES_ROOT\\Player]\r\n@=\"Player\"\r\n\"Icon\"=hex:01,\\\r\n  02\r\n"
       "; trailing note\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell]\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\Player\\Shell\\play]\r\n@=\"&Play\"\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\.wav]\r\n@=\"Player\"\r\n"
       "\r\n; about zed\r\n[HKEY_CLASSES_ROOT\\zed]\r\n\"x\"=\"1\"\r\n"
       "\r\n[HKEY_CLASSES_ROOT\\zz]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Parsed anew for each case, so that edits do not add up.
    TRegTree tree = TRegTree::Parse(crlf, "f");
    c.edit(tree);
    EXPECT_EQ(tree.Format(), c.expected);
  }
  // A last line without its line ending gets one before a new section.
  TRegTree open = TRegTree::Parse(kHeader + "\n[HKEY_CLASSES_ROOT\\a]\n@=\"1\"", "f");
  // The text ends right after "1", so three things must be added in order: the missing line
  // ending, the blank line and the section.
  open.Create({"b"});
  EXPECT_EQ(open.Format(), kHeader + "\n[HKEY_CLASSES_ROOT\\a]\n@=\"1\"\n\n[HKEY_CLASSES_ROOT\\b]\n");
}

TEST(RegText, RefusesWhatIsNotAnExport) {
  struct Case {
    std::string text;
    int line;
    const char* why;
  } cases[] = {
      {"REGEDIT4\n", 1, "another format"},
      {kHeader + "@=\"x\"\n", 2, "a value before any key"},
      {kHeader + "[HKEY_CURRENT_USER\\x]\n", 2, "another root"},
      {kHeader + "[HKEY_CLASSES_ROOTX]\n", 2, "a root whose name only starts like ours"},
      {kHeader + "[-HKEY_CLASSES_ROOT\\x]\n", 2, "a deletion, which an export never holds"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x\n", 2, "a section not closed"},
      {kHeader + "[HKEY_CLASSES_ROOT\\a\\\\b]\n", 2, "an empty key name"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x]\n\"v\"=\"open\n", 3, "a string not closed"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x]\n\"v\"=\"a\"b\"\n", 3, "text after the string"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x]\n\"v\"\n", 3, "a name without '='"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x]\n\"v\"=-\n", 3, "a value deletion"},
      {kHeader + "[HKEY_CLASSES_ROOT\\x]\nv=\"1\"\n", 3, "an unquoted name"},
  };
  for (const auto& c : cases) {
    // If Parse accepted the text this would be "(no error)", and both searches below would fail.
    const std::string message = RegistryErrorOf([&] { TRegTree::Parse(c.text, "/some/file.reg"); });
    EXPECT_NE(message.find("/some/file.reg"), std::string::npos) << c.why << ": " << message;
    EXPECT_NE(message.find("line " + std::to_string(c.line) + " "), std::string::npos) << c.why << ": " << message;
  }
}

class RegistryTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // The quillmoor folder does not exist yet, so a first Save has to make it; tests that put a file
  // there beforehand create the folder themselves. Built from dir_, so it must be declared after
  // it.
  std::string file_ = dir_ / "quillmoor/HKEY_CLASSES_ROOT.reg";
};

TEST_F(RegistryTest, ValuesSurviveANewSessionWithEscapesIntact) {
  const std::string tricky = "\"/tmp/a \\\"b\\\\\" \"%1\" \\";  // quotes and backslashes everywhere
  {
    TRegistry reg(file_);
    // One call creates all three levels.
    ASSERT_TRUE(reg.OpenKey("Cls\\Shell\\Verb", true));
    reg.WriteString("", tricky);
    reg.WriteString("Name \"q\" \\", "v");
    reg.Save();
  }
  TRegistry reg(file_);
  // A leading backslash starts at the root; without it a path starts at the open key, as "verb"
  // does below.
  ASSERT_TRUE(reg.OpenKey("\\cls\\SHELL", false));  // names are case-blind
  // The path comes back in the spelling the key was created with, not the one it was opened by.
  EXPECT_EQ(reg.CurrentPath(), "HKEY_CLASSES_ROOT\\Cls\\Shell");
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Verb"});
  ASSERT_TRUE(reg.OpenKey("verb", false));
  EXPECT_EQ(reg.ReadString(""), tricky);
  EXPECT_EQ(reg.ReadString("name \"Q\" \\"), "v");
  // A missing value reads as "", the same as an empty one; only ValueExists tells them apart.
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_FALSE(reg.ValueExists("missing"));
  // The default value is listed under the empty name.
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"", "Name \"q\" \\"}));
  EXPECT_FALSE(reg.OpenKey("Nope", false));
  // The failed OpenKey above left the session on the key it had open.
  EXPECT_EQ(reg.CurrentPath(), "HKEY_CLASSES_ROOT\\Cls\\Shell\\Verb");
}

TEST_F(RegistryTest, ChangesReachTheFileOnlyBySave) {
  {
    TRegistry reg(file_);
    reg.OpenKey(".wav", true);
    // Back to the root, so that "Cls" becomes a key beside .wav and not below it.
    reg.CloseKey();
    reg.OpenKey("Cls", true);
    reg.WriteString("", "x");
    EXPECT_FALSE(test::Exists(file_));  // nothing written yet
    reg.Save();
  }
  TRegistry reg(file_);
  // This key was given no value; it must be saved all the same.
  EXPECT_TRUE(reg.KeyExists(".wav"));
  EXPECT_TRUE(reg.KeyExists("Cls"));
  {
    TRegistry other(dir_ / "other.reg");
    other.OpenKey("never", true);
    other.CloseKey();
  }  // dropped without Save: not saved
  EXPECT_FALSE(test::Exists(dir_ / "other.reg"));
}

TEST_F(RegistryTest, ReadingAnotherTypeAsStringNamesTheValue) {
  std::filesystem::create_directories(dir_ / "quillmoor");
  // One value of each kind that is not a string: a dword as the default value and a hex one with a
  // name.
  WriteText(file_, kHeader + "\n[HKEY_CLASSES_ROOT\\.wav]\n@=dword:00000001\n\"n\"=hex:00\n");
  TRegistry reg(file_);
  reg.OpenKey(".wav", false);
  for (const std::string name : {"", "n"}) {
    const std::string message = RegistryErrorOf([&] { reg.ReadString(name); });
    EXPECT_NE(message.find(kRegNotAString), std::string::npos) << message;
    // The message shows the empty name as (default) and others in quotes, so the reader can tell
    // which value is meant.
    EXPECT_NE(message.find(name.empty() ? "(default)" : "\"n\""), std::string::npos) << message;
  }
  reg.WriteString("", "WAVfile");  // a string replaces the other type
  EXPECT_EQ(reg.ReadString(""), "WAVfile");
  reg.Save();
  // Saving the changed default value must leave its non-string neighbour exactly as written.
  EXPECT_NE(ReadText(file_).find("\"n\"=hex:00\n"), std::string::npos);
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndNothingElse) {
  {
    TRegistry reg(file_);
    // The names all start with "Ver", so a deletion that compared only the beginnings of paths
    // would take Verb2 and "Verb x" along with Verb.
    for (const char* key : {"C\\Shell\\Verb\\Command", "C\\Shell\\Verb2\\Command", "C\\Shell\\Verb x", "C\\Shell\\Ver"}) {
      // The leading backslash is needed because the previous pass left its key open; without it
      // the paths would nest.
      reg.OpenKey(std::string("\\") + key, true);
      reg.WriteString("", key);
    }
    reg.CloseKey();
    reg.OpenKey("C\\Shell", false);
    // Relative to C\Shell, and blind to case like OpenKey.
    EXPECT_TRUE(reg.DeleteKey("VERB"));
    EXPECT_FALSE(reg.DeleteKey("Verb"));  // already gone: not an error
    EXPECT_FALSE(reg.DeleteKey("\\Absent\\Key"));
    // The names come sorted, whatever order they were created in: a space sorts before '2', so
    // "Verb x" precedes "Verb2".
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Ver", "Verb x", "Verb2"}));
    reg.Save();
  }
  TRegistry reg(file_);  // the deletion was saved
  EXPECT_FALSE(reg.KeyExists("C\\Shell\\Verb"));
  EXPECT_FALSE(reg.KeyExists("C\\Shell\\Verb\\Command"));
  EXPECT_TRUE(reg.KeyExists("C\\Shell\\Verb2\\Command"));
  // Deleting the open key leaves the session usable once another is open.
  reg.OpenKey("C", false);
  EXPECT_TRUE(reg.DeleteKey("\\C"));
  // The session still stands on the key just deleted, so reading from it is an error and does not
  // give "".
  EXPECT_THROW(reg.ReadString(""), ERegistryException);
  reg.CloseKey();
  // CloseKey went back to the root, where C was the only key.
  EXPECT_TRUE(reg.GetKeyNames().empty());
}

TEST_F(RegistryTest, UnusableNamesAndValuesAreRefused) {
  TRegistry reg(file_);
  // A doubled or a trailing backslash would make a key with an empty name, and a line break would
  // split the section line in two.
  for (const char* key : {"a\\\\b", "a\\", "line\nbreak"}) EXPECT_THROW(reg.OpenKey(key, true), ERegistryException) << key;
  reg.OpenKey("k", true);
  // The format has one line for a string value, so neither data nor names may hold a line feed or
  // a carriage return. Refusing at WriteString stops such text long before Save.
  EXPECT_THROW(reg.WriteString("", "two\nlines"), ERegistryException);
  EXPECT_THROW(reg.WriteString("cr\r", "x"), ERegistryException);
  EXPECT_FALSE(test::Exists(file_));
}

TEST_F(RegistryTest, AFileItCannotReadIsNeverOverwritten) {
  std::filesystem::create_directories(dir_ / "quillmoor");
  const std::string other = "[settings]\ncolour=blue\n";
  WriteText(file_, other);
  // The constructor throws, so there is no session whose Save could replace the foreign file.
  EXPECT_THROW(TRegistry reg(file_), ERegistryException);
  EXPECT_EQ(ReadText(file_), other);

  std::filesystem::remove(file_);
  // Here the reading itself fails, not the parsing, hence the other message.
  std::filesystem::create_directory(file_);  // a folder in the file's place
  EXPECT_NE(RegistryErrorOf([&] { TRegistry reg(file_); }).find(kRegCannotRead), std::string::npos);
}

TEST_F(RegistryTest, AFolderThatCannotBeMadeFailsTheWriteNamingTheValue) {
  // A plain file where a folder is needed stops the super-user too, which a permission would not.
  WriteText(dir_ / "plain", "a file, not a folder");
  // Opening succeeds, since a file that is not there counts as an empty registry; the bad path
  // shows only at Save.
  TRegistry reg(dir_ / "plain/quillmoor/HKEY_CLASSES_ROOT.reg");
  reg.OpenKey("WAVfile\\Shell\\ConvertOGGIt\\Command", true);
  reg.WriteString("", "\"/x\" \"%1\"");
  const std::string message = RegistryErrorOf([&] { reg.Save(); });
  EXPECT_NE(message.find(kRegCannotWriteValue), std::string::npos) << message;
  EXPECT_NE(message.find("(default) of HKEY_CLASSES_ROOT\\WAVfile\\Shell\\ConvertOGGIt\\Command"), std::string::npos)
      << message;
  // A failed Save keeps the change as unsaved. Were it marked as done, this second call would have
  // nothing to write and would return quietly.
  EXPECT_THROW(reg.Save(), ERegistryException);  // still to be saved
}

TEST_F(RegistryTest, SavingKeepsTheFileModeAndLeavesNoTemporaryFile) {
  {
    TRegistry reg(file_);
    reg.OpenKey("k", true);
    reg.WriteString("", "1");
    reg.Save();
  }
  ::chmod(file_.c_str(), 0600);
  {
    // Opened after the chmod, so this Save replaces a file whose mode is no longer the one it was
    // created with.
    TRegistry reg(file_);
    reg.OpenKey("k", true);
    reg.WriteString("", "2");
    reg.Save();
  }
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "quillmoor"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Comparing the complete listing catches a leftover of whatever name.
  EXPECT_EQ(names, std::vector<std::string>{"HKEY_CLASSES_ROOT.reg"});  // the lock leaves no file either
}

TEST_F(RegistryTest, ALinkedFileHasItsTargetReplacedAndStaysALink) {
  // A registry kept elsewhere (a dotfiles folder) and linked, relatively,
  // into place.
  std::filesystem::create_directories(dir_ / "dotfiles");
  std::filesystem::create_directories(dir_ / "quillmoor");
  const std::string target = dir_ / "dotfiles/classes.reg";
  WriteText(target, kHeader + "; mine\n");
  // A relative link is resolved from the folder it stands in: quillmoor/../dotfiles/classes.reg is
  // the target above. Resolved from the working folder it would miss.
  ASSERT_EQ(::symlink("../dotfiles/classes.reg", file_.c_str()), 0);
  {
    TRegistry reg(file_);
    reg.OpenKey("k", true);
    reg.WriteString("", "1");
    reg.Save();
  }
  // Renaming a new file onto the link's own path would have put a plain file in its place and left
  // the target with the old text.
  EXPECT_TRUE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(ReadText(target), kHeader + "; mine\n\n[HKEY_CLASSES_ROOT\\k]\n@=\"1\"\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "dotfiles"))
    names.push_back(entry.path().filename().string());
  // A temporary made beside the target would show up in this folder, not in quillmoor.
  EXPECT_EQ(names, std::vector<std::string>{"classes.reg"});
}

TEST_F(RegistryTest, TemporariesOfKilledSessionsGoUnderTheLock) {
  std::filesystem::create_directories(dir_ / "quillmoor");
  // What is removed is ".qm-tmp.", the registry file's own name, a dot and exactly six letters or
  // digits.
  const std::string stale[] = {".qm-tmp.HKEY_CLASSES_ROOT.reg.a1B2c3", ".qm-tmp.HKEY_CLASSES_ROOT.reg.XXXXXX"};
  // Each misses that pattern: the first two lack the ".qm-tmp." start, the third has seven
  // characters at its end, and the last shares nothing but a six-character ending.
  const std::string kept[] = {".HKEY_CLASSES_ROOT.reg.keep", ".HKEY_CLASSES_ROOT.reg.a1B2c3",
                              ".qm-tmp.HKEY_CLASSES_ROOT.reg.a1B2c3d", "notes.a1B2c3"};
  for (const auto& name : stale) WriteText(dir_ / ("quillmoor/" + name), "half");
  for (const auto& name : kept) WriteText(dir_ / ("quillmoor/" + name), "other");
  { TRegistry reg(file_); }  // a session that changes nothing still cleans up
  for (const auto& name : stale) EXPECT_FALSE(Exists(dir_ / ("quillmoor/" + name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(Exists(dir_ / ("quillmoor/" + name))) << name;
}

TEST_F(RegistryTest, ConcurrentSessionsLoseNoChange) {
  // Each session reads, adds one value and saves; without the lock held over
  // the whole session, writers overwrite each other's additions.
  constexpr int kWriters = 4, kSessions = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int s = 0; s < kSessions; ++s) {
        // Created and destroyed once per pass, so the lock is let go between sessions and the
        // writers interleave.
        TRegistry reg(file_);
        // A key for each writer, in one shared file: a session that saved over another's work
        // would leave fewer than 25 values under some key, out of 100 in all.
        reg.OpenKey("Shared\\Writer" + std::to_string(w), true);
        reg.WriteString("v" + std::to_string(s), std::to_string(s));
        reg.Save();
      }
    });
  for (auto& t : writers) t.join();
  TRegistry reg(file_);
  for (int w = 0; w < kWriters; ++w) {
    // The leading backslash is needed from the second writer on, when the previous key is still
    // open.
    ASSERT_TRUE(reg.OpenKey("\\Shared\\Writer" + std::to_string(w), false));
    EXPECT_EQ(reg.GetValueNames().size(), static_cast<size_t>(kSessions)) << "writer " << w;
  }
}

TEST(RegistryPaths, FollowTheDataHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/data/home", "/data/home/quillmoor/HKEY_CLASSES_ROOT.reg"},
      {nullptr, "/home/someone/.local/share/quillmoor/HKEY_CLASSES_ROOT.reg"},
      {"", "/home/someone/.local/share/quillmoor/HKEY_CLASSES_ROOT.reg"},
      {"relative/dir", "/home/someone/.local/share/quillmoor/HKEY_CLASSES_ROOT.reg"},  // only absolute paths count
  };
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  // Copied, because setenv and unsetenv may invalidate the text getenv returned. After this the
  // two pointers serve only to tell whether the variable was set.
  std::string xdgCopy = savedXdg ? savedXdg : "", homeCopy = savedHome ? savedHome : "";
  ::setenv("HOME", "/home/someone", 1);
  for (const auto& c : cases) {
    if (c.xdg) ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else ::unsetenv("XDG_DATA_HOME");
    // EXPECT, not ASSERT: after a mismatch the test must still reach the lines that put the
    // environment back.
    EXPECT_EQ(ClassesRootFileName(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
  // The environment belongs to the whole process, so tests run later would otherwise see the last
  // case's settings. An unset variable is unset again, since restoring it as "" would not be the
  // same state.
  if (savedXdg) ::setenv("XDG_DATA_HOME", xdgCopy.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (savedHome) ::setenv("HOME", homeCopy.c_str(), 1);
}

}  // namespace
}  // namespace qm
