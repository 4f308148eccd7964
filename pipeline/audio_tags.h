#pragma once
// Tags that travel with the audio from a source (a WAV's LIST/INFO chunk, a
// FLAC's comments, a cue sheet, the command line) to a writer (Vorbis
// comments, an ID3v2 tag). Fields are named as Vorbis comments name them:
// TITLE, ARTIST, ALBUM, ALBUMARTIST, DATE, GENRE, TRACKNUMBER, TRACKTOTAL,
// COMPOSER, ISRC, COMMENT. Names are upper-case ASCII, values UTF-8.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct TAudioTag {
  std::string Name;
  std::string Value;
  bool operator==(const TAudioTag&) const = default;
};

class TAudioTags {
 public:
  // Replaces every value of `name` by `value`; an empty value removes the field.
  void Set(const std::string& name, const std::string& value) {
    Remove(name);
    if (!value.empty()) fields_.push_back({name, value});
  }
  // Adds one more value of `name` (a field may repeat, as COMMENT does).
  void Add(const std::string& name, const std::string& value) {
    if (!value.empty()) fields_.push_back({name, value});
  }
  void Remove(const std::string& name) {
    std::erase_if(fields_, [&](const TAudioTag& t) { return t.Name == name; });
  }
  // The first value of `name`; empty when there is none.
  std::string Get(const std::string& name) const {
    for (const auto& t : fields_)
      if (t.Name == name) return t.Value;
    return {};
  }
  bool Has(const std::string& name) const {
    return std::any_of(fields_.begin(), fields_.end(), [&](const TAudioTag& t) { return t.Name == name; });
  }
  // Takes from `other` every field this one lacks; what is set here wins,
  // and a field repeated in `other` comes over whole.
  void FillFrom(const TAudioTags& other) {
    const TAudioTags before = *this;
    for (const auto& t : other.fields_)
      if (!before.Has(t.Name)) fields_.push_back(t);
  }
  const std::vector<TAudioTag>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }
  bool operator==(const TAudioTags&) const = default;

 private:
  std::vector<TAudioTag> fields_;
};

}  // namespace qm
