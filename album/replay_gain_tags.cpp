// SPDX-License-Identifier: GPL-3.0-or-later
#include "album/replay_gain_tags.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <unistd.h>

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
  return fields;
}

[[noreturn]] void CannotWrite(const std::string& path) {
  throw EAudioException("Cannot write the loudness tags of \"" + path + "\".");
}

void WriteVorbis(TagLib::IOStream& stream, const std::string& path, const TGainTags& tags) {
  TagLib::Ogg::Vorbis::File file(&stream, false);
  if (!file.isValid() || !file.tag()) CannotWrite(path);
  for (const auto& [name, value] : Fields(tags)) file.tag()->addField(name, TagLib::String(value, TagLib::String::UTF8), true);
  if (!file.save()) CannotWrite(path);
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
