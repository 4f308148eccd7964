// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/source_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qm::sources {

namespace {

// Bytes of standard input kept for a second opening: enough for every
// header a reader or the factory looks at before the audio.
constexpr size_t kHeadBytes = size_t{1} << 20;
// Bytes kept behind the read position: a header walk steps back a few.
constexpr size_t kRecentBytes = 64 * 1024;
constexpr int64_t kUnknownSize = INT64_MAX / 4;

// What has been read from standard input, shared by every stream on it.
// Streams on it are used one at a time (one source per run).
struct TStdinState {
  std::vector<uint8_t> head;    // bytes [0, head.size())
  std::vector<uint8_t> recent;  // bytes [recentStart, recentStart + recent.size())
  int64_t recentStart = 0;
  int64_t fdPos = 0;            // bytes read from the descriptor so far
  bool ended = false;

  int64_t ReadFd(uint8_t* dst, int64_t count) {
    if (ended) return 0;
    ssize_t n;
    do n = ::read(STDIN_FILENO, dst, static_cast<size_t>(count));
    while (n < 0 && errno == EINTR);
    if (n < 0) throw EReadError(std::string("standard input: ") + std::strerror(errno));
    if (n == 0) {
      ended = true;
      return 0;
    }
    Keep(dst, n);
    return n;
  }
  void Keep(const uint8_t* p, int64_t n) {
    if (static_cast<int64_t>(head.size()) == fdPos && head.size() < kHeadBytes) {
      const size_t take = std::min(static_cast<size_t>(n), kHeadBytes - head.size());
      head.insert(head.end(), p, p + take);
    }
    recent.insert(recent.end(), p, p + n);
    if (recent.size() > 2 * kRecentBytes) {
      const size_t drop = recent.size() - kRecentBytes;
      recent.erase(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(drop));
      recentStart += static_cast<int64_t>(drop);
    }
    fdPos += n;
  }
};

TStdinState& Stdin() {
  static TStdinState state;
  return state;
}

class TPipeStream : public TStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    TStdinState& in = Stdin();
    auto* dst = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      const int64_t want = count - done;
      int64_t n = 0;
      const int64_t headSize = static_cast<int64_t>(in.head.size());
      const int64_t recentEnd = in.recentStart + static_cast<int64_t>(in.recent.size());
      if (pos_ < headSize && pos_ < in.fdPos) {
        n = std::min(want, headSize - pos_);
        std::memcpy(dst + done, in.head.data() + pos_, static_cast<size_t>(n));
      } else if (pos_ >= in.recentStart && pos_ < recentEnd) {
        n = std::min(want, recentEnd - pos_);
        std::memcpy(dst + done, in.recent.data() + (pos_ - in.recentStart), static_cast<size_t>(n));
      } else if (pos_ == in.fdPos) {
        n = in.ReadFd(dst + done, want);
      } else if (pos_ > in.fdPos) {
        // Ahead of what was read: read and drop up to the position.
        uint8_t scratch[16384];
        if (in.ReadFd(scratch, std::min<int64_t>(sizeof scratch, pos_ - in.fdPos)) == 0) break;
        continue;
      }
      if (n <= 0) break;  // the end, or behind what is kept
      done += n;
      pos_ += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { throw EWriteError("standard input is not written"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : kUnknownSize;
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
  }
  int64_t Size() override { return kUnknownSize; }
  void SetSize(int64_t) override { throw EWriteError("standard input is not written"); }

 private:
  int64_t pos_ = 0;
};

}  // namespace

std::unique_ptr<TStream> OpenSourceStream(const std::string& name) {
  if (!IsStandardInput(name)) return std::make_unique<TFileStream>(name, fmOpenRead);
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) && ::access("/proc/self/fd/0", R_OK) == 0)
    return std::make_unique<TFileStream>("/proc/self/fd/0", fmOpenRead);  // a file: it can seek
  return std::make_unique<TPipeStream>();
}

bool IsSizeKnown(TStream& stream) { return dynamic_cast<TPipeStream*>(&stream) == nullptr; }

}  // namespace qm::sources
