#include "tags/file_tags.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>

#include "sources/source_probe.h"
#include "tags/text_encoding.h"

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

// A Vorbis comment name: printable ASCII without "=", upper case.
std::string FieldName(const std::string& key) {
  if (key.empty()) return {};
  std::string name;
  for (char c : key) {
    if (c < 0x20 || c > 0x7D || c == '=') return {};
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return name;
}

// Adds one field; "3/12" as a track number also gives the track total.
void AddField(TAudioTags& tags, const std::string& name, const std::string& value) {
  if (name == "TRACKNUMBER") {
    if (auto slash = value.find('/'); slash != std::string::npos) {
      tags.Add(name, value.substr(0, slash));
      if (!tags.Has("TRACKTOTAL")) tags.Add("TRACKTOTAL", value.substr(slash + 1));
      return;
    }
  }
  tags.Add(name, value);
}

TAudioTags FromProperties(const TagLib::PropertyMap& map) {
  TAudioTags tags;
  for (const auto& [key, values] : map) {
    const std::string name = FieldName(key.to8Bit(true));
    // The program that encoded the source did not make the output.
    if (name.empty() || name == "ENCODER") continue;
    for (const auto& value : values) AddField(tags, name, Utf8Of(value));
  }
  return tags;
}

// The INFO fields, by their four-letter ids.
constexpr std::array<std::pair<const char*, const char*>, 8> kInfoFields = {{
    {"INAM", "TITLE"},
    {"IART", "ARTIST"},
    {"IPRD", "ALBUM"},
    {"ICRD", "DATE"},
    {"IGNR", "GENRE"},
    {"ITRK", "TRACKNUMBER"},
    {"IPRT", "TRACKNUMBER"},  // older writers' track field
    {"ICMT", "COMMENT"},
}};

TAudioTags FromInfo(const TagLib::RIFF::Info::Tag& info) {
  TAudioTags tags;
  const auto fields = info.fieldListMap();
  for (const auto& [id, name] : kInfoFields) {
    auto it = fields.find(TagLib::ByteVector(id));
    if (it == fields.end() || tags.Has(name)) continue;
    AddField(tags, name, Utf8Of(it->second));
  }
  return tags;
}

enum class TContainer { Unknown, Wave, Aiff, Flac };

TContainer ContainerOf(const std::string& path) {
  switch (sources::ProbeSource(path).Format) {
    case sources::TSourceFormat::Riff: return TContainer::Wave;
    case sources::TSourceFormat::Aiff: return TContainer::Aiff;
    case sources::TSourceFormat::Flac: return TContainer::Flac;
    default: return TContainer::Unknown;
  }
}

TAudioTags ReadWave(const std::string& path) {
  TagLib::RIFF::WAV::File file(path.c_str(), false);
  if (!file.isValid()) return {};
  // The ID3 chunk says more (any frame); the INFO chunk fills what it lacks.
  TAudioTags tags;
  if (file.hasID3v2Tag()) tags = FromProperties(file.ID3v2Tag()->properties());
  if (file.hasInfoTag()) tags.FillFrom(FromInfo(*file.InfoTag()));
  return tags;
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
  InstallTextHandlers();
  switch (ContainerOf(path)) {
    case TContainer::Wave:
      return ReadWave(path);
    case TContainer::Aiff: {
      TagLib::RIFF::AIFF::File file(path.c_str(), false);
      return file.isValid() && file.hasID3v2Tag() ? FromProperties(file.tag()->properties()) : TAudioTags{};
    }
    case TContainer::Flac: {
      TagLib::FLAC::File file(path.c_str(), false);
      return file.isValid() ? FromProperties(file.properties()) : TAudioTags{};
    }
    case TContainer::Unknown:
      break;
  }
  return {};
}

}  // namespace qm
