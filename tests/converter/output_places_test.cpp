// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs whose name is a device, a pipe or a descriptor, as users give
// them (`-o /dev/null`, `tarnwell x.wav /dev/null`, a FIFO read by a
// player): the stream goes through them and the node stays what it was.
// Root may rename over a device node, so a run that replaced one would
// break every other program that uses it. The devices here are made in the
// test's own folder; the machine's /dev is never an output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace qm {
namespace {

using test::TempDir;

constexpr int kRate = 44100;

// What a node is: its kind, its inode and, for a device, its numbers.
struct TNode {
  mode_t mode = 0;
  ino_t inode = 0;
  dev_t device = 0;
  bool operator==(const TNode&) const = default;
};
TNode NodeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_mode, st.st_ino, st.st_rdev};
}

// Everything that comes out of a FIFO, read on a thread of its own while
// the program writes (the program's open waits for this reader).
std::future<test::Bytes> Drain(const std::string& fifo) {
  return std::async(std::launch::async, [fifo] {
    test::Bytes bytes;
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    if (fd >= 0) close(fd);
    return bytes;
  });
}

// The seconds of audio a real decoder gets out of `bytes` (an Ogg Vorbis or
// MP3 stream), decoded whole by ffmpeg to 8 kHz mono.
double DecodedSeconds(const TempDir& dir, const test::Bytes& bytes, const std::string& extension) {
  const std::string file = dir / ("got" + extension);
  test::WriteFile(file, bytes);
  test::RunResult r =
      test::Run({"ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-ac", "1", "-ar", "8000", "-"});
  std::filesystem::remove(file);
  return r.status == 0 && r.err.empty() ? static_cast<double>(r.out.size()) / (2 * 8000) : 0;
}

// How near the decoded length must be: an MP3 written through a pipe cannot
// go back to fill in its information frame, so its decoder plays the
// encoder's delay and padding too (a few hundredths of a second at 44.1 kHz,
// up to 0.2 s at Tarnwell's 11025 Hz).
double Margin(const std::string& extension) { return extension == ".MP3" ? 0.25 : 0.01; }

bool MakeDevice(const std::string& path) { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

struct TProgram {
  const char* name;
  const char* extension;
};
constexpr TProgram kPrograms[] = {{"velmora", ".OGG"}, {"tarnwell", ".MP3"}};

// A single file, a batch through --output-dir, and a sheet's tracks: each
// output name that is a FIFO gives its reader a stream that decodes whole,
// each that is a device swallows it, and both stay what they were.
TEST(OutputPlaces, DevicesAndPipesAreWrittenThroughForEveryKindOfOutput) {
  if (!test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg decodes what came out of the FIFO";
  const bool root = geteuid() == 0;
  if (!root) std::printf("the device cases are skipped: mknod needs root\n");
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(program.name);
    TempDir dir;
    test::WriteFile(dir / "a.wav", test::MakePcmWav(2, kRate, 16, test::SineS16(2, kRate, 2 * kRate)));
    test::WriteFile(dir / "b.wav", test::MakePcmWav(2, kRate, 16, test::SineS16(2, kRate, kRate)));
    test::WriteText(dir / "s.cue", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 01 00:00:00\n"
                                   "  TRACK 02 AUDIO\n    TITLE \"B\"\n    INDEX 01 00:01:00\n");
    std::filesystem::create_directory(dir / "out");
    const std::string ext = program.extension;

    struct Case {
      std::vector<std::string> args;     // after the program's name
      std::string fifo;                  // read while the program runs; its stream must decode
      double seconds;                    // how much audio the FIFO carries
      std::vector<std::string> devices;  // character devices that must stay
      const char* why;
    } cases[] = {
        {{"-o", dir / "fifo", dir / "a.wav"}, dir / "fifo", 2, {}, "-o names a FIFO"},
        {{"-o", dir / "null", dir / "a.wav"}, "", 0, {dir / "null"}, "-o names a device"},
        {{"--output-dir", dir / "out", dir / "a.wav", dir / "b.wav"}, dir / ("out/a" + ext), 2, {dir / ("out/b" + ext)},
         "a batch whose outputs are a FIFO and a device"},
        {{dir / "s.cue"}, dir / ("01 - A" + ext), 1, {dir / ("02 - B" + ext)}, "a sheet's tracks"},
        {{"-n", "%n", dir / "s.cue"}, dir / ("01" + ext), 1, {dir / ("02" + ext)}, "a sheet's tracks named by a pattern"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      if (!c.devices.empty() && !root) continue;
      if (!c.fifo.empty()) {
        std::filesystem::remove(c.fifo);
        ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
      }
      for (const std::string& d : c.devices)
        if (!std::filesystem::exists(std::filesystem::symlink_status(d))) {
          ASSERT_TRUE(MakeDevice(d));
        }
      std::vector<std::pair<std::string, TNode>> before;
      for (const std::string& d : c.devices) before.emplace_back(d, NodeOf(d));
      if (!c.fifo.empty()) before.emplace_back(c.fifo, NodeOf(c.fifo));

      std::future<test::Bytes> got;
      if (!c.fifo.empty()) got = Drain(c.fifo);
      std::vector<std::string> argv{test::BuiltProgram(program.name)};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      test::RunOptions options;
      options.timeoutSeconds = 60;
      test::RunResult r = test::Run(argv, options);
      EXPECT_EQ(r.status, 0) << r.err;
      if (!c.fifo.empty()) {
        EXPECT_NEAR(DecodedSeconds(dir, got.get(), ext), c.seconds, Margin(ext));
      }
      for (const auto& [path, node] : before) EXPECT_EQ(NodeOf(path), node) << path << " is still what it was";
      for (const std::string& folder : {dir.Path(), dir / "out"})
        for (const std::string& name : test::FolderNames(folder))
          EXPECT_EQ(name.rfind(".qm-tmp", 0), std::string::npos) << "no temporary is left: " << name;
    }
  }
}

// lame's own form names the output second: a device there is an output
// too, and a descriptor's name writes to that descriptor.
TEST(OutputPlaces, LamesPositionalOutputAndDescriptorNamesWriteThrough) {
  TempDir dir;
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, kRate, 16, test::SineS16(2, kRate, kRate)));
  if (geteuid() == 0) {
    ASSERT_TRUE(MakeDevice(dir / "null"));
    const TNode node = NodeOf(dir / "null");
    test::RunResult r = test::Run({test::BuiltProgram("tarnwell"), dir / "a.wav", dir / "null"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(NodeOf(dir / "null"), node);
    EXPECT_FALSE(test::Exists(dir / "a.MP3")) << "the device was the output, not a second input";
  }
  // Standard output by its descriptor's name: a pipe to the test here.
  for (const TProgram& program : kPrograms) {
    SCOPED_TRACE(program.name);
    test::RunResult r = test::Run({test::BuiltProgram(program.name), "-o", "/dev/fd/1", dir / "a.wav"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (test::HaveTool("ffmpeg")) {
      EXPECT_NEAR(DecodedSeconds(dir, test::Bytes(r.out.begin(), r.out.end()), program.extension), 1, Margin(program.extension));
    }
  }
}

// A disk is never an output: one line says so and nothing is touched.
TEST(OutputPlaces, ABlockDeviceIsRefusedOnOneLine) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  TempDir dir;
  test::WriteFile(dir / "a.wav", test::MakePcmWav(2, kRate, 16, test::SineS16(2, kRate, kRate / 10)));
  ASSERT_EQ(mknod((dir / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
  const TNode node = NodeOf(dir / "disk");
  for (const TProgram& program : kPrograms) {
    test::RunResult r = test::Run({test::BuiltProgram(program.name), "-o", dir / "disk", dir / "a.wav"});
    EXPECT_EQ(r.status, 1) << program.name;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("disque"), std::string::npos) << r.err;
    EXPECT_EQ(NodeOf(dir / "disk"), node);
  }
}

}  // namespace
}  // namespace qm
