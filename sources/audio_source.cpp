#include "sources/audio_source.h"

#include <cstring>

#include "flac/flac_in.h"
#include "wav/audio_wave.h"
#include "wav/source_stream.h"

namespace qm {

TSourceKind SourceKindOf(const std::string& path) {
  uint8_t head[36] = {};
  uint8_t behindTag[4] = {};
  int64_t n = 0;
  try {
    auto stream = wav::OpenSourceStream(path);
    n = stream->Read(head, sizeof head);
    // An ID3v2 tag ahead of the stream marker, as some taggers leave it:
    // its size is four 7-bit bytes, after a 10-byte header.
    if (n >= 10 && std::memcmp(head, "ID3", 3) == 0) {
      const int64_t tag = 10 + (int64_t{head[6] & 0x7F} << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
      stream->SetPosition(tag);
      if (stream->Read(behindTag, 4) == 4 && std::memcmp(behindTag, "fLaC", 4) == 0) return TSourceKind::Flac;
    }
  } catch (const std::exception&) {
    return TSourceKind::Wave;
  }
  if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0) return TSourceKind::Flac;
  // Ogg FLAC: the first packet of the first page opens with 0x7F "FLAC".
  if (n >= 33 && std::memcmp(head, "OggS", 4) == 0 && std::memcmp(head + 28, "\x7F" "FLAC", 5) == 0)
    return TSourceKind::Flac;
  return TSourceKind::Wave;
}

TAudioFileIn* CreateSourceReader(TComponent& owner, const std::string& path) {
  return CreateSourceReader(path, &owner).release();
}

std::unique_ptr<TAudioFileIn> CreateSourceReader(const std::string& path, TComponent* owner) {
  std::unique_ptr<TAudioFileIn> in;
  if (SourceKindOf(path) == TSourceKind::Flac) in = std::make_unique<TFlacIn>(owner);
  else in = std::make_unique<TWaveIn>(owner);
  in->SetFileName(path);
  return in;
}

}  // namespace qm
