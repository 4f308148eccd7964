// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace qm {
namespace {

// Exercises library loading at two levels: plain loading and symbol lookup by name, then the
// stricter LoadOwnModule, which takes a list of folders, a file name and an identity string. The
// stricter tests build throwaway folders out of copies of QM_OWN_TEST_MODULE and compare the exact
// error text. Working folder and environment are process-wide state, so the tests that change them
// put them back at the end.
TEST(DynLib, LoadsALibraryAndResolvesItsEntryPointsByName) {
  HMODULE ogg = LoadLibraryEx("libogg.so.0");
  ASSERT_NE(ogg, nullptr) << LastLibraryError();
  int (*pageEos)(const void*) = nullptr;
  EXPECT_TRUE(ResolveProc(ogg, "ogg_page_eos", pageEos));
  EXPECT_NE(pageEos, nullptr);

  // Starts from a non-null value, so that finding nullptr afterwards proves the failed lookup
  // wrote to the slot.
  void (*missing)() = reinterpret_cast<void (*)()>(1);
  EXPECT_FALSE(ResolveProc(ogg, "ogg_no_such_entry_point", missing));
  EXPECT_EQ(missing, nullptr) << "a missing entry point must leave the slot empty";
  EXPECT_NE(LastLibraryError().find("ogg_no_such_entry_point"), std::string::npos);
  EXPECT_TRUE(FreeLibrary(ogg));
}

TEST(DynLib, AMissingLibraryGivesNoHandleAndAReason) {
  EXPECT_EQ(LoadLibraryEx("libqm-no-such-library.so.9"), nullptr);
  EXPECT_NE(LastLibraryError().find("libqm-no-such-library.so.9"), std::string::npos);
  EXPECT_EQ(GetProcAddress(nullptr, "anything"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

// The file a loaded library came from.
std::string LoadedLibraryPath(HMODULE module) {
  link_map* map = nullptr;
  // dlinfo returns 0 on success. The path is copied into the returned string, so it stays valid
  // after the module is unloaded; a failed query gives an empty string.
  return ::dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map ? map->l_name : "";
}

TEST(DynLib, OwnModulesAreOpenedOnlyByFullPathAndOnlyWhenTheyAnswerAsOurs) {
  // "ours" holds the module; "foreign" a library of the same file name that
  // is not ours; "empty" nothing. The current folder holds ours too: a
  // folder given relative to it must never be tried.
  test::TempDir dir;
  const std::string name = "libqm-own.so";
  auto in = [&](const char* folder) { return dir / folder + "/" + name; };
  for (const char* folder : {"ours", "foreign", "empty"}) std::filesystem::create_directories(dir / folder);
  std::filesystem::copy_file(QM_OWN_TEST_MODULE, in("ours"));
  HMODULE ogg = LoadLibraryEx("libogg.so.0");
  ASSERT_NE(ogg, nullptr);
  // A real, loadable library under our file name: only its missing identity can get it refused,
  // not a broken format.
  std::filesystem::copy_file(LoadedLibraryPath(ogg), in("foreign"));
  const std::filesystem::path saved = std::filesystem::current_path();
  // From here ".", "" and a bare file name would all reach a genuine module, so a refusal in the
  // relative-folder case cannot come from the file being absent.
  std::filesystem::current_path(dir / "ours");

  const std::string identity = "own module of the tests";
  struct Case {
    const char* why;
    std::vector<std::string> folders;
    bool loads;
    std::string error;
  } cases[] = {
      {"found in the first folder that holds it", {dir / "empty", dir / "ours"}, true, ""},
      {"a folder that is not absolute is never asked", {".", "ours", ""}, false, "./libqm-own.so"},
      {"no folder at all: the program's folder was not found", {}, false, kProgramFolderUnknown},
      {"a stranger of the same name is refused, and none after it tried",
       {dir / "foreign", dir / "ours"}, false, in("foreign") + " " + kForeignModule},
      {"nowhere: the first place it was looked for", {dir / "empty"}, false, in("empty")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Filled beforehand, so the case that loads also proves that success clears the error text.
    std::string error = "stale";
    HMODULE module = LoadOwnModule(c.folders, name, identity, error);
    EXPECT_EQ(module != nullptr, c.loads);
    EXPECT_EQ(error, c.error);
    if (module) {
      int (*entry)() = nullptr;
      ASSERT_TRUE(ResolveProc(module, "qm_own_module_entry", entry));
      EXPECT_EQ(entry(), 42);
      FreeLibrary(module);
    }
  }
  std::string error;
  // The same file that loaded above is refused once the expected identity differs, so the identity
  // decides and not the path.
  EXPECT_EQ(LoadOwnModule({dir / "ours"}, name, "another build", error), nullptr);
  EXPECT_EQ(error, in("ours") + " " + kForeignModule);
  // Leaves the temporary folder before dir goes out of scope, and gives later tests the working
  // folder they started with.
  std::filesystem::current_path(saved);
  FreeLibrary(ogg);
}

// The file is read before it is mapped: a module of another build, or a
// copy cut short (which once ended the program with SIGBUS inside the
// loader), is refused on one line and none of its code runs.
TEST(DynLib, AForeignOrTruncatedModuleIsRefusedBeforeAnyOfItsCodeRuns) {
  test::TempDir dir;
  const std::string name = "libqm-own.so", mark = dir / "constructor-ran";
  // Must be set before any load attempt, since the module's constructor reads it while being
  // loaded. The mark file does not exist yet, so its presence later means the constructor ran.
  setenv("QM_OWN_MODULE_MARK", mark.c_str(), 1);
  const auto whole = std::filesystem::file_size(QM_OWN_TEST_MODULE);
  struct Case {
    const char* why;
    uintmax_t size;        // of the copy
    std::string identity;  // the program's
    const char* said;
  } cases[] = {
      {"a module of another build", whole, "another build", kForeignModule},
      {"cut in half", whole / 2, "own module of the tests", kDamagedModule},
      {"short of its last bytes", whole - 16, "own module of the tests", kDamagedModule},
      {"only its first page", 4096, "own module of the tests", kDamagedModule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The size names the folder, so each case gets a fresh path. The sizes must therefore differ:
    // copy_file raises an error when the target already exists.
    const std::string folder = dir / std::to_string(c.size);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(QM_OWN_TEST_MODULE, folder + "/" + name);
    // Cuts the copy to the case's size; for the first case this changes nothing, which leaves the
    // identity as the only reason to refuse it.
    std::filesystem::resize_file(folder + "/" + name, c.size);
    std::string error;
    EXPECT_EQ(LoadOwnModule({folder}, name, c.identity, error), nullptr);
    EXPECT_EQ(error, folder + "/" + name + " " + c.said);
    EXPECT_FALSE(test::Exists(mark)) << "its constructor ran";
  }
  // The counterpart to the refusals: the uncut file with the matching identity passes the same
  // check.
  EXPECT_EQ(CheckModuleFile(QM_OWN_TEST_MODULE, "own module of the tests"), TModuleCheck::Ours);
  unsetenv("QM_OWN_MODULE_MARK");
}

TEST(DynLib, TheRunningProgramFileIsItsFullPath) {
  const std::string self = RunningProgramFile();
  // canonical follows the /proc/self/exe link to the real path of the executable.
  EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace qm
