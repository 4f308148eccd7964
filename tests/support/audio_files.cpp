// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/audio_files.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qm::test {

namespace {

// Only the low 16 bits of v are written, high byte first, so a wider value is cut silently;
// PutBE32 builds on this by passing each half in turn.
void PutBE16(Bytes& b, uint32_t v) {
  b.push_back((v >> 8) & 0xFF);
  b.push_back(v & 0xFF);
}
void PutBE32(Bytes& b, uint32_t v) {
  PutBE16(b, v >> 16);
  PutBE16(b, v & 0xFFFF);
}
// The low half goes first, as the little-endian 64-bit sizes of RF64 and Wave64 need; the AIFF
// fields go through PutBE16 and PutBE32 instead.
void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Append(Bytes& b, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(text[i]));
}

// The tag serves twice: as the format field of a plain fmt chunk and, when MakeWav has a channel
// mask, as the first two bytes of the coding's GUID.
uint16_t WavTag(TCoding coding) {
  switch (coding) {
    case TCoding::Pcm: return 1;
    case TCoding::Float: return 3;
    case TCoding::ALaw: return 6;
    case TCoding::MuLaw: return 7;
  }
  return 1;
}

// The 16 bytes of fmt that every coding shares.
Bytes FmtBody(const TAudioShape& shape, uint16_t tag) {
  Bytes b;
  Put16(b, tag);
  Put16(b, static_cast<uint32_t>(shape.channels));
  Put32(b, static_cast<uint32_t>(shape.rate));
  // Bytes per second, then bytes per frame: at 44100 Hz with frames of 4 bytes, 176400 and 4.
  Put32(b, static_cast<uint32_t>(shape.rate * shape.FrameBytes()));
  Put16(b, static_cast<uint32_t>(shape.FrameBytes()));
  Put16(b, static_cast<uint32_t>(shape.bits));
  return b;
}

// A whole positive rate as the 80-bit extended float of AIFF's COMM: a
// biased exponent, then a 64-bit mantissa whose top bit is the integer one.
void PutExtended(Bytes& b, uint32_t rate) {
  // Finds the highest set bit, so the rate must not be zero: the loop ends only on a set bit. For
  // 44100 it stops at 15, as 32768 is the largest power of two within it.
  int exponent = 31;
  while (!(rate & (1u << exponent))) --exponent;
  // Shifts that highest bit up to bit 63, since this format stores the integer bit. 44100 gives
  // the mantissa AC44 followed by zeros and the exponent 16383 + 15 = 16398, so the field starts
  // with the bytes 40 0E AC 44.
  const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - exponent);
  PutBE16(b, static_cast<uint32_t>(16383 + exponent));
  PutBE32(b, static_cast<uint32_t>(mantissa >> 32));
  PutBE32(b, static_cast<uint32_t>(mantissa));
}

// Wave64's chunk names: the four letters, then a fixed tail (one for the
// outer "riff" and "list", another for the rest).
constexpr uint8_t kW64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint8_t kW64RiffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64ListTail[12] = {0x2F, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// A Wave64 size counts its own header of 24 bytes (16 of name, 8 of size) but not the padding: a
// body of 10 bytes is announced as 34 and followed by 6 zeros. The padding goes by the length of b
// as a whole, so b must start on a multiple of 8 in the finished file.
void PutW64Chunk(Bytes& b, const char* name, const uint8_t* tail, const Bytes& body) {
  Append(b, name, 4);
  b.insert(b.end(), tail, tail + 12);
  Put64(b, body.size() + 24);
  Append(b, body);
  while (b.size() % 8) b.push_back(0);
}

// One sample of WAV-layout bytes as a signed integer of `bits` bits.
int32_t SampleAt(const uint8_t* p, int bits) {
  switch (bits) {
    // WAV keeps 8-bit samples unsigned around 128, while the wider ones are signed.
    case 8: return static_cast<int32_t>(p[0]) - 128;
    case 16: return static_cast<int16_t>(p[0] | p[1] << 8);
    // The three bytes go to the top of a 32-bit word so that the shift back by 8 carries the sign
    // down: 00 00 80 becomes 0x80000000 and then -8388608. WriteFlac admits only 8, 16 and 24
    // bits, so this case means 24.
    default: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                         static_cast<uint32_t>(p[2]) << 24) >> 8;
  }
}

// Held in a unique_ptr, the encoder is released on every way out of WriteFlac, the throws
// included.
struct TEncoderDelete {
  void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
struct TMetadataDelete {
  void operator()(FLAC__StreamMetadata* m) const { FLAC__metadata_object_delete(m); }
};
using TMetadata = std::unique_ptr<FLAC__StreamMetadata, TMetadataDelete>;

}  // namespace

// Returns interleaved samples in WAV's layout, which the Make functions and WriteFlac take as
// their data. Each channel has its own pitch, 300 Hz, 470 Hz and so on, at half of full scale, so
// swapped channels can be told apart.
Bytes ToneBytes(const TAudioShape& shape, int frames) {
  Bytes b;
  b.reserve(static_cast<size_t>(frames) * static_cast<size_t>(shape.FrameBytes()));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < shape.channels; ++c) {
      const double v = 0.5 * std::sin(2 * M_PI * (300.0 + 170.0 * c) * i / shape.rate);
      if (shape.coding == TCoding::MuLaw || shape.coding == TCoding::ALaw) {
        // For G.711 the bytes are no tone but a count through all 256 codes, so that each code
        // turns up once there are enough samples: stereo starts 0, 1, then 2, 3, and begins again
        // at frame 128.
        b.push_back(static_cast<uint8_t>((static_cast<size_t>(i) * shape.channels + c) % 256));
      } else if (shape.coding == TCoding::Float) {
        if (shape.bits == 64) {
          uint64_t u;
          // Copies the bit pattern, as a cast would convert the value to an integer instead.
          std::memcpy(&u, &v, 8);
          Put64(b, u);
        } else {
          const float f = static_cast<float>(v);
          uint32_t u;
          std::memcpy(&u, &f, 4);
          Put32(b, u);
        }
      } else {
        // The largest positive sample, 32767 for 16 bits; the tone at half of it stays within
        // 16384 either way.
        const int64_t full = (int64_t{1} << (shape.bits - 1)) - 1;
        int64_t s = std::llround(v * static_cast<double>(full));
        if (shape.bits == 8) s += 128;
        // Low byte first. The cast to unsigned keeps the two's complement bits of a negative
        // sample, so -2 in 16 bits becomes FE FF.
        for (int k = 0; k < shape.bits / 8; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(s) >> (8 * k)));
      }
    }
  return b;
}

// A mask of zero gives the plain fmt chunk of 16 bytes; any other mask gives the extensible one of
// 40, where the tag 0xFFFE sends the reader to the GUID for the real coding.
Bytes MakeWav(const TAudioShape& shape, const Bytes& data, uint32_t channelMask) {
  Bytes fmt = FmtBody(shape, channelMask ? 0xFFFE : WavTag(shape.coding));
  if (channelMask) {
    // The extension's length: 2 bytes of valid bits, 4 of channel mask and 16 of GUID.
    Put16(fmt, 22);
    Put16(fmt, static_cast<uint32_t>(shape.bits));  // every bit is valid
    Put32(fmt, channelMask);
    // The coding's GUID: its tag, then the fixed tail of the format GUIDs.
    Put16(fmt, WavTag(shape.coding));
    for (uint8_t v : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) fmt.push_back(v);
  }
  Bytes b;
  PutId(b, "RIFF");
  // The RIFF size counts the pad byte of odd data, but the data chunk's own size does not. With a
  // 16-byte fmt and 5 bytes of data it is 4 + 8 + 16 + 8 + 5 + 1 = 42, in a file of 50 bytes.
  Put32(b, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size() + (data.size() & 1)));
  PutId(b, "WAVE");
  PutId(b, "fmt ");
  Put32(b, static_cast<uint32_t>(fmt.size()));
  Append(b, fmt);
  PutId(b, "data");
  Put32(b, static_cast<uint32_t>(data.size()));
  Append(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}

// Builds the plain WAV first and repacks its pieces around a ds64 chunk, so fmt and audio match
// MakeWav byte for byte. The marker must have at least four characters.
Bytes MakeRf64(const TAudioShape& shape, const Bytes& data, uint32_t channelMask, const char* marker) {
  const Bytes wav = MakeWav(shape, data, channelMask);
  // The size field of fmt lies at 16, behind the RIFF header of 12 bytes and the chunk's name. The
  // body starts at 20, the data chunk's header at 20 + fmtSize and the audio at 28 + fmtSize; the
  // copies below depend on these offsets.
  const uint32_t fmtSize = Get32(wav, 16);
  Bytes b;
  Append(b, marker, 4);
  // All ones here, and in the data chunk's size below, tells the reader to take the real size from
  // ds64.
  Put32(b, 0xFFFFFFFF);
  PutId(b, "WAVE");
  PutId(b, "ds64");
  Put32(b, 28);
  // The WAV's RIFF size plus the ds64 chunk, whose header of 8 and body of 28 make 36.
  Put64(b, wav.size() - 8 + 36);                                           // RIFF size
  Put64(b, data.size());                                                   // data size
  Put64(b, data.size() / static_cast<size_t>(shape.FrameBytes()));  // sample count
  Put32(b, 0);                                                             // no table
  b.insert(b.end(), wav.begin() + 12, wav.begin() + 20 + fmtSize);     // fmt, as in the WAV
  PutId(b, "data");
  Put32(b, 0xFFFFFFFF);
  // Runs to the end of the WAV and so takes along the pad byte of odd data.
  b.insert(b.end(), wav.begin() + 28 + fmtSize, wav.end());
  return b;
}

Bytes MakeAiff(const TAudioShape& shape, const Bytes& data, const TAiffOptions& options) {
  // Only the COMM chunk of AIFF-C can name a coding, so everything but big-endian PCM forces that
  // form, whatever options.aifc says.
  const bool aifc = options.aifc || options.littleEndian || shape.coding != TCoding::Pcm;
  const char* type = "NONE";
  const char* name = "not compressed";
  switch (shape.coding) {
    case TCoding::Pcm:
      if (options.littleEndian) type = "sowt", name = "";
      break;
    case TCoding::Float: type = shape.bits == 64 ? "fl64" : "fl32", name = "IEEE float"; break;
    case TCoding::MuLaw: type = "ulaw", name = "\xB5law 2:1"; break;
    case TCoding::ALaw: type = "alaw", name = "Alaw 2:1"; break;
  }
  const int frameBytes = shape.FrameBytes();
  const uint32_t frames = static_cast<uint32_t>(data.size() / static_cast<size_t>(frameBytes));

  Bytes comm;
  PutBE16(comm, static_cast<uint32_t>(shape.channels));
  PutBE32(comm, frames);
  PutBE16(comm, static_cast<uint32_t>(shape.bits));
  PutExtended(comm, static_cast<uint32_t>(shape.rate));
  if (aifc) {
    Append(comm, type, 4);
    const size_t n = std::strlen(name);
    // The count byte belongs to the padded length: "not compressed" has 14 letters, 15 bytes with
    // its count, and gets a zero. An empty name becomes two zero bytes.
    comm.push_back(static_cast<uint8_t>(n));  // a Pascal string, padded to an even length
    Append(comm, name, n);
    if ((n + 1) & 1) comm.push_back(0);
  }

  // Big-endian and signed, unless the samples stay as WAV has them ("sowt")
  // or are bytes whose order does not matter (G.711).
  const bool g711 = shape.coding == TCoding::MuLaw || shape.coding == TCoding::ALaw;
  Bytes samples = data;
  const int width = shape.bits / 8;
  if (shape.coding != TCoding::Pcm || !options.littleEndian) {
    if (shape.coding == TCoding::Pcm && width == 1) {
      // Turns WAV's unsigned bytes into AIFF's signed ones by flipping the top bit: silence goes
      // from 0x80 to 0.
      for (uint8_t& v : samples) v ^= 0x80;
    } else if (!g711) {
      // Reverses each sample in place, so 01 02 03 becomes 03 02 01; floats are turned the same
      // way.
      for (size_t i = 0; i + static_cast<size_t>(width) <= samples.size(); i += static_cast<size_t>(width))
        std::reverse(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(i) + width);
    }
  }

  // Starts with the form type, because the FORM size written at the end counts those four bytes
  // along with the chunks and their padding.
  Bytes chunks;
  Append(chunks, aifc ? "AIFC" : "AIFF", 4);
  if (aifc) {
    Append(chunks, "FVER", 4);
    PutBE32(chunks, 4);
    PutBE32(chunks, 0xA2805140);  // the one AIFF-C version
  }
  Append(chunks, "COMM", 4);
  PutBE32(chunks, static_cast<uint32_t>(comm.size()));
  Append(chunks, comm);
  Append(chunks, "SSND", 4);
  // The 8 are the offset and block size fields, which come ahead of the samples but belong to the
  // chunk.
  PutBE32(chunks, static_cast<uint32_t>(8 + samples.size()));
  PutBE32(chunks, 0);  // offset
  PutBE32(chunks, 0);  // block size
  Append(chunks, samples);
  if (samples.size() & 1) chunks.push_back(0);
  if (!options.id3.empty()) {
    Append(chunks, "ID3 ", 4);
    PutBE32(chunks, static_cast<uint32_t>(options.id3.size()));
    Append(chunks, options.id3);
    if (options.id3.size() & 1) chunks.push_back(0);
  }
  Bytes b;
  Append(b, "FORM", 4);
  PutBE32(b, static_cast<uint32_t>(chunks.size()));
  Append(b, chunks);
  return b;
}

Bytes MakeWave64(const TAudioShape& shape, const Bytes& data, const Bytes& listChunkBody) {
  Bytes chunks;
  Append(chunks, "wave", 4);
  // The name takes 16 bytes here and the outer header 24, which keeps the chunks on multiples of 8
  // in the file as PutW64Chunk expects.
  chunks.insert(chunks.end(), kW64Tail, kW64Tail + 12);
  PutW64Chunk(chunks, "fmt ", kW64Tail, FmtBody(shape, WavTag(shape.coding)));
  PutW64Chunk(chunks, "data", kW64Tail, data);
  if (!listChunkBody.empty()) PutW64Chunk(chunks, "list", kW64ListTail, listChunkBody);
  Bytes b;
  Append(b, "riff", 4);
  b.insert(b.end(), kW64RiffTail, kW64RiffTail + 12);
  // Unlike a RIFF size, this one covers the whole file, its own name and size field included.
  Put64(b, chunks.size() + 24);
  Append(b, chunks);
  return b;
}

// Converts the samples, sets up the encoder, attaches the metadata, and only then opens the file
// and encodes. libFLAC refuses settings after the init call, so that order must stay. Any failure
// throws.
void WriteFlac(const std::string& path, const TAudioShape& shape, const Bytes& data, const TFlacOptions& options) {
  if (shape.coding != TCoding::Pcm || shape.bits < 8 || shape.bits > 24 || shape.bits % 8)
    throw std::invalid_argument("FLAC holds integer samples of 8 to 24 bits");
  const int width = shape.bits / 8;
  const size_t count = data.size() / static_cast<size_t>(width);
  // Only whole frames are encoded; samples left over from a cut frame are dropped.
  const size_t frames = count / static_cast<size_t>(shape.channels);
  std::vector<FLAC__int32> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = SampleAt(data.data() + i * static_cast<size_t>(width), shape.bits);

  std::unique_ptr<FLAC__StreamEncoder, TEncoderDelete> encoder(FLAC__stream_encoder_new());
  if (!encoder) throw std::runtime_error("no FLAC encoder");
  FLAC__StreamEncoder* e = encoder.get();
  bool set = FLAC__stream_encoder_set_channels(e, static_cast<unsigned>(shape.channels)) &&
             FLAC__stream_encoder_set_bits_per_sample(e, static_cast<unsigned>(shape.bits)) &&
             FLAC__stream_encoder_set_sample_rate(e, static_cast<unsigned>(shape.rate)) &&
             FLAC__stream_encoder_set_compression_level(e, static_cast<unsigned>(options.level)) &&
             FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  // Zero leaves the block size to libFLAC.
  if (options.blockSize > 0) set = set && FLAC__stream_encoder_set_blocksize(e, static_cast<unsigned>(options.blockSize));

  // The blocks must live until the encoder has finished: libFLAC is handed pointers to them, not
  // copies, and does not free them.
  std::vector<TMetadata> blocks;
  if (!options.comments.empty()) {
    TMetadata comments(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    for (const auto& [name, value] : options.comments) {
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      // The first call allocates the entry's text; appending without a copy hands that memory to
      // the comment block, which frees it later.
      if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()) ||
          !FLAC__metadata_object_vorbiscomment_append_comment(comments.get(), entry, /*copy=*/false))
        throw std::runtime_error("FLAC comment refused: " + name);
    }
    blocks.push_back(std::move(comments));
  }
  for (const TFlacPicture& p : options.pictures) {
    TMetadata picture(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
    picture->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(p.type);
    picture->data.picture.width = p.width;
    picture->data.picture.height = p.height;
    picture->data.picture.depth = p.depth;
    // The setters want pointers to non-const data, hence the local copies; they are told to copy
    // in turn, so these may go at the end of the loop.
    std::string mime = p.mime, description = p.description;
    Bytes bytes = p.data;
    if (!FLAC__metadata_object_picture_set_mime_type(picture.get(), mime.data(), true) ||
        !FLAC__metadata_object_picture_set_description(picture.get(), reinterpret_cast<FLAC__byte*>(description.data()), true) ||
        !FLAC__metadata_object_picture_set_data(picture.get(), bytes.data(), static_cast<FLAC__uint32>(bytes.size()), true))
      throw std::runtime_error("FLAC picture refused");
    blocks.push_back(std::move(picture));
  }
  if (!options.cueSheet.empty()) {
    // A track starts at its first index point; its points count from there.
    TMetadata sheet(FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET));
    unsigned k = 0;
    auto add = [&](int number, uint64_t offset) {
      if (!FLAC__metadata_object_cuesheet_insert_blank_track(sheet.get(), k)) throw std::runtime_error("cue sheet track refused");
      // Taken after the insertion, which may move the track array. For the same reason the lambda
      // returns the track's index and not a reference.
      FLAC__StreamMetadata_CueSheet_Track& t = sheet->data.cue_sheet.tracks[k++];
      t.number = static_cast<FLAC__byte>(number);
      t.offset = offset;
      return k - 1;
    };
    for (const TFlacCueTrack& track : options.cueSheet) {
      const uint64_t start = track.indices.empty() ? 0 : static_cast<uint64_t>(track.indices.front().second);
      const unsigned at = add(track.number, start);
      for (const auto& [number, position] : track.indices) {
        // Positions in the options count from the start of the audio, those in the block from the
        // track's start: points at 1000 and 5000 give a track offset of 1000 and index offsets of
        // 0 and 4000. The first point listed must therefore be the earliest, or the unsigned
        // subtraction wraps.
        FLAC__StreamMetadata_CueSheet_Index index{static_cast<uint64_t>(position) - start, static_cast<FLAC__byte>(number)};
        const unsigned n = sheet->data.cue_sheet.tracks[at].num_indices;
        if (!FLAC__metadata_object_cuesheet_track_insert_index(sheet.get(), at, n, index))
          throw std::runtime_error("cue sheet index refused");
      }
    }
    // A lead-out number of zero writes none. A position of zero or more replaces the true end, so
    // a test can place the lead-out elsewhere.
    if (options.leadOutNumber)  // the lead-out: where the audio ends
      add(options.leadOutNumber, options.leadOutAt >= 0 ? static_cast<uint64_t>(options.leadOutAt) : frames);
    blocks.push_back(std::move(sheet));
  }
  std::vector<FLAC__StreamMetadata*> list;
  for (auto& b : blocks) list.push_back(b.get());
  if (!list.empty()) set = set && FLAC__stream_encoder_set_metadata(e, list.data(), static_cast<unsigned>(list.size()));
  // The one check for all the settings above: each is chained with &&, so the first refusal skips
  // the rest and ends here.
  if (!set) throw std::runtime_error("FLAC encoder settings refused");

  const FLAC__StreamEncoderInitStatus init = options.ogg ? FLAC__stream_encoder_init_ogg_file(e, path.c_str(), nullptr, nullptr)
                                                         : FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr);
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    throw std::runtime_error(std::string("FLAC encoder: ") + FLAC__StreamEncoderInitStatusString[init]);
  // In pieces, as an encoding program feeds it.
  constexpr size_t kPiece = 4000;
  // Counts in frames, while the sample pointer moves by frames times channels. 10000 frames go in
  // as 4000, 4000 and 2000.
  for (size_t at = 0; at < frames; at += kPiece) {
    const size_t n = std::min(kPiece, frames - at);
    if (!FLAC__stream_encoder_process_interleaved(e, samples.data() + at * static_cast<size_t>(shape.channels),
                                                  static_cast<unsigned>(n)))
      throw std::runtime_error(std::string("FLAC encoding: ") +
                               FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(e)]);
  }
  // Writes out the last, partly filled block and completes the stream header. Called here because
  // a failure in the deleter could not be reported.
  if (!FLAC__stream_encoder_finish(e)) throw std::runtime_error("FLAC encoder could not finish " + path);
}

void WriteAudioFile(const std::string& path, TContainer container, const TAudioShape& shape, const Bytes& data) {
  // Six channels get a mask with six bits set, one per channel, which makes MakeWav write the
  // extensible fmt. Only the WAV and RF64 cases use it.
  const uint32_t mask = shape.channels == 6 ? 0x3F : 0;
  TAiffOptions aiff;
  TFlacOptions flac;
  switch (container) {
    case TContainer::Wav: return WriteFile(path, MakeWav(shape, data, mask));
    case TContainer::Rf64: return WriteFile(path, MakeRf64(shape, data, mask));
    case TContainer::Wave64: return WriteFile(path, MakeWave64(shape, data));
    case TContainer::Aiff: return WriteFile(path, MakeAiff(shape, data));
    // Falls through so that the little-endian kind sets both options and shares the write below;
    // OggFlac joins Flac in the same way.
    case TContainer::AifcSowt: aiff.littleEndian = true; [[fallthrough]];
    case TContainer::Aifc: aiff.aifc = true; return WriteFile(path, MakeAiff(shape, data, aiff));
    case TContainer::OggFlac: flac.ogg = true; [[fallthrough]];
    case TContainer::Flac: return WriteFlac(path, shape, data, flac);
  }
}

}  // namespace qm::test
