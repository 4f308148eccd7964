#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "apps/converter/conversion.h"
#include "apps/converter/converter_texts.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::Bytes;
using test::TempDir;

const std::string kProbe = QM_PROBE;

TEST(OutputName, ReplacesTheExtensionOfTheLastComponent) {
  struct Case { const char* input; const char* expected; };
  const Case cases[] = {
      {"x.wav", "x.OGG"},
      {"x", "x.OGG"},
      {"dir.v/x", "dir.v/x.OGG"},
      {"/a.b/song.final.wav", "/a.b/song.final.OGG"},
      {".hidden", ".OGG"},
      {"", ".OGG"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputName(c.input, ".OGG"), c.expected) << c.input;
}

TEST(ConverterShell, RefusedInputsTouchNothing) {
  TempDir dir;
  test::WriteText(dir / "not.wav", "this is no WAV file at all, just text");
  test::WriteText(dir / "not.PRB", "keep me");
  test::WriteText(dir / "song.PRB", "keep me too");
  struct Case { std::vector<std::string> args; const char* message; };
  const Case cases[] = {
      {{}, "Erreur : fichier introuvable !?"},
      {{""}, "Erreur : fichier introuvable !?"},
      {{dir / "missing.wav"}, "Erreur : fichier introuvable !?"},
      {{dir.Path()}, "Erreur : fichier introuvable !?"},
      {{"Install"}, "Erreur : fichier introuvable !?"},
      {{dir / "not.wav"}, "Erreur : format de fichier non reconnu !?"},
      {{dir / "song.PRB"}, "Erreur : format de fichier non reconnu !?"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kProbe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test::Run(argv);
    EXPECT_EQ(r.status, 1) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(test::ReadText(dir / "not.PRB"), "keep me");
  EXPECT_EQ(test::ReadText(dir / "song.PRB"), "keep me too");
}

TEST(ConverterShell, ConvertsAndReplacesAnExistingOutput) {
  TempDir dir;
  Bytes data = test::SineS16(2, 22050, 22050);
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 22050, 16, data));
  test::WriteText(dir / "song.PRB", "old output");
  auto r = test::Run({kProbe, dir / "song.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes out = test::ReadFile(dir / "song.PRB");
  ASSERT_EQ(out.size(), 44 + data.size());
  EXPECT_EQ(Bytes(out.begin() + 44, out.end()), data);
  if (test::HaveTool("sox")) {
    auto raw = test::Run({"sox", dir / "song.PRB", "-t", "raw", dir / "back.raw"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(test::ReadFile(dir / "back.raw"), data);
  }
}

TEST(ConverterShell, InterruptLeavesACompleteShorterFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    TempDir dir;
    Bytes data = test::SineS16(2, 44100, 44100 * 4);  // 4 s, about 170 blocks
    test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, data));
    test::RunOptions options;
    options.env["QM_PROBE_DELAY_MS"] = "10";
    options.signalAfterMs = 600;  // without a display the conversion starts at once
    options.signal = sig;
    auto r = test::Run({kProbe, dir / "song.wav"}, options);
    EXPECT_EQ(r.status, 128 + sig) << "the program ends by the signal once the file is finished";
    Bytes out = test::ReadFile(dir / "song.PRB");
    ASSERT_GT(out.size(), 44u);
    EXPECT_LT(out.size(), 44 + data.size());
    EXPECT_EQ(test::Get32(out, 40), out.size() - 44) << "the header states what the file holds";
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), Bytes(data.begin(), data.begin() + (out.size() - 44)));
  }
}

TEST(ConverterShell, AnOutputThatCannotBeCreatedIsReportedWithStatus1) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(1, 8000, 16, Bytes(800, 0)));
  ::mkdir((dir / "song.PRB").c_str(), 0755);  // a folder where the output should go
  auto r = test::Run({kProbe, dir / "song.wav"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("song.PRB"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm
