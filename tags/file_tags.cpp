// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/file_tags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/oggflacfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "probe/chunk_cursor.h"
#include "probe/source_formats.h"
#include "probe/source_probe.h"
#include "probe/source_stream.h"
#include "tags/taglib_stream.h"
#include "text/text_encoding.h"

namespace qm {

namespace {

// TagLib's text as the tag record holds it. Fields that declare a 8-bit
// encoding reach us as bytes through the handlers below.
std::string Utf8Of(const TagLib::String& s) { return s.to8Bit(true); }

TagLib::String StringOfBytes(const TagLib::ByteVector& data) {
  // Fixed-size fields end at their first NUL.
  std::string_view bytes(data.data(), data.size());
  if (auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return TagLib::String(TextToUtf8(bytes), TagLib::String::UTF8);
}

// INFO chunks carry bytes in whatever the writing program used; UTF-8 when
// valid, windows-1252 otherwise.
class TInfoText : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return StringOfBytes(data); }
};

// ID3v2 frames that say "Latin-1" are as often windows-1252 or UTF-8.
class TId3Latin1Text : public TagLib::ID3v2::Latin1StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override { return StringOfBytes(data); }
};

void InstallTextHandlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    static const TInfoText info;
    static const TId3Latin1Text id3;
    TagLib::RIFF::Info::Tag::setStringHandler(&info);
    TagLib::ID3v2::Tag::setLatin1StringHandler(&id3);
  });
}

void AddProperties(TAudioTags& tags, const TagLib::PropertyMap& map) {
  for (const auto& [key, values] : map)
    for (const auto& value : values) tags.AddFromSource(key.to8Bit(true), Utf8Of(value));
}

void AddPicture(TAudioTags& tags, TAudioPicture picture) {
  if (picture.Data.size() > kMaxPictureBytes) tags.NoteSkippedPicture();
  else if (!picture.Data.empty()) tags.AddPicture(std::move(picture));
}

void AddPictures(TAudioTags& tags, const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  for (const TagLib::FLAC::Picture* p : pictures) {
    const TagLib::ByteVector data = p->data();
    AddPicture(tags, {static_cast<uint32_t>(p->type()), Utf8Of(p->mimeType()), Utf8Of(p->description()),
                      static_cast<uint32_t>(p->width()), static_cast<uint32_t>(p->height()),
                      static_cast<uint32_t>(p->colorDepth()), static_cast<uint32_t>(p->numColors()),
                      std::string(data.data(), data.size())});
  }
}

// The tag's fields, and its APIC frames as pictures.
void AddId3v2(TAudioTags& tags, TagLib::ID3v2::Tag& id3) {
  AddProperties(tags, id3.properties());
  for (const TagLib::ID3v2::Frame* frame : id3.frameList("APIC")) {
    const auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!apic) continue;
    const TagLib::ByteVector data = apic->picture();
    TAudioPicture picture;
    picture.Type = static_cast<uint32_t>(apic->type());
    picture.MimeType = Utf8Of(apic->mimeType());
    picture.Description = Utf8Of(apic->description());
    picture.Data.assign(data.data(), data.size());
    AddPicture(tags, std::move(picture));
  }
}

// The INFO fields in the order of the mapping table; IPRT, the older
// writers' track field, only where ITRK is missing.
TAudioTags FromInfo(const TagLib::RIFF::Info::Tag& info) {
  TAudioTags tags;
  const auto fields = info.fieldListMap();
  const auto add = [&](const char* id) {
    if (auto it = fields.find(TagLib::ByteVector(id)); it != fields.end())
      tags.AddFromSource(TagNameOfInfoId(id), Utf8Of(it->second));
  };
  for (const TTagMapping& m : kTagMappings) {
    if (!m.Info) continue;
    add(m.Info);
    if (std::string_view(m.Info) == "ITRK" && !tags.Has("TRACKNUMBER")) add("IPRT");
  }
  return tags;
}

TAudioTags ReadWave(TagLib::RIFF::WAV::File& file) {
  if (!file.isValid()) return {};
  // The ID3 chunk says more (any frame); the INFO chunk fills what it lacks.
  TAudioTags tags;
  if (file.hasID3v2Tag()) AddId3v2(tags, *file.ID3v2Tag());
  if (file.hasInfoTag()) tags.FillFrom(FromInfo(*file.InfoTag()));
  return tags;
}

// A PICTURE block's fields must add up to the block: type, MIME type and
// description with their lengths, four numbers, the image with its length,
// and nothing after it. A length one too long or too short, a MIME type or
// description longer than the block, or no image at all is a damaged block:
// its picture would be lost or cut, so it is left out, and said.
bool PictureBlockAddsUp(const TagLib::ByteVector& body) {
  const size_t size = body.size();
  const auto field = [&](size_t at) { return static_cast<size_t>(body.toUInt(static_cast<unsigned>(at), true)); };
  size_t at = 4;
  for (int text = 0; text < 2; ++text) {  // the MIME type, then the description
    if (at + 4 > size) return false;
    const size_t length = field(at);
    at += 4;
    if (length > size - at) return false;
    at += length;
  }
  if (at + 20 > size) return false;
  const size_t data = field(at + 16);
  return data > 0 && data == size - (at + 20);
}

// One PICTURE block's body into `pictures`, or counted as damaged.
void TakePictureBlock(TAudioTags& tags, const TagLib::ByteVector& body, TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  if (!PictureBlockAddsUp(body)) {
    tags.NoteBrokenPicture();
    return;
  }
  auto* picture = new TagLib::FLAC::Picture;
  if (picture->parse(body)) pictures.append(picture);
  else {
    delete picture;
    tags.NoteBrokenPicture();
  }
}

// The PICTURE blocks (type 6) of a native FLAC stream starting at `start`,
// each checked before TagLib parses it (TagLib drops or cuts a damaged one
// without a word).
void AddFlacPictures(TAudioTags& tags, TStream& stream, int64_t start) {
  // Read from the stream the tags came through: the file is opened once.
  const auto read = [&](void* buffer, int64_t count) { return stream.Read(buffer, count) == count; };
  char marker[4];
  stream.SetPosition(start);
  if (!read(marker, 4) || std::string(marker, 4) != "fLaC") return;
  TagLib::List<TagLib::FLAC::Picture*> pictures;
  pictures.setAutoDelete(true);
  for (int blocks = 0; blocks < 1024; ++blocks) {
    unsigned char header[4];
    if (!read(header, 4)) break;
    const int64_t length = int64_t{header[1]} << 16 | int64_t{header[2]} << 8 | header[3];
    if ((header[0] & 0x7F) == 6) {
      std::string body(static_cast<size_t>(length), '\0');
      if (!read(body.data(), length)) {
        tags.NoteBrokenPicture();  // the block runs past the end of the file
        break;
      }
      TakePictureBlock(tags, TagLib::ByteVector(body.data(), static_cast<unsigned>(body.size())), pictures);
    } else {
      stream.Seek(length, TSeekOrigin::soCurrent);
    }
    if (header[0] & 0x80) break;  // the last metadata block
  }
  AddPictures(tags, pictures);
}

// Ogg FLAC carries each metadata block in a header packet of its own; the
// first packet says how many follow. TagLib reads the comments, not the
// PICTURE blocks (type 6).
void AddOggFlacPictures(TAudioTags& tags, TagLib::Ogg::FLAC::File& file) {
  const TagLib::ByteVector first = file.packet(0);
  if (first.size() < 9) return;
  // 0 says "not counted": the last-block flag then ends the headers.
  const unsigned announced = first.toUShort(7, true);
  const unsigned count = announced == 0 ? 256 : std::min(announced, 256u);
  TagLib::List<TagLib::FLAC::Picture*> pictures;
  pictures.setAutoDelete(true);
  for (unsigned i = 1; i <= count; ++i) {
    const TagLib::ByteVector block = file.packet(i);
    if (block.size() < 4) break;
    if ((block[0] & 0x7F) == 6) {
      const unsigned length = block.toUInt(0, true) & 0xFFFFFF;
      if (length != block.size() - 4) tags.NoteBrokenPicture();
      else TakePictureBlock(tags, block.mid(4), pictures);
    }
    if (block[0] & 0x80) break;  // the last metadata block
  }
  AddPictures(tags, pictures);
}

// A chunk of the RIFF family that holds tags: a LIST (INFO) or an ID3 tag.
bool IsTagChunk(const char* id) {
  return std::memcmp(id, "LIST", 4) == 0 || std::memcmp(id, "list", 4) == 0 || std::memcmp(id, "id3 ", 4) == 0 ||
         std::memcmp(id, "ID3 ", 4) == 0;
}

// The tag chunks of an RF64, BW64 or Wave64 file, gathered into a RIFF/WAVE
// image that TagLib reads (the audio left out). Empty when there are none.
TagLib::ByteVector TagChunksOf(TStream& in, const sources::TSourceProbe& probe) {
  TagLib::ByteVector chunks;
  try {
    const int64_t end = in.Size();
    for (sources::TChunkCursor c(in, probe); c.AtChunk(); c.Next()) {
      const sources::TChunk& chunk = c.Chunk();
      char id[4];
      std::memcpy(id, chunk.Id.data(), 4);
      if (probe.Format == sources::TSourceFormat::Wave64 && std::memcmp(id, "list", 4) == 0)
        std::memcpy(id, "LIST", 4);
      const int64_t body = chunk.Length;
      if (!IsTagChunk(id) || body <= 0 || body > static_cast<int64_t>(kMaxPictureBytes) * 2 ||
          body > end - chunk.Body)
        continue;
      TagLib::ByteVector content(static_cast<unsigned int>(body), '\0');
      if (c.Read(content.data(), body) != body) break;
      chunks.append(TagLib::ByteVector(id, 4));
      chunks.append(TagLib::ByteVector::fromUInt(static_cast<unsigned int>(body), false));
      chunks.append(content);
      if (body & 1) chunks.append('\0');
    }
  } catch (const std::exception&) {
    // A file that cannot be read has no tags; its reader reports the error.
  }
  if (chunks.isEmpty()) return chunks;
  TagLib::ByteVector image("RIFF", 4);
  image.append(TagLib::ByteVector::fromUInt(static_cast<unsigned int>(chunks.size() + 4), false));
  image.append(TagLib::ByteVector("WAVE", 4));
  image.append(chunks);
  return image;
}

// The containers whose tags are read, and how, by the probe's answer.
TAudioTags ReadTags(TStream& source, const std::string& path, const sources::TSourceProbe& probe) {
  TTagLibStream stream(source, path);
  switch (sources::SourceFormatRow(probe.Format).Tags) {
    case sources::TTagKind::RiffChunks: {
      TagLib::RIFF::WAV::File file(&stream, false);
      return ReadWave(file);
    }
    case sources::TTagKind::GatheredChunks: {
      TagLib::ByteVector image = TagChunksOf(source, probe);
      if (image.isEmpty()) return {};
      TagLib::ByteVectorStream gathered(image);
      TagLib::RIFF::WAV::File file(&gathered, false);
      return ReadWave(file);
    }
    case sources::TTagKind::AiffId3: {
      TagLib::RIFF::AIFF::File file(&stream, false);
      TAudioTags tags;
      if (file.isValid() && file.hasID3v2Tag()) AddId3v2(tags, *file.tag());
      return tags;
    }
    case sources::TTagKind::FlacBlocks: {
      TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
      TAudioTags tags;
      if (!file.isValid()) return tags;
      AddProperties(tags, file.properties());
      AddFlacPictures(tags, source, probe.Start);
      return tags;
    }
    case sources::TTagKind::OggFlacBlocks: {
      TagLib::Ogg::FLAC::File file(&stream, false);
      TAudioTags tags;
      if (!file.isValid()) return tags;
      // A file without a comment block may still carry pictures.
      if (file.tag()) AddProperties(tags, file.tag()->properties());
      AddOggFlacPictures(tags, file);
      return tags;
    }
    case sources::TTagKind::None: break;
  }
  return {};
}

}  // namespace

TAudioTags TagsFromInfoList(const std::vector<uint8_t>& body) {
  if (body.empty()) return {};
  InstallTextHandlers();
  const TagLib::RIFF::Info::Tag info(TagLib::ByteVector(reinterpret_cast<const char*>(body.data()),
                                                        static_cast<unsigned int>(body.size())));
  return FromInfo(info);
}

TAudioTags ReadFileTags(const std::string& path) {
  if (path == "-") return {};
  sources::TProbedSource source = sources::ProbeOpened(path);
  if (!source.Stream) return {};
  return ReadFileTags(*source.Stream, path, source.Probe);
}

TAudioTags ReadFileTags(const std::string& path, const sources::TSourceProbe& probe) {
  if (path == "-") return {};
  try {
    const auto stream = sources::OpenSourceStream(path);
    return ReadFileTags(*stream, path, probe);
  } catch (const std::exception&) {
    return {};  // its reader reports the error
  }
}

TAudioTags ReadFileTags(TStream& stream, const std::string& path, const sources::TSourceProbe& probe) {
  if (path == "-") return {};
  InstallTextHandlers();
  TAudioTags tags = ReadTags(stream, path, probe);
  try {
    stream.SetPosition(0);  // where the reader that takes the stream next expects it
  } catch (const std::exception&) {
  }
  return tags;
}

}  // namespace qm
