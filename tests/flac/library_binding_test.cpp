// SPDX-License-Identifier: GPL-3.0-or-later
// The codec binding's refusals and its count of loads, on libraries every
// system has (the C library) and one that no system has.
#include <gtest/gtest.h>

#include <string>

#include "codecs/library_binding.h"

namespace qm {
namespace {

// Drives TCodecLibrary through failed and successful loads, using a table with a single function
// pointer. Each test hands the library a file name, a refusal text, a package and a resolver that
// fills the table. After a refusal or the last release the table must read null again and Loaded
// must be false. While a load is held the pointer must be callable.
struct TOneEntryPoint {
  int (*entry)(int) = nullptr;
};

TEST(CodecBinding, LibraryThatCannotBeHadIsRefusedWithItsTextFileAndPackage) {
  struct Case {
    const char* why;
    const char* file;
    TCodecLibrary<TOneEntryPoint>::TResolver resolve;
    const char* reason;  // in the message, after the text
  } cases[] = {
      {"no such file", "libquillmoor-absent.so.0", [](HMODULE, TOneEntryPoint&) -> const char* { return nullptr; },
       "libquillmoor-absent.so.0"},
      {"it loads but lacks an entry point: unusable, and let go",
       "libc.so.6",
       [](HMODULE h, TOneEntryPoint& e) -> const char* {
         // The resolver answers null when the entry point was found, otherwise the missing name,
         // which the refusal quotes after the file name.
         return ResolveProc(h, "qm_no_such_entry_point", e.entry) ? nullptr : "qm_no_such_entry_point";
       },
       "libc.so.6: no entry point qm_no_such_entry_point"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TCodecLibrary<TOneEntryPoint> library({c.file, "test.dll library could not be loaded.", "quillmoor-test"},
                                          c.resolve);
    try {
      library.Acquire();
      ADD_FAILURE() << "acquired";
    } catch (const ELibraryNotLoaded& e) {
      const std::string text = e.what();
      // Searching backwards from position 0 can match only at the start, so this is a prefix
      // check.
      EXPECT_EQ(text.rfind("test.dll library could not be loaded. (", 0), 0u) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      EXPECT_EQ(e.Package, "quillmoor-test");
    }
    EXPECT_FALSE(library.Loaded()) << "nothing counted";
    EXPECT_EQ(library.Api().entry, nullptr) << "no call can reach the library";
    library.Release();  // without a load: nothing happens
    EXPECT_FALSE(library.Loaded());
  }
}

TEST(CodecBinding, LibraryLeavesWithTheLastLoadGivenBack) {
  TCodecLibrary<TOneEntryPoint> library({"libc.so.6", "c.dll library could not be loaded.", "libc6"},
                                        [](HMODULE h, TOneEntryPoint& e) -> const char* {
                                          return ResolveProc(h, "abs", e.entry) ? nullptr : "abs";
                                        });
  library.Acquire();
  // A second load raises the count to two, so the first Release below must leave the table filled
  // and the second one must clear it.
  library.Acquire();
  ASSERT_NE(library.Api().entry, nullptr);
  EXPECT_EQ(library.Api().entry(-7), 7);
  library.Release();
  EXPECT_TRUE(library.Loaded()) << "one load is still held";
  EXPECT_NE(library.Api().entry, nullptr);
  library.Release();
  EXPECT_FALSE(library.Loaded());
  EXPECT_EQ(library.Api().entry, nullptr);
}

}  // namespace
}  // namespace qm
