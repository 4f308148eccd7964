// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/id3v2_tag.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>

#include "text/text_encoding.h"

namespace qm {

namespace {

TagLib::String Text(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

// Latin-1 where it holds the text, which every reader takes; UTF-16
// otherwise.
TagLib::String::Type EncodingOf(const std::string& utf8) {
  return Utf8ToLatin1(utf8) ? TagLib::String::Latin1 : TagLib::String::UTF16;
}

TagLib::ByteVector Bytes(const std::string& s) {
  return TagLib::ByteVector(s.data(), static_cast<unsigned int>(s.size()));
}

class TFrames {
 public:
  explicit TFrames(TagLib::ID3v2::Tag& tag) : tag_(tag) {}

  void Text(const char* id, const std::string& value) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id), EncodingOf(value));
    frame->setText(qm::Text(value));
    tag_.addFrame(frame);
  }
  void User(const std::string& name, const std::string& value) {
    auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(EncodingOf(name + value));
    frame->setDescription(qm::Text(name));
    frame->setText(qm::Text(value));
    tag_.addFrame(frame);
  }
  // Players show the comment frames without a description, and a tag may
  // hold one per language: the first (the program's own line) is "XXX",
  // the second (the source's or the sheet's) "und" (undetermined), both
  // without a description; any further one is numbered.
  void Comment(const std::string& value) {
    const int k = comments_++;
    const std::string description = k < 2 ? std::string() : std::to_string(k + 1);
    auto* frame = new TagLib::ID3v2::CommentsFrame(EncodingOf(value));
    frame->setLanguage(k == 0 ? "XXX" : "und");
    frame->setDescription(qm::Text(description));
    frame->setText(qm::Text(value));
    tag_.addFrame(frame);
  }
  void Picture(const TAudioPicture& picture) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(EncodingOf(picture.Description));
    frame->setMimeType(qm::Text(picture.MimeType));
    frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(std::min<uint32_t>(picture.Type, 0x14)));
    frame->setDescription(qm::Text(picture.Description));
    frame->setPicture(Bytes(picture.Data));
    tag_.addFrame(frame);
  }

 private:
  TagLib::ID3v2::Tag& tag_;
  int comments_ = 0;
};

}  // namespace

std::string RenderId3v2Tag(const TAudioTags& tags) {
  if (tags.Empty()) return {};
  TagLib::ID3v2::Tag tag;
  TFrames frames(tag);
  // A number with its total after it, as "3/12".
  const auto numbered = [&](const char* id, const std::string& number, const char* totalField) {
    const std::string total = tags.Get(totalField);
    frames.Text(id, total.empty() ? number : number + "/" + total);
  };
  for (const TAudioTag& field : tags.Fields()) {
    const TTagMapping* mapping = TagMappingOf(field.Name);
    const std::string frame = mapping && mapping->Id3v2 ? mapping->Id3v2 : "TXXX";
    if (field.Name == "TRACKTOTAL" || field.Name == "DISCTOTAL") {
      // Written after the number; a total without a number stands alone.
      if (!tags.Has(field.Name == "TRACKTOTAL" ? "TRACKNUMBER" : "DISCNUMBER")) frames.User(field.Name, field.Value);
    } else if (frame == "TRCK") {
      numbered("TRCK", field.Value, "TRACKTOTAL");
    } else if (frame == "TPOS") {
      numbered("TPOS", field.Value, "DISCTOTAL");
    } else if (frame == "TYER") {
      // A date that starts with its year is a recording time: TagLib
      // writes it as the year, day and time frames of version 2.3. Other
      // text goes into a user text frame.
      const std::string& date = field.Value;
      const bool year = date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
      if (year) frames.Text("TDRC", date);
      else frames.User("DATE", date);
    } else if (frame == "COMM") {
      frames.Comment(field.Value);
    } else if (frame == "TXXX") {
      frames.User(field.Name, field.Value);
    } else {
      frames.Text(frame.c_str(), field.Value);
    }
  }
  for (const TAudioPicture& picture : tags.Pictures()) frames.Picture(picture);
  const TagLib::ByteVector rendered = tag.render(TagLib::ID3v2::v3);
  return std::string(rendered.data(), rendered.size());
}

}  // namespace qm
