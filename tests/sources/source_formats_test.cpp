// SPDX-License-Identifier: GPL-3.0-or-later
// The table of formats: one row per format, and the lists that the
// fallback and the menus take from it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codecs/flac.h"
#include "probe/source_formats.h"

namespace qm::sources {
namespace {

TEST(SourceFormats, EveryFormatHasExactlyOneRowAndUnknownClosesTheTable) {
  std::set<TSourceFormat> seen;
  for (const TSourceFormatRow& row : SourceFormats()) {
    EXPECT_TRUE(seen.insert(row.Format).second) << row.Name;
    EXPECT_EQ(&SourceFormatRow(row.Format), &row) << row.Name;
  }
  EXPECT_EQ(SourceFormats().back().Format, TSourceFormat::Unknown);
  EXPECT_EQ(SourceFormats().back().Recognise, nullptr);
  // Each value of the enumeration up to the last has its row.
  for (int f = 0; f <= static_cast<int>(TSourceFormat::Aac); ++f)
    EXPECT_EQ(seen.count(static_cast<TSourceFormat>(f)), 1u) << f;
}

TEST(SourceFormats, TheFlacRowsNameThePackageTheLoaderNames) {
  EXPECT_STREQ(SourceFormatRow(TSourceFormat::Flac).Package, flac::kLibraryPackage);
  EXPECT_STREQ(SourceFormatRow(TSourceFormat::OggFlac).Package, flac::kLibraryPackage);
}

TEST(SourceFormats, AudioExtensionsAreThoseOfFormatsAReaderTakes) {
  struct Case {
    const char* extension;
    bool audio;
  } const cases[] = {
      {"wav", true}, {"WAV", true}, {"Wave", true}, {"flac", true}, {"FLA", true}, {"oga", true},
      {"aif", true}, {"AIFF", true}, {"aifc", true}, {"w64", true}, {"rf64", true}, {"BW64", true},
      {"cue", false},   // a sheet is no image
      {"ogg", false},   // no reader of Ogg Vorbis here
      {"wa", false},    // a prefix of an extension is none
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAudioExtension(c.extension), c.audio) << c.extension;
}

TEST(SourceFormats, TheMenusKeepEveryTypeAndNameTheyOfferedAndListEachOnce) {
  const std::string types = MenuMimeTypes();
  for (const char* t : {"audio/wav;", "audio/x-wav;", "audio/wave;", "audio/vnd.wave;", "audio/flac;",
                        "audio/x-flac;", "audio/x-aiff;", "audio/aiff;", "application/x-cue;"})
    EXPECT_NE(types.find(t), std::string::npos) << t;
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), ';');
  std::set<std::string> once;
  for (size_t start = 0, end; (end = types.find(';', start)) != std::string::npos; start = end + 1)
    EXPECT_TRUE(once.insert(types.substr(start, end - start)).second) << types;

  const std::string patterns = ";" + MenuNamePatterns() + ";";
  for (const char* p : {"*.wav", "*.WAV", "*.Wav", "*.flac", "*.FLAC", "*.aif", "*.aiff", "*.AIF", "*.AIFF",
                        "*.cue", "*.CUE"})
    EXPECT_NE(patterns.find(std::string(";") + p + ";"), std::string::npos) << p;
}

}  // namespace
}  // namespace qm::sources
