// SPDX-License-Identifier: GPL-3.0-or-later
// Velmora end to end: the program converts a WAV file next to it, as a user
// runs it (no display), and refuses to start without its codec libraries.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/converter/converter_texts.h"
#include "encoders/audio_vorbis.h"
#include "codecs/codec.h"
#include "codecs/ogg.h"
#include "codecs/vorbis_enc.h"
#include "codecs/vorbis_file.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"

namespace qm {
namespace {

using namespace test;
using namespace vorbis_messages;

TEST(Velmora, ConvertsSongWavIntoSongOggBesideIt) {
  TempDir dir;
  const int frames = 44100 * 2 + 77;
  const Bytes pcm = SineS16(2, 44100, frames, 0.5);
  WriteFile(dir / "song.wav", MakePcmWav(2, 44100, 16, pcm));
  WriteText(dir / "song.OGG", "an earlier result");
  RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string info = OggInfo(dir / "song.OGG");
  EXPECT_NE(info.find("serial: 00000000"), std::string::npos) << info;
  EXPECT_EQ(UserComments(dir / "song.OGG"), std::vector<std::string>{std::string("COMMENT=") + form_messages::kConversionComment});
  const TPcm decoded = DecodeOgg(dir / "song.OGG");
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.sampleRate, 44100);
  EXPECT_EQ(decoded.Frames(), static_cast<size_t>(frames));
  EXPECT_LT(RelativeDistance(decoded.samples, BytesToS16(pcm)), 0.05);
}

TEST(Velmora, RefusesInputItCannotEncodeBeforeTouchingAnyFile) {
  TempDir dir;
  // Nine channels: more than any writer takes.
  WriteFile(dir / "song.wav", MakePcmWav(9, 22050, 16, Bytes(9 * 2 * 2205, 0)));
  WriteText(dir / "song.OGG", "kept");
  RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velmora: " + dir / "song.wav" + ": " + form_messages::kFormatNotSupported + "\n");
  EXPECT_EQ(ReadText(dir / "song.OGG"), "kept");
}

// A file under a codec library's name, found first on the loader's path,
// stands in for that library: either no library at all (the load fails) or
// a library without the codec's entry points. Either way the library counts
// as missing: the window is not created, the message names the first
// missing library, and nothing is converted or deleted.
TEST(Velmora, DoesNotStartWithoutItsCodecLibraries) {
  enum Kind { NotALibrary, NoEntryPoints };
  struct Case { const char* file; Kind kind; const char* message; };
  // libogg is not among them: the FLAC reader links it, so the system's
  // loader takes it before the program starts (see the test below).
  const Case cases[] = {
      {"libvorbis.so.0", NotALibrary, codec::kLibraryNotLoaded},
      {"libvorbis.so.0", NoEntryPoints, codec::kLibraryNotLoaded},
      {"libvorbisfile.so.3", NotALibrary, vorbisfile::kLibraryNotLoaded},
      {"libvorbisenc.so.2", NotALibrary, vorbisenc::kLibraryNotLoaded},
      {"libvorbisenc.so.2", NoEntryPoints, vorbisenc::kLibraryNotLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.kind == NotALibrary ? ", not a library" : ", no entry points"));
    TempDir dir;
    if (c.kind == NotALibrary) WriteText(dir / c.file, "not a library");
    else std::filesystem::copy_file(QM_FAKE_CODEC_LIBRARY, dir / c.file);
    WriteFile(dir / "song.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 4410)));
    WriteText(dir / "song.OGG", "kept");
    RunOptions options;
    options.env["LD_LIBRARY_PATH"] = dir.Path();
    RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"}, options);
    EXPECT_EQ(r.status, 1);
    // The described text, then the file looked for and why it failed.
    EXPECT_EQ(r.err.rfind("velmora: " + std::string(c.message) + " (" + c.file + ": ", 0), 0u) << r.err;
    // The loader's reason names the impostor it found; a library without
    // the codec's functions is named by the first one missing.
    EXPECT_NE(r.err.find(c.kind == NotALibrary ? dir / c.file : std::string(": no entry point ")), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(ReadText(dir / "song.OGG"), "kept");
  }
}

// An impostor libogg is met when the Ogg libraries are bound at start: the
// described message names it, with status 1, and nothing is touched.
TEST(Velmora, AnImpostorLiboggIsRefusedNamingIt) {
  TempDir dir;
  WriteText(dir / "libogg.so.0", "not a library");
  WriteFile(dir / "song.wav", MakePcmWav(2, 44100, 16, SineS16(2, 44100, 4410)));
  WriteText(dir / "song.OGG", "kept");
  RunOptions options;
  options.env["LD_LIBRARY_PATH"] = dir.Path();
  RunResult r = test::Run({BuiltProgram("velmora"), dir / "song.wav"}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("velmora: ogg.dll library could not be loaded. (libogg.so.0: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(dir / "libogg.so.0"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(dir / "song.OGG"), "kept");
}

}  // namespace
}  // namespace qm
