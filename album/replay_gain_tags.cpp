// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/replay_gain_tags.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "album/loudness_meter.h"
#include "pipeline/audio_classes.h"

namespace qm {

namespace {

std::vector<std::pair<const char*, std::string>> Fields(const TGainTags& tags) {
  std::vector<std::pair<const char*, std::string>> fields;
  if (tags.TrackGain) fields.emplace_back("REPLAYGAIN_TRACK_GAIN", GainText(*tags.TrackGain));
  if (tags.TrackPeak) fields.emplace_back("REPLAYGAIN_TRACK_PEAK", PeakText(*tags.TrackPeak));
  if (tags.AlbumGain) fields.emplace_back("REPLAYGAIN_ALBUM_GAIN", GainText(*tags.AlbumGain));
  if (tags.AlbumPeak) fields.emplace_back("REPLAYGAIN_ALBUM_PEAK", PeakText(*tags.AlbumPeak));
  // A gain means nothing without the loudness it brings the audio to; the
  // usual tools write it beside the gains as "-18.00 LUFS".
  if (tags.TrackGain || tags.AlbumGain) fields.emplace_back("REPLAYGAIN_REFERENCE_LOUDNESS", ReferenceLoudnessText());
  return fields;
}

[[noreturn]] void CannotWrite(const std::string& path) {
  throw EAudioException("Cannot write the loudness tags of \"" + path + "\".");
}

// The comment packet read as stored: vendor, then fields in their order.
// TagLib's own comment model sorts fields by name on the way back; ours must
// stay as the encoder wrote them (our COMMENT first), so only the fields of
// the gain are replaced and they go at the end.
struct TCommentPacket {
  std::string Vendor;
  std::vector<std::string> Fields;
};

bool ReadLength(const TagLib::ByteVector& p, size_t& at, uint32_t& n) {
  if (p.size() - at < 4) return false;
  n = p.toUInt(static_cast<unsigned>(at), false);
  at += 4;
  return true;
}

std::optional<TCommentPacket> ParseComments(const TagLib::ByteVector& p) {
  static const TagLib::ByteVector kHead("\x03vorbis", 7);
  if (!p.startsWith(kHead)) return std::nullopt;
  size_t at = kHead.size();
  TCommentPacket c;
  uint32_t n = 0, count = 0;
  if (!ReadLength(p, at, n) || p.size() - at < n) return std::nullopt;
  c.Vendor.assign(p.data() + at, n);
  at += n;
  if (!ReadLength(p, at, count)) return std::nullopt;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadLength(p, at, n) || p.size() - at < n) return std::nullopt;
    c.Fields.emplace_back(p.data() + at, n);
    at += n;
  }
  return c;
}

void AppendText(TagLib::ByteVector& p, const std::string& text) {
  p.append(TagLib::ByteVector::fromUInt(static_cast<unsigned>(text.size()), false));
  p.append(TagLib::ByteVector(text.data(), static_cast<unsigned>(text.size())));
}

TagLib::ByteVector RenderComments(const TCommentPacket& c) {
  TagLib::ByteVector p("\x03vorbis", 7);
  AppendText(p, c.Vendor);
  p.append(TagLib::ByteVector::fromUInt(static_cast<unsigned>(c.Fields.size()), false));
  for (const std::string& f : c.Fields) AppendText(p, f);
  p.append('\x01');  // framing bit
  return p;
}

bool NameIs(const std::string& field, const char* name) {
  const size_t n = std::strlen(name);
  return field.size() > n && field[n] == '=' && ::strncasecmp(field.c_str(), name, n) == 0;
}

void WriteVorbis(TagLib::IOStream& stream, const std::string& path, const TGainTags& tags) {
  TagLib::Ogg::Vorbis::File file(&stream, false);
  if (!file.isValid()) CannotWrite(path);
  std::optional<TCommentPacket> comments = ParseComments(file.packet(1));
  if (!comments) CannotWrite(path);
  const auto fields = Fields(tags);
  std::erase_if(comments->Fields, [&](const std::string& f) {
    return std::any_of(fields.begin(), fields.end(), [&](const auto& g) { return NameIs(f, g.first); });
  });
  for (const auto& [name, value] : fields) comments->Fields.push_back(std::string(name) + "=" + value);
  file.setPacket(1, RenderComments(*comments));
  // The pages are rewritten by the Ogg layer alone: the Vorbis layer's save
  // would render its sorted copy of the comments over ours.
  if (!file.TagLib::Ogg::File::save()) CannotWrite(path);
}

void WriteMp3(TagLib::IOStream& stream, const std::string& path, const TGainTags& tags) {
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) CannotWrite(path);
  TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(true);
  for (const auto& [name, value] : Fields(tags)) {
    if (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(id3, name)) id3->removeFrame(old);
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    frame->setDescription(TagLib::String(name, TagLib::String::UTF8));
    frame->setText(TagLib::String(value, TagLib::String::UTF8));
    id3->addFrame(frame);
  }
  // Only the ID3v2 tag is rewritten: the ID3v1 tag at the end stays as the
  // encoder wrote it, and nothing of one is copied into the other.
  if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3, TagLib::File::DoNotDuplicate))
    CannotWrite(path);
}

}  // namespace

void WriteGainTags(int fd, const std::string& name, TFinishedKind kind, const TGainTags& tags) {
  if (tags.Empty()) return;
  // The library closes the descriptor it is given: it gets its own copy.
  const int own = ::dup(fd);
  if (own < 0) CannotWrite(name);
  TagLib::FileStream stream(own, false);
  if (!stream.isOpen() || stream.readOnly()) {
    if (!stream.isOpen()) ::close(own);
    CannotWrite(name);
  }
  if (kind == TFinishedKind::OggVorbis) WriteVorbis(stream, name, tags);
  else WriteMp3(stream, name, tags);
}

}  // namespace qm
