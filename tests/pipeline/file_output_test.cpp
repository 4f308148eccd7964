// The file writers' shared run: every writer (WAV, Ogg Vorbis, MP3) goes
// through the same refusal, failure, stop and kill, and the files left
// behind are checked with the real decoders.
#include <gtest/gtest.h>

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

#include "encoders/audio_lame.h"
#include "encoders/audio_vorbis.h"
#include "tests/mp3/mp3_check.h"
#include "tests/support/fake_components.h"
#include "tests/support/test_support.h"
#include "tests/vorbis/vorbis_check.h"
#include "wav/audio_wave.h"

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

void PrintTo(const TWriterKind& kind, std::ostream* os) { *os << kind.name; }

const TWriterKind kWriters[] = {
    {"WAV", [](TComponent& owner) -> TAudioFileOut* { return new TWaveOut(&owner); }, WavFrames},
    {"Ogg Vorbis", [](TComponent& owner) -> TAudioFileOut* { return new TVorbisOut(&owner); }, OggFrames},
    {"MP3", [](TComponent& owner) -> TAudioFileOut* { return new TMP3Out(&owner); }, Mp3Frames},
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

TEST_P(FileOutput, StopLeavesACompleteShorterFileUnderTheName) {
  TRig rig(GetParam());
  rig.input->afterRead = [&](int32_t position) {
    if (position >= kFrames * 4 / 3) rig.out->Stop();
  };
  ASSERT_EQ(RunToEnd(*rig.out), "");
  EXPECT_EQ(test::FolderNames(rig.dir.Path()), std::vector<std::string>{"song.out"});
  const long frames = GetParam().decodedFrames(rig.file);
  EXPECT_GT(frames, kFrames / 4);
  EXPECT_LT(frames, kFrames / 2);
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
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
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
    EXPECT_NE(message.find("No space left"), std::string::npos) << message;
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

// Appending writes in place; a failed append gives the file back as it was.
TEST(FileOutputAppend, FailedAppendRestoresTheFile) {
  struct Case {
    const char* why;
    std::function<TAudioFileOut*(TComponent&)> make;
  };
  const Case cases[] = {
      {"WAV", [](TComponent& owner) -> TAudioFileOut* { return new TWaveOut(&owner); }},
      {"Ogg Vorbis", [](TComponent& owner) -> TAudioFileOut* { return new TVorbisOut(&owner); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const Bytes existing = MakePcmWav(2, kRate, 16, SineS16(2, kRate, 1000));
    WriteFile(dir / "old", existing);
    TComponent owner;
    auto* input = new TMemoryInput(&owner, NoiseS16(2, kFrames, 3), 4096, 16, 2, kRate);
    input->failAt = kFrames * 2;
    TAudioFileOut* out = c.make(owner);
    out->SetInput(input);
    out->SetFileName(dir / "old");
    out->SetFileMode(foAppend);
    EXPECT_EQ(RunToEnd(*out), "read failed");
    EXPECT_EQ(ReadFile(dir / "old"), existing);
    EXPECT_EQ(test::FolderNames(dir.Path()), std::vector<std::string>{"old"});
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
