// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "apps/converter/conversion.h"
#include "apps/converter/converter_texts.h"
#include "apps/converter/terminal_run.h"
#include "tests/support/audio_files.h"
#include "platform/dynlib/dynlib.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_support.h"

namespace qm {
namespace {

using namespace form_messages;
using test::Bytes;
using test::TempDir;

const std::string kProbe = QM_PROBE;

// The lines of a program's standard error, carriage returns kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A whole PCM file whose samples are the start of `source`'s.
void ExpectCompletePrefix(const std::string& output, const Bytes& source) {
  Bytes out = test::ReadFile(output);
  ASSERT_GT(out.size(), 44u) << output;
  EXPECT_EQ(test::Get32(out, 40), out.size() - 44) << output << ": the header states what the file holds";
  ASSERT_LE(out.size() - 44, source.size()) << output;
  EXPECT_TRUE(std::equal(out.begin() + 44, out.end(), source.begin())) << output;
}

// The number of conversions that have passed a quarter of their input (the
// probe's marks in `marks`).
size_t Marks(const std::string& marks) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(marks, ec); !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Sends `sig` once `conversions` conversions are a quarter through: the run
// is under way, however loaded the machine. The marks go to the folder `marks`.
test::RunOptions SignalMidRun(const std::string& marks, size_t conversions, int sig) {
  test::RunOptions options;
  options.env["QM_PROBE_DELAY_MS"] = "10";
  options.env["QM_PROBE_MARK_FOLDER"] = marks;
  options.signal = sig;
  options.watchFolders = {marks};
  options.signalWhen = [=] { return Marks(marks) >= conversions; };
  return options;
}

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
  // Rates outside 1000..768000 Hz: a tiny file would become hours of audio.
  test::WriteFile(dir / "slow.wav", test::MakePcmWav(1, 1, 16, Bytes(8000, 0)));
  test::WriteFile(dir / "fast.wav", test::MakePcmWav(1, 1000000, 16, Bytes(8000, 0)));
  struct Case { std::vector<std::string> args; const char* message; };
  const Case cases[] = {
      {{}, "Erreur : fichier introuvable !?"},
      {{""}, "Erreur : fichier introuvable !?"},
      {{dir / "missing.wav"}, "Erreur : fichier introuvable !?"},
      {{dir.Path()}, kInputIsFolder},  // a folder is said for what it is
      {{"Install"}, "Erreur : fichier introuvable !?"},
      {{dir / "not.wav"}, "Erreur : format de fichier non reconnu !?"},
      {{dir / "song.PRB"}, "Erreur : format de fichier non reconnu !?"},
      {{dir / "slow.wav"}, kFormatNotSupported},
      {{dir / "fast.wav"}, kFormatNotSupported},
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
  EXPECT_FALSE(test::Exists(dir / "slow.PRB"));
  EXPECT_FALSE(test::Exists(dir / "fast.PRB"));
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
    TempDir marks;
    auto r = test::Run({kProbe, dir / "song.wav"}, SignalMidRun(marks.Path(), 1, sig));
    EXPECT_EQ(r.status, 128 + sig) << "the program ends by the signal once the file is finished";
    ExpectCompletePrefix(dir / "song.PRB", data);
    EXPECT_LT(test::ReadFile(dir / "song.PRB").size(), 44 + data.size());
    // Standard error is no terminal here: the shorter output is said all the same.
    EXPECT_NE(r.err.find("song.PRB arrêté à"), std::string::npos) << r.err;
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

TEST(ConverterShell, UsageVersionAndUnknownOptions) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(1, 8000, 16, Bytes(1600, 0)));
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int status;
    const char* out;  // found on standard output ("" : nothing there)
    const char* err;  // found on standard error ("" : nothing there)
  } cases[] = {
      {kProbe, {"--help"}, 0, "Usage : converter_probe [OPTION]... FICHIER...", ""},
      {kProbe, {"-h", dir / "song.wav"}, 0, "install", ""},
      {kProbe, {"--version"}, 0, "converter_probe ", ""},
      {test::BuiltProgram("velmora"), {"--help"}, 0, "song.flac donne song.OGG", ""},
      {test::BuiltProgram("tarnwell"), {"--version"}, 0, "tarnwell ", ""},
      // A usage error: one line naming the option, then where help is.
      {kProbe, {"--bogus", dir / "song.wav"}, 2, "", "converter_probe: option inconnue : --bogus\n"},
      {kProbe, {dir / "song.wav", "-j", "0"}, 2, "", "converter_probe: nombre de conversions invalide : 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args[0]);
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test::Run(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.out) EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    else EXPECT_EQ(r.out, "");
    if (*c.err) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(test::Exists(dir / "song.PRB")) << "nothing is converted";
  }
  // After "--" a name that looks like an option is a file.
  test::WriteFile(dir / "-odd.wav", test::MakePcmWav(1, 8000, 16, Bytes(1600, 0)));
  test::RunOptions inDir;
  inDir.cwd = dir.Path();
  auto r = test::Run({kProbe, "--", "-odd.wav"}, inDir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(test::Exists(dir / "-odd.PRB"));
}

// Several files, several at once: the good ones convert, each refused one
// is reported on a line of its own that names it, and the status says that
// not every file was converted.
TEST(ConverterShell, ABatchConvertsTheRestAndReportsEachBadFile) {
  TempDir dir;
  std::vector<std::string> argv{kProbe, "-j", "2"};
  std::vector<Bytes> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(test::SineS16(2, 22050, 22050 + 1000 * i));
    test::WriteFile(dir / ("good" + std::to_string(i) + ".wav"), test::MakePcmWav(2, 22050, 16, sources.back()));
  }
  test::WriteText(dir / "words.wav", "RIFF? no, only words");
  argv.insert(argv.end(), {dir / "good0.wav", dir / "missing.wav", dir / "good1.wav", dir / "words.wav",
                           dir / "good2.wav"});
  auto r = test::Run(argv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(r.err), (std::vector<std::string>{
                              "converter_probe: " + dir / "missing.wav" + ": " + kFileNotFound,
                              "converter_probe: " + dir / "words.wav" + ": " + kFormatNotRecognised,
                          }));
  for (int i = 0; i < 3; ++i) {
    const std::string out = dir / ("good" + std::to_string(i) + ".PRB");
    ExpectCompletePrefix(out, sources[i]);
    EXPECT_EQ(test::ReadFile(out).size(), 44 + sources[i].size()) << out;
  }
  EXPECT_FALSE(test::Exists(dir / "words.PRB"));
}

// What a terminal shows once the program has ended: carriage returns,
// erase-to-end and line ends applied, as an emulator would.
std::vector<std::string> Screen(const std::string& bytes) {
  std::vector<std::string> lines{""};
  size_t col = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      col = 0;
    } else if (bytes[i] == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      lines.back().resize(std::min(col, lines.back().size()));
      i += 2;
    } else {
      std::string& line = lines.back();
      if (col < line.size()) line[col] = bytes[i];
      else line += bytes[i];
      ++col;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// On a terminal one progress line is redrawn in place and erased: once the
// program has ended, the screen holds one line per file (its summary or its
// message) and nothing else; quiet leaves the errors only.
TEST(ConverterShell, OnATerminalEachFileLeavesOneLineAndNothingElse) {
  if (!test::HaveTool("script")) GTEST_SKIP() << "script is needed for a terminal";
  TempDir dir;
  std::string six;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "a" + std::to_string(i) + ".wav";
    test::WriteFile(dir / name, test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 44100 / 2)));
    six += " " + name;
  }
  const std::string missing = "converter_probe: missing.wav: Erreur : fichier introuvable !?";
  struct Case {
    std::string args;
    std::vector<std::string> lines;  // sorted; a summary is matched up to its timing
    bool progress;                   // a progress line was drawn on the way
  } cases[] = {
      {"-j 2" + six,
       {"a0.wav -> a0.PRB (0:01 d'audio, ", "a1.wav -> a1.PRB (0:01 d'audio, ", "a2.wav -> a2.PRB (0:01 d'audio, ",
        "a3.wav -> a3.PRB (0:01 d'audio, ", "a4.wav -> a4.PRB (0:01 d'audio, ", "a5.wav -> a5.PRB (0:01 d'audio, "},
       true},
      {"-j 1 a0.wav missing.wav", {"a0.wav -> a0.PRB (0:01 d'audio, ", missing}, true},
      {"-Q a0.wav missing.wav", {missing}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    test::RunOptions options;
    options.env["QM_PROBE_DELAY_MS"] = "2";
    options.cwd = dir.Path();
    // The typescript goes to a folder of its own: the machine's /dev/null is never an output.
    TempDir typescript;
    auto r = test::Run({"script", "-qefc", kProbe + " " + c.args, typescript / "typescript"}, options);
    EXPECT_EQ(r.status, c.lines.size() == 6 ? 0 : 1) << r.out;
    std::vector<std::string> screen = Screen(r.out);
    std::sort(screen.begin(), screen.end());
    ASSERT_EQ(screen.size(), c.lines.size()) << r.out;
    for (size_t i = 0; i < screen.size(); ++i) EXPECT_EQ(screen[i].rfind(c.lines[i], 0), 0u) << screen[i];
    EXPECT_EQ(r.out.find("Probe"), std::string::npos) << "no title line: " << r.out;
    EXPECT_EQ(r.out.find(" %\033[K") != std::string::npos, c.progress) << r.out;
  }
  // The line names the file and its percentage; in a batch, n/N and the
  // batch's percentage go in the counter.
  EXPECT_EQ(ProgressLine({.Percent = 51, .FilePercent = 4, .File = 2, .Files = 3, .Input = "big2.wav", .SecondsLeft = 31}, 0),
            "[2/3 · 51 %] big2.wav : 4 %, reste 0:31");
  EXPECT_EQ(ProgressLine({.Percent = 42, .File = 2, .Files = 6, .Input = "b.wav", .SecondsLeft = 75}, 0),
            "[2/6 · 42 %] b.wav : en cours, reste 1:15");
  EXPECT_EQ(ProgressLine({.Percent = -1, .File = 1, .Files = 1, .Input = "b.wav", .SecondsLeft = -1}, 0),
            "b.wav : en cours");
  // Too long for the terminal: the name gives way from its start.
  EXPECT_EQ(ProgressLine({.Percent = 7, .File = 1, .Files = 1, .Input = "/very/long/folder/b.wav", .SecondsLeft = -1}, 20),
            "…folder/b.wav : 7 %");
}

// Ctrl-C in a shell loop: the whole process group gets SIGINT, the file in
// progress is finished, and the program dies by the signal so the loop
// stops there.
TEST(ConverterShell, SigintStopsAShellLoopAfterTheFirstFile) {
  TempDir dir;
  const Bytes data = test::SineS16(2, 44100, 44100 * 4);
  for (const char* name : {"t1", "t2", "t3"})
    test::WriteFile(dir / (std::string(name) + ".wav"), test::MakePcmWav(2, 44100, 16, data));
  // The whole group gets SIGINT, as from a terminal's Ctrl-C.
  TempDir marks;
  test::RunOptions options = SignalMidRun(marks.Path(), 1, SIGINT);
  options.signalGroup = true;
  options.cwd = dir.Path();
  const std::string loop = "for f in t1 t2 t3; do \"$0\" $f.wav; done; echo loop went on";
  auto r = test::Run({"setsid", "bash", "-c", loop, kProbe}, options);
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  ExpectCompletePrefix(dir / "t1.PRB", data);
  EXPECT_LT(test::ReadFile(dir / "t1.PRB").size(), 44 + data.size());
  EXPECT_FALSE(test::Exists(dir / "t2.PRB"));
  EXPECT_FALSE(test::Exists(dir / "t3.PRB"));
}

// A signal stops every conversion of a batch: those running end as whole,
// shorter files, the others are never started.
TEST(ConverterShell, AStoppedBatchLeavesOnlyCompleteFiles) {
  TempDir dir;
  const Bytes data = test::SineS16(2, 44100, 44100 * 4);
  std::vector<std::string> argv{kProbe, "-j", "2"};
  for (const char* name : {"a", "b", "c", "d"}) {
    test::WriteFile(dir / (std::string(name) + ".wav"), test::MakePcmWav(2, 44100, 16, data));
    argv.push_back(dir / (std::string(name) + ".wav"));
  }
  TempDir marks;
  auto r = test::Run(argv, SignalMidRun(marks.Path(), 2, SIGTERM));
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  for (const char* name : {"a", "b"}) {
    ExpectCompletePrefix(dir / (std::string(name) + ".PRB"), data);
    EXPECT_LT(test::ReadFile(dir / (std::string(name) + ".PRB")).size(), 44 + data.size());
  }
  EXPECT_FALSE(test::Exists(dir / "c.PRB"));
  EXPECT_FALSE(test::Exists(dir / "d.PRB"));
}

// A damaged block becomes silence and the run goes on: the output has the
// full length, the status stays 0, and one line says what was damaged.
TEST(ConverterShell, ADamagedBlockIsSaidAndTheOutputKeepsItsLength) {
  if (!test::HaveTool("sox")) GTEST_SKIP() << "sox makes the IMA ADPCM file";
  TempDir dir;
  auto made = test::Run({"sox", "-n", "-r", "8000", "-c", "1", "-e", "ima-adpcm", dir / "song.wav", "synth", "2",
                         "sine", "440"});
  ASSERT_EQ(made.status, 0) << made.err;
  Bytes wav = test::ReadFile(dir / "song.wav");
  const uint32_t blockAlign = test::Get16(wav, 32);
  size_t data = 12;
  while (data + 8 <= wav.size() && std::string(wav.begin() + data, wav.begin() + data + 4) != "data")
    data += 8 + ((test::Get32(wav, data + 4) + 1) & ~1u);
  ASSERT_LT(data + 8, wav.size());
  const size_t blocks = test::Get32(wav, data + 4) / blockAlign;
  ASSERT_GT(blocks, 4u);
  wav[data + 8 + blocks / 2 * blockAlign + 2] = 0xFF;  // a step index past the table
  test::WriteFile(dir / "song.wav", wav);

  auto r = test::Run({kProbe, dir / "song.wav"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto lines = Lines(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_EQ(lines[0].rfind("converter_probe: " + dir / "song.wav" + ": Attention : 1 bloc(s) endommagé(s)", 0), 0u)
      << r.err;
  EXPECT_EQ(test::ReadFile(dir / "song.PRB").size(), 44u + 2 * 16000) << "two seconds whatever was damaged";
}

// A file cut short while it is read: the output ends there as a whole file,
// and the status says the conversion is not complete.
TEST(ConverterShell, AnInputThatEndsEarlyGivesStatus1AndACompleteFile) {
  TempDir dir;
  const Bytes data = test::SineS16(2, 44100, 44100 * 4);
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, data));
  test::RunOptions options;
  options.env["QM_PROBE_DELAY_MS"] = "10";
  // Cut at a quarter of the run, long before the reader is half-way (the
  // probe passes a block every 10 ms).
  TempDir marks;
  options.env["QM_PROBE_MARK_FOLDER"] = marks.Path();
  std::thread cutter([&] {
    test::TEventWait wait;
    wait.WatchFolder(marks.Path());
    ASSERT_TRUE(wait.Until([&] { return Marks(marks.Path()) > 0; }, std::chrono::seconds(60)));
    ASSERT_EQ(::truncate((dir / "song.wav").c_str(), 44 + data.size() / 2), 0);
  });
  auto r = test::Run({kProbe, dir / "song.wav"}, options);
  cutter.join();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(dir / "song.wav" + ": " + "Erreur : le fichier se termine avant la fin annoncée"),
            std::string::npos)
      << r.err;
  ExpectCompletePrefix(dir / "song.PRB", data);
  EXPECT_EQ(test::ReadFile(dir / "song.PRB").size(), 44 + data.size() / 2);
}

// A path that names something other than a file is said for what it is;
// only a path that names nothing is "not found".
TEST(ConverterShell, APathThatIsNoFileIsSaidForWhatItIs) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.wav");
  const struct {
    std::string path;
    const char* said;
  } cases[] = {
      {dir.Path(), kInputIsFolder},
      {dir / "pipe.wav", kInputIsFifo},
      {dir / "zero.wav", kInputIsDevice},
      {dir / "none.wav", kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const test::RunResult r = test::Run({kProbe, c.path});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

// A WAV or AIFF that a copy cut short before the run, from a file or from
// standard input: what it holds is converted, and the run ends as a short
// FLAC does, with the line that says so and status 1. A size that a writer
// into a pipe left as its placeholder is no cut: status 0.
TEST(ConverterShell, AFileCutShortBeforeTheRunGivesStatus1AndWhatItHolds) {
  TempDir dir;
  const test::TAudioShape shape{2, 44100, 16};
  const Bytes data = test::SineS16(2, 44100, 44100);
  test::WriteAudioFile(dir / "full.aiff", test::TContainer::Aiff, shape, data);
  const Bytes wav = test::MakePcmWav(2, 44100, 16, data), aiff = test::ReadFile(dir / "full.aiff");
  auto cut = [&](const Bytes& file) { return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(data.size() / 2)); };
  Bytes piped = wav;
  for (int i = 0; i < 4; ++i) piped[40 + i] = static_cast<uint8_t>(0x7FFFF000u >> (8 * i));
  struct Case {
    const char* why;
    Bytes file;
    bool standardInput;
    int status;
  };
  const Case cases[] = {
      {"a WAV cut in its data", cut(wav), false, 1},
      {"an AIFF cut in its sound data", cut(aiff), false, 1},
      {"a WAV cut in its data, from a pipe", cut(wav), true, 1},
      {"a WAV written into a pipe and saved", piped, false, 0},
      {"the same through a pipe", piped, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    test::WriteFile(dir / "song.in", c.file);
    std::filesystem::remove(dir / "song.PRB");
    const test::RunResult r =
        c.standardInput ? test::Run({"/bin/sh", "-c", "exec \"$0\" -o \"$1\" - < \"$2\"", kProbe, dir / "song.PRB", dir / "song.in"})
                        : test::Run({kProbe, dir / "song.in", "-o", dir / "song.PRB"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("Erreur : le fichier se termine avant la fin annoncée") != std::string::npos, c.status == 1) << r.err;
    const size_t kept = c.status == 1 ? data.size() / 2 : data.size();
    EXPECT_EQ(test::ReadFile(dir / "song.PRB").size(), 44 + kept);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A run without a display loads no window library and no desktop library:
// the window and the shell verb are modules opened only when needed.
TEST(ConverterShell, WithoutADisplayNoWindowOrDesktopLibraryIsLoaded) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  for (const char* program : {"velmora", "tarnwell"}) {
    SCOPED_TRACE(program);
    test::RunOptions options;
    options.env["LD_DEBUG"] = "files";
    options.unsetEnv = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    auto r = test::Run({test::BuiltProgram(program), dir / "song.wav"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("file="), std::string::npos) << "the loader did not report its files";
    for (const char* library : {"libQt6", "libgio-2.0", "libglib-2.0", "libquillmoor-"})
      EXPECT_EQ(r.err.find(library), std::string::npos) << library;
  }
}

// The window module beside the program cut short (a full disk during an
// install, a partial copy): once the loader mapped it and the program died
// of SIGBUS; now it is refused on one line and the run goes on without a
// window.
TEST(ConverterShell, ATruncatedWindowModuleIsRefusedOnOneLine) {
  TempDir dir;
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, test::SineS16(2, 44100, 4410)));
  std::filesystem::copy_file(test::BuiltProgram("velmora"), dir / "velmora");
  const std::string module = dir / "libquillmoor-converter-window.so";
  std::filesystem::copy_file(test::BuiltProgram("libquillmoor-converter-window.so"), module);
  std::filesystem::resize_file(module, std::filesystem::file_size(module) / 2);
  test::RunOptions options;
  // A platform named by the user is tried, so the module is opened.
  options.env = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":55"}};
  auto r = test::Run({dir / "velmora", dir / "song.wav"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "velmora: " + Say(kWindowModuleMissing, (module + " " + kDamagedModule).c_str()) + "\n");
  EXPECT_GT(test::ReadFile(dir / "song.OGG").size(), 0u);
}

// Two inputs that would write one output: the later one is refused with a
// message naming both, the first converts, and the status says so.
TEST(ConverterShell, TwoInputsForOneOutputRefuseTheLaterOne) {
  TempDir dir;
  const Bytes first = test::SineS16(1, 8000, 4000), second = test::SineS16(1, 8000, 2000);
  test::WriteFile(dir / "x.wav", test::MakePcmWav(1, 8000, 16, first));
  test::WriteFile(dir / "x.WAV", test::MakePcmWav(1, 8000, 16, second));
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string refused, earlier;
  } cases[] = {
      {"the extensions differ", {"x.wav", "x.WAV"}, "x.WAV", "x.wav"},
      {"the same file twice", {"x.wav", "x.wav"}, "x.wav", "x.wav"},
      {"the same file spelt two ways", {"x.wav", "./x.wav"}, "./x.wav", "x.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(dir / "x.PRB");
    test::RunOptions options;
    options.cwd = dir.Path();
    std::vector<std::string> argv{kProbe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test::Run(argv, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "converter_probe: " + c.refused + ": Erreur : " + OutputName(c.refused, ".PRB") +
                         " est déjà le fichier de sortie de " + c.earlier + " !?\n");
    EXPECT_EQ(test::ReadFile(dir / "x.PRB").size(), 44 + first.size()) << "the first input's output stays";
  }
}

// Help and version that do not reach standard output are a failure.
TEST(ConverterShell, HelpAndVersionThatStandardOutputRefusesGiveStatus1) {
  struct Case {
    const char* option;
    const char* redirect;
  } cases[] = {{"--help", ">/dev/full"}, {"--version", ">/dev/full"}, {"--help", ">&-"}, {"--version", ">&-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.redirect);
    auto r = test::Run({"bash", "-c", std::string("\"$0\" ") + c.option + " " + c.redirect, kProbe});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("converter_probe: erreur d'écriture : ", 0), 0u) << r.err;
  }
  auto fine = test::Run({kProbe, "--version"});
  EXPECT_EQ(fine.status, 0);
}

// install and uninstall speak through the program's one message path.
TEST(ConverterShell, ShellVerbErrorsAreMessageLinesNamingTheProgram) {
  TempDir dir;
  test::WriteText(dir / "file", "a file where a folder is needed");
  for (const char* word : {"install", "uninstall"}) {
    SCOPED_TRACE(word);
    test::RunOptions options;
    options.env["HOME"] = dir / "file";
    options.env["XDG_DATA_HOME"] = dir / "file/data";
    options.env["XDG_CONFIG_HOME"] = dir / "file/config";
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    auto r = test::Run({test::BuiltProgram("velmora"), word}, options);
    if (r.status == 0) continue;  // nothing there to remove
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("velmora: ", 0), 0u) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A stop never costs the previous output: the shorter result is discarded
// and the message says the previous file was kept.
template <class Out>
constexpr bool kCanTellKept = requires(Out& out) { out.PreviousFileKept(); };

TEST(ConverterShell, AStopKeepsThePreviousOutputAndSaysSo) {
  if (!kCanTellKept<TAudioFileOut>)
    GTEST_SKIP() << "the file writer cannot tell yet whether it kept the previous file";
  TempDir dir;
  const Bytes data = test::SineS16(2, 44100, 44100 * 4);
  test::WriteFile(dir / "song.wav", test::MakePcmWav(2, 44100, 16, data));
  test::WriteText(dir / "song.PRB", "the previous output");
  TempDir marks;
  auto r = test::Run({kProbe, dir / "song.wav"}, SignalMidRun(marks.Path(), 1, SIGINT));
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(test::ReadText(dir / "song.PRB"), "the previous output");
  EXPECT_NE(r.err.find("le fichier précédent " + dir / "song.PRB" + " est conservé."), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm
