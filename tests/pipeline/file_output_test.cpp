// SPDX-License-Identifier: GPL-3.0-or-later
// The file writers' shared run: every writer (WAV, Ogg Vorbis, MP3) goes
// through the same refusal, failure, stop and kill, and the files left
// behind are checked with the real decoders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "tests/mp3/mp3_check.h"
#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"
#include "readers/wave_in.h"
#include "wav/wave_out.h"

namespace qm {
namespace {

using namespace test;

constexpr int kRate = 44100;
constexpr int kFrames = kRate * 2;
const std::string kPrevious = "the previous output";

struct TWriterKind {
  const char* name;
  std::function<TAudioFileOut*(TComponent&)> make;
  // Frames a real decoder finds in the file; -1 when it refuses the file.
  std::function<long(const std::string&)> decodedFrames;
  // Frames past the input a decoder finds in a stream written to a pipe,
  // where nothing written can be patched afterwards.
  long pipeSlackFrames = 0;
};

long WavFrames(const std::string& path) {
  RunResult r = test::Run({"sox", path, "-t", "raw", "-"});
  return r.status == 0 ? static_cast<long>(r.out.size() / 4) : -1;
}

long OggFrames(const std::string& path) {
  if (test::Run({"ogginfo", path}).status != 0) return -1;
  return static_cast<long>(DecodeOgg(path).Frames());
}

long Mp3Frames(const std::string& path) {
  TDecoded d = Decode(path);
  return d.status == 0 && d.messages.empty() ? static_cast<long>(d.Frames()) : -1;
}

// Passes its input through and tells `tap` the position after each read
// (on the worker thread).
class TTap : public TPassThrough {
 public:
  using TPassThrough::TPassThrough;
  int32_t ReadData(uint8_t* Buffer, int32_t BufferSize) override {
    const int32_t n = TPassThrough::ReadData(Buffer, BufferSize);
    if (tap) tap(Position);
    return n;
  }
  std::function<void(int64_t)> tap;
};

// Announces twice the data it holds, as a file that shrinks while read does.
class TShrunkInput : public TMemoryInput {
 public:
  using TMemoryInput::TMemoryInput;
  void StartReading() override {
    TMemoryInput::StartReading();
    Size = Size * 2;
  }
};

// Points standard output at `fd` for its life; the test's own output waits.
class TStdoutTo {
 public:
  explicit TStdoutTo(int fd) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~TStdoutTo() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  TStdoutTo(const TStdoutTo&) = delete;
  TStdoutTo& operator=(const TStdoutTo&) = delete;

 private:
  int saved_ = -1;
};

// Runs `out` with standard output on a pipe that a thread drains; returns
// the run's message and leaves what came through the pipe in `piped`.
std::string RunIntoPipe(TAudioOutput& out, Bytes& piped) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
  std::thread reader([&piped, fd = ends[0]] {
    uint8_t buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) piped.insert(piped.end(), buf, buf + n);
  });
  std::string message;
  {
    TStdoutTo redirect(ends[1]);
    close(ends[1]);  // standard output holds the only write end: its restore ends the pipe
    message = RunToEnd(out);
  }
  reader.join();
  close(ends[0]);
  return message;
}

// Runs with the current folder at `folder`, where a file named "-" would land.
class TInFolder {
 public:
  explicit TInFolder(const std::string& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TInFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

void PrintTo(const TWriterKind& kind, std::ostream* os) { *os << kind.name; }

const TWriterKind kWriters[] = {
    {"WAV", [](TComponent& owner) -> TAudioFileOut* { return new TWaveOut(&owner); }, WavFrames},
    {"Ogg Vorbis", [](TComponent& owner) -> TAudioFileOut* { return new TVorbisOut(&owner); }, OggFrames},
    // The encoder's blank first frame, its delay and its padding.
    {"MP3", [](TComponent& owner) -> TAudioFileOut* { return new TMP3Out(&owner); }, Mp3Frames, 3 * 1152},
};

// One writer over a stereo noise input, with the previous output in place.
struct TRig {
  TempDir dir;
  TComponent owner;
  TMemoryInput* input;
  TAudioFileOut* out;
  std::string file;

  TRig(const TWriterKind& kind, const std::string& folder = "") {
    const std::string where = folder.empty() ? dir.Path() : folder;
    file = where + "/song.out";
    WriteText(file, kPrevious);
    input = new TMemoryInput(&owner, NoiseS16(2, kFrames, 7), 4096, 16, 2, kRate);
    out = kind.make(owner);
    out->SetInput(input);
    out->SetFileName(file);
  }
};

class FileOutput : public ::testing::TestWithParam<TWriterKind> {
 protected:
  void SetUp() override {
    if (!HaveTool("sox") || !HaveTool("ogginfo") || !HaveMp3Tools()) GTEST_SKIP() << "sox, ogginfo, mpg123 needed";
  }
};

TEST_P(FileOutput, RefusedInputTouchesNothing) {
  TRig rig(GetParam());
  // 12-bit samples: none of the writers encodes them (the WAV writer as IMA).
  auto* twelveBit = new TMemoryInput(&rig.owner, Bytes(8000, 0), 4096, 12, 1, kRate);
  rig.out->SetInput(twelveBit);
  if (auto* wav = dynamic_cast<TWaveOut*>(rig.out)) wav->SetWavType(wtDVIADPCM);
  EXPECT_NE(RunToEnd(*rig.out), "");
  EXPECT_EQ(ReadText(rig.file), kPrevious);
  EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
  EXPECT_EQ(twelveBit->starts, 0) << "refused before the input was started";
}

TEST_P(FileOutput, FailedRunKeepsThePreviousOutputAndLeavesNothingElse) {
  TRig rig(GetParam());
  rig.input->failAt = kFrames * 4 / 2;
  EXPECT_EQ(RunToEnd(*rig.out), "read failed");
  EXPECT_EQ(ReadText(rig.file), kPrevious);
  EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
  EXPECT_EQ(rig.input->starts, rig.input->finishes);
}

// A run that ends short (stopped, or a WAV file that shrinks while it is
// read, behind a converter as in the programs) never replaces the previous
// output; with none, the shorter file is complete.
TEST_P(FileOutput, ShortRunKeepsThePreviousOutputOrLeavesACompleteShorterFile) {
  struct Case {
    const char* why;
    bool stop;  // else the input file shrinks to a third
    bool previous;
  };
  const Case cases[] = {
      {"stopped over a previous output", true, true},
      {"stopped, no previous output", true, false},
      {"input shrank, previous output", false, true},
      {"input shrank, no previous output", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string wav = dir / "in.wav", file = dir / "song.out";
    const Bytes pcm = NoiseS16(2, kFrames, 7);
    WriteFile(wav, MakePcmWav(2, kRate, 16, pcm));
    if (c.previous) WriteText(file, kPrevious);
    TComponent owner;
    auto* source = new TWaveIn(&owner);
    source->SetFileName(wav);
    auto* tap = new TTap(&owner);
    tap->SetInput(source);
    TAudioFileOut* out = GetParam().make(owner);
    out->SetInput(tap);
    out->SetFileName(file);
    const int64_t third = static_cast<int64_t>(pcm.size()) / 3;
    bool shrunk = false;
    tap->tap = [&](int64_t position) {
      if (c.stop && position >= third) out->Stop();
      if (!c.stop && !shrunk) shrunk = ::truncate(wav.c_str(), 44 + third) == 0;
    };
    ASSERT_EQ(RunToEnd(*out), "");
    EXPECT_EQ(source->ReadReport().EndedEarly, !c.stop);
    EXPECT_EQ(test::FolderNames(dir.Path()), (std::vector<std::string>{"in.wav", "song.out"}));
    EXPECT_EQ(out->PreviousFileKept(), c.previous);
    if (c.previous) {
      EXPECT_EQ(ReadText(file), kPrevious);
    } else {
      const long frames = GetParam().decodedFrames(file);
      EXPECT_GT(frames, kFrames / 4);
      EXPECT_LT(frames, kFrames / 2);
    }
  }
}

// "-" writes to standard output: nothing is made or replaced in the folder,
// the stream decodes whole, and a stopped run still ends the stream properly.
TEST_P(FileOutput, StandardOutputCarriesAStreamThatDecodes) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "whole");
    TRig rig(GetParam());
    rig.out->SetFileName("-");
    if (stop) {
      rig.input->afterRead = [&](int32_t position) {
        if (position >= kFrames * 4 / 3) rig.out->Stop();
      };
    }
    Bytes piped;
    std::string message;
    {
      TInFolder here(rig.dir.Path());
      message = RunIntoPipe(*rig.out, piped);
    }
    ASSERT_EQ(message, "");
    EXPECT_FALSE(rig.out->PreviousFileKept());
    EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
    EXPECT_EQ(ReadText(rig.file), kPrevious);
    WriteFile(rig.dir / "piped", piped);
    const long frames = GetParam().decodedFrames(rig.dir / "piped");
    if (stop) {
      EXPECT_GT(frames, kFrames / 4);
      EXPECT_LT(frames, kFrames / 2);
    } else {
      EXPECT_GE(frames, kFrames);
      EXPECT_LE(frames, kFrames + GetParam().pipeSlackFrames);
    }
  }
}

// A standard output that takes nothing more (its reader gone, a full disk)
// fails the run with the system's reason; the process is not ended by it.
TEST_P(FileOutput, StandardOutputThatRefusesTheStreamFailsTheRun) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  struct Case {
    int fd;
    const char* reason;
  };
  for (const Case& c : {Case{ends[1], "le lecteur du tube est parti"}, Case{full, "plus de place sur le disque"}}) {
    SCOPED_TRACE(c.reason);
    TRig rig(GetParam());
    rig.out->SetFileName("-");
    std::string message;
    {
      TStdoutTo redirect(c.fd);
      message = RunToEnd(*rig.out);
    }
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(rig.input->starts, rig.input->finishes);
    EXPECT_EQ(ReadText(rig.file), kPrevious);
  }
  close(ends[1]);
  close(full);
}

// A file of headers only would pass for a conversion: an input that gives
// no audio leaves no new file, and a previous one stays.
TEST_P(FileOutput, AnInputWithNoAudioNeverTakesTheName) {
  for (const bool previous : {true, false}) {
    SCOPED_TRACE(previous ? "over a previous output" : "with nothing at the name");
    TRig rig(GetParam());
    if (!previous) std::filesystem::remove(rig.file);
    rig.out->SetInput(new TMemoryInput(&rig.owner, Bytes{}, 4096, 16, 2, kRate));
    EXPECT_EQ(RunToEnd(*rig.out), "");
    EXPECT_TRUE(rig.out->NoAudioWritten());
    EXPECT_EQ(test::FolderNames(rig.dir.Path()),
              previous ? std::vector<std::string>{"song.out"} : std::vector<std::string>{});
    if (previous) {
      EXPECT_EQ(ReadText(rig.file), kPrevious);
    }
  }
}

TEST_P(FileOutput, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  TRig rig(GetParam());
  const std::string victim = rig.dir / "victim";
  WriteText(victim, "not to be touched");
  std::filesystem::remove(rig.file);
  std::filesystem::create_symlink(victim, rig.file);
  ASSERT_EQ(RunToEnd(*rig.out), "");
  EXPECT_EQ(ReadText(victim), "not to be touched");
  EXPECT_FALSE(std::filesystem::is_symlink(rig.file));
  EXPECT_EQ(GetParam().decodedFrames(rig.file), kFrames);
}

// A write the system refuses (a size limit, a full file system) fails the
// run with the system's reason; the previous output stays.
TEST_P(FileOutput, WriteErrorsKeepThePreviousOutput) {
  {
    SCOPED_TRACE("file size limit");
    TRig rig(GetParam());
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto savedSignal = signal(SIGXFSZ, SIG_IGN);  // as the programs do: a write error, not a kill
    struct rlimit limited = saved;
    limited.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string message = RunToEnd(*rig.out);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedSignal);
    EXPECT_NE(message.find("fichier trop grand"), std::string::npos) << message;
    EXPECT_EQ(ReadText(rig.file), kPrevious);
    EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
  }
  {
    SCOPED_TRACE("full file system");
    TempDir mountPoint;
    if (mount("tmpfs", mountPoint.Path().c_str(), "tmpfs", 0, "size=16k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount {
      std::string path;
      ~Unmount() { umount(path.c_str()); }
    } unmount{mountPoint.Path()};
    TRig rig(GetParam(), mountPoint.Path());
    const std::string message = RunToEnd(*rig.out);
    EXPECT_NE(message.find("plus de place sur le disque"), std::string::npos) << message;
    EXPECT_EQ(ReadText(rig.file), kPrevious);
    EXPECT_EQ(test::FolderNames(mountPoint.Path()), std::vector<std::string>{"song.out"});
  }
}

TEST_P(FileOutput, KilledRunKeepsThePreviousOutputAndLeavesNothingElse) {
  TRig rig(GetParam());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Slowed down once a third is written, and tells the parent so.
    bool told = false;
    rig.input->afterRead = [&](int32_t position) {
      if (position < kFrames * 4 / 3) return;
      if (!told && write(ready[1], "x", 1) == 1) told = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    rig.out->Run();
    for (;;) pause();
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadText(rig.file), kPrevious);
  EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
}

INSTANTIATE_TEST_SUITE_P(Writers, FileOutput, ::testing::ValuesIn(kWriters), [](const auto& info) {
  std::string name = info.param.name;
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return name;
});

// Appending writes in place; a failed or short append (stopped, or an
// input that ended early) gives the file back as it was.
TEST(FileOutputAppend, FailedOrShortAppendRestoresTheFile) {
  enum class How { Fail, Stop, EndEarly };
  struct Writer {
    const char* why;
    std::function<TAudioFileOut*(TComponent&)> make;
  };
  const Writer writers[] = {
      {"WAV", [](TComponent& owner) -> TAudioFileOut* { return new TWaveOut(&owner); }},
      {"Ogg Vorbis", [](TComponent& owner) -> TAudioFileOut* { return new TVorbisOut(&owner); }},
  };
  for (const Writer& w : writers) {
    for (const How how : {How::Fail, How::Stop, How::EndEarly}) {
      const char* ended = how == How::Fail ? " failed" : how == How::Stop ? " stopped" : " ended early";
      SCOPED_TRACE(std::string(w.why) + ended);
      TempDir dir;
      const Bytes existing = MakePcmWav(2, kRate, 16, SineS16(2, kRate, 1000));
      WriteFile(dir / "old", existing);
      TComponent owner;
      auto* input = how == How::EndEarly
                        ? new TShrunkInput(&owner, NoiseS16(2, kFrames / 2, 3), 4096, 16, 2, kRate)
                        : new TMemoryInput(&owner, NoiseS16(2, kFrames, 3), 4096, 16, 2, kRate);
      TAudioFileOut* out = w.make(owner);
      if (how == How::Fail) input->failAt = kFrames * 2;
      if (how == How::Stop)
        input->afterRead = [&](int32_t position) {
          if (position >= kFrames * 2) out->Stop();
        };
      out->SetInput(input);
      out->SetFileName(dir / "old");
      out->SetFileMode(foAppend);
      EXPECT_EQ(RunToEnd(*out), how == How::Fail ? "read failed" : "");
      EXPECT_EQ(out->PreviousFileKept(), how != How::Fail);
      EXPECT_EQ(ReadFile(dir / "old"), existing);
      EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"old"});
    }
  }
}

// A WAV file that would outgrow its header's 32-bit sizes is refused before
// they wrap: here an append to a (sparse) file just under 4 GiB.
TEST(FileOutputAppend, WavThatWouldPassFourGibIsRefused) {
  TempDir dir;
  const int64_t dataSize = TWaveOut::kMaxFileSize - 44 - 1000;
  Bytes header = MakePcmWav(2, kRate, 16, {});
  header[40] = dataSize & 0xFF;
  header[41] = (dataSize >> 8) & 0xFF;
  header[42] = (dataSize >> 16) & 0xFF;
  header[43] = (dataSize >> 24) & 0xFF;
  WriteFile(dir / "big.wav", header);
  std::filesystem::resize_file(dir / "big.wav", 44 + dataSize);
  TComponent owner;
  auto* input = new TMemoryInput(&owner, SineS16(2, kRate, 4000), 4096, 16, 2, kRate);
  auto* out = new TWaveOut(&owner);
  out->SetInput(input);
  out->SetFileName(dir / "big.wav");
  out->SetFileMode(foAppend);
  EXPECT_EQ(RunToEnd(*out), wave_messages::kFileTooLarge);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(dir / "big.wav")), 44 + dataSize);
  Bytes start(44);
  {
    TFileStream f(dir / "big.wav", fmOpenRead);
    f.ReadBuffer(start.data(), 44);
  }
  EXPECT_EQ(start, header) << "the header still tells the old sizes";
}

}  // namespace
}  // namespace qm
