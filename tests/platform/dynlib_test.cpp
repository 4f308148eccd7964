#include <gtest/gtest.h>

#include "platform/dynlib/dynlib.h"

namespace qm {
namespace {

TEST(DynLib, LoadsALibraryAndResolvesItsEntryPointsByName) {
  HMODULE ogg = LoadLibraryEx("libogg.so.0");
  ASSERT_NE(ogg, nullptr) << LastLibraryError();
  int (*pageEos)(const void*) = nullptr;
  EXPECT_TRUE(ResolveProc(ogg, "ogg_page_eos", pageEos));
  EXPECT_NE(pageEos, nullptr);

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

}  // namespace
}  // namespace qm
