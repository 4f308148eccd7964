// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the test suites: temporary folders, whole-file I/O,
// WAV fixtures built in memory, and running programs (ours or real tools)
// as a user would, without a shell.

#include <cstdint>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder, hidden ones included, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// Little-endian appenders for building file images.
void Put16(Bytes& b, uint32_t v);
void Put32(Bytes& b, uint32_t v);
void PutId(Bytes& b, const char (&id)[5]);
uint32_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);

// A canonical 44-byte-header PCM WAV file around `data`.
Bytes MakePcmWav(int channels, int sampleRate, int bits, const Bytes& data);
// `frames` frames of a sine (per channel a different frequency) as 16-bit PCM.
Bytes SineS16(int channels, int sampleRate, int frames, double amplitude = 0.5);
// The same sines in samples of `bits` bits (8, 16, 24 or 32).
Bytes SinePcm(int bits, int channels, int sampleRate, int frames, double amplitude = 0.5);
// Interleaved 16-bit samples <-> bytes.
Bytes S16ToBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> BytesToS16(const Bytes& bytes);
// Interleaved samples of `bits` bits (8, 16, 24 or 32) as little-endian
// bytes; 8-bit samples are given as their unsigned byte.
Bytes PackSamples(int bits, const std::vector<int64_t>& samples);

struct RunResult {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

struct RunOptions {
  std::map<std::string, std::string> env;  // added to (or overriding) the environment
  std::vector<std::string> unsetEnv;       // removed from the environment
  std::string cwd;                         // empty: the test's own
  double timeoutSeconds = 120;             // killed (SIGKILL) after this
  // `signal` is sent once, `signalAfterMs` after the start (to pace an
  // action such as "interrupt the program while it runs"), or as soon as
  // `signalWhen` turns true. That is asked at the start and after each
  // change inside `watchFolders`, never on a timer: it must depend on what
  // those folders hold.
  int signalAfterMs = -1;
  std::function<bool()> signalWhen;
  std::vector<std::string> watchFolders;
  int signal = 0;
  bool signalGroup = false;  // to the child's process group (a child that made itself its leader: setsid)
};

// Runs argv[0] (a path, or a name looked up in PATH) directly, no shell,
// and waits for its end. Without a display unless the caller sets one.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options = {});

// True when `name` is found in PATH.
bool HaveTool(const std::string& name);

// Path of a program built by this project (build/bin/NAME).
std::string BuiltProgram(const std::string& name);

// What `write` puts on standard error (this process's, for its length).
std::string CaptureStandardError(const std::function<void()>& write);

// Runs `body` on a thread of its own and says whether it returned within
// `limit`; a body that hangs is left behind, so that a test fails with a
// reason instead of waiting for the suite's timeout.
template <class Fn>
bool EndsWithin(std::chrono::seconds limit, Fn body) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> done = ended->get_future();
  std::thread([ended, body = std::move(body)]() mutable {
    body();
    ended->set_value();
  }).detach();
  return done.wait_for(limit) == std::future_status::ready;
}

}  // namespace qm::test
