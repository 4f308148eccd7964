// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/test_support.h"

#include "tests/support/event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests scratch folders, whole-file I/O, little-endian byte building, sine fixtures and a
// way to run a child process and collect what it printed. PutId, Put16 and Put32 append to a
// growing buffer, and MakePcmWav and S16ToBytes are built on them. Run points the child's output
// at files in a TempDir of its own, sleeps in TEventWait until an exit, a folder change or a
// deadline, and reads the files back once the child has been reaped.
extern char** environ;

namespace qm::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qmtest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs this writable buffer; path_ is copied from it
  // only afterwards, when it holds the real name.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission first, so folders a test made read-only go too.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // The error_code overload keeps a file system failure from being thrown out of the destructor.
  fs::remove_all(path_, ec);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

std::string ReadText(const std::string& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory is listed in no specified order; sorting lets a test compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void Put16(Bytes& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
  // The low half goes first: 0x12345678 is appended as 78 56 34 12.
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// The array reference accepts exactly five chars, so a literal such as "INFO" fits with its
// terminator, which is not appended.
void PutId(Bytes& b, const char (&id)[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}
// at() makes a read past the end throw std::out_of_range instead of returning stray memory.
uint32_t Get16(const Bytes& b, size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

Bytes MakePcmWav(int channels, int sampleRate, int bits, const Bytes& data) {
  Bytes b;
  int align = bits / 8 * channels;
  PutId(b, "RIFF");
  // The RIFF size leaves out its own id and size field: 4 bytes of "WAVE", 24 of the fmt chunk and
  // 8 of the data header make 36. With 17640 bytes of audio it is 17676.
  Put32(b, static_cast<uint32_t>(36 + data.size()));
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, channels);
  Put32(b, sampleRate);
  Put32(b, sampleRate * align);
  Put16(b, align);
  Put16(b, bits);
  PutId(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes SineS16(int channels, int sampleRate, int frames, double amplitude) {
  std::vector<int16_t> s;
  s.reserve(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s.push_back(static_cast<int16_t>(std::lround(32767 * amplitude * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / sampleRate))));
  return S16ToBytes(s);
}

Bytes SinePcm(int bits, int channels, int sampleRate, int frames, double amplitude) {
  // The largest positive sample, 32767 for 16 bits. The shift is done in 64 bits so that 32-bit
  // samples do not overflow it.
  const double full = static_cast<double>((int64_t{1} << (bits - 1)) - 1);
  std::vector<int64_t> s;
  s.reserve(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const int64_t v = std::llround(full * amplitude * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / sampleRate));
      // 8-bit PCM is unsigned around 128: full is 127 there, so a full-scale sine spans 1 to 255
      // and silence is 128.
      s.push_back(bits == 8 ? v + 128 : v);
    }
  return PackSamples(bits, s);
}

Bytes S16ToBytes(const std::vector<int16_t>& samples) {
  Bytes b;
  b.reserve(samples.size() * 2);
  for (int16_t v : samples) Put16(b, static_cast<uint16_t>(v));
  return b;
}

Bytes PackSamples(int bits, const std::vector<int64_t>& samples) {
  Bytes b;
  b.reserve(samples.size() * static_cast<size_t>(bits / 8));
  for (int64_t s : samples)
    for (int i = 0; i < bits / 8; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * i)));
  return b;
}

std::vector<int16_t> BytesToS16(const Bytes& bytes) {
  // Integer division drops an odd last byte: 5 bytes give 2 samples.
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(Get16(bytes, 2 * i));
  return s;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  TempDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env.erase("DISPLAY");
  env.erase("WAYLAND_DISPLAY");
  for (const auto& name : options.unsetEnv) env.erase(name);
  // Applied last, so a variable the caller sets wins over both the inherited value and the
  // removals above, the display ones included.
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // Pointers are taken only once envStrings is complete; growing it later could move the strings
  // and leave these dangling.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so the capture files are opened before the folder changes
  // and a relative TMPDIR still resolves from the test's own folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // Watched before the start, so that no change is missed.
  TEventWait wait;
  for (const auto& folder : options.watchFolders) wait.WatchFolder(folder);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  // posix_spawnp returns its error code directly. 127 is the status a shell gives for a command it
  // cannot find.
  if (rc != 0) {
    result.status = 127;
    result.err = "cannot start " + argv[0];
    return result;
  }

  // The child's end, the watched folders and the clock wake this loop;
  // nothing here polls.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a descriptor the child's end could not wake the loop, so the child is killed and
  // reaped before throwing, leaving no process behind.
  if (pidfd < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("no process descriptor (pidfd_open) for " + argv[0]);
  }
  wait.WatchDescriptor(pidfd);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeoutSeconds));
  // Without a delay the moment is put out of reach, so only signalWhen can trigger the signal.
  const auto signalAt = options.signalAfterMs >= 0 ? start + std::chrono::milliseconds(options.signalAfterMs) : Clock::time_point::max();
  // No signal to send counts as already sent, so signalWhen is then never asked.
  bool signalled = options.signal == 0;
  int wstatus = 0;
  for (;;) {
    // Asked before the signal and the deadline, so a child that has already ended reports its own
    // status even when its time is up.
    if (waitpid(pid, &wstatus, WNOHANG) == pid) break;
    const auto now = Clock::now();
    if (!signalled && (now >= signalAt || (options.signalWhen && options.signalWhen()))) {
      kill(options.signalGroup ? -pid : pid, options.signal);
      signalled = true;
    }
    if (now >= end) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    // Once the signal is sent, signalAt may lie in the past; waiting for it again would return at
    // once and spin until the child ends.
    wait.Next(signalled ? end : std::min(end, signalAt));
  }
  ::close(pidfd);
  // A child ended by SIGKILL (9) gives 137, which is also what a timeout reports.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  std::string dir;
  // Empty PATH entries, which a shell takes as the current folder, are skipped.
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::string BuiltProgram(const std::string& name) { return std::string(QM_BIN_DIR) + "/" + name; }

std::string CaptureStandardError(const std::function<void()>& write) {
  TempDir dir;
  const std::string path = dir / "stderr";
  // Text already buffered must reach the real standard error before descriptor 2 is redirected;
  // the flush after write() likewise empties the buffer into the file before descriptor 2 is
  // restored.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  FILE* file = std::fopen(path.c_str(), "w");
  ::dup2(::fileno(file), STDERR_FILENO);
  write();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(file);
  return ReadText(path);
}

}  // namespace qm::test
