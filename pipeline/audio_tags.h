// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tags that travel with the audio from a source (a WAV's LIST/INFO chunk or
// ID3 tag, a FLAC's comments and pictures, a cue sheet, the command line)
// to a writer (Vorbis comments, ID3v2 and ID3v1 tags).
//
// Fields are named as Vorbis comments name them (TITLE, ARTIST, ...):
// upper-case ASCII, values UTF-8. Names are normalised here, once, as a
// field is set or added: case folded, the other names a field goes by
// (YEAR, TOTALTRACKS, ...) replaced by its own, and "3/12" as a track or
// disc number split into the number and the total. kTagMappings says what
// each field is called in every format the programs read or write; the
// readers and writers look names up there, never in tables of their own.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// The field of the 128-byte ID3v1 tag that a tag fills.
enum class TId3v1Field { None, Title, Artist, Album, Year, Comment, Track, Genre };

struct TTagMapping {
  const char* Name;   // the Vorbis comment name, the model's own
  const char* Id3v2;  // ID3v2.3 frame; nullptr: a user text frame (TXXX) under Name
  TId3v1Field Id3v1;
  const char* Info;   // RIFF INFO chunk id; nullptr: none
  const char* Cue;    // the cue sheet command that gives it; nullptr: none
};

// One row per field that some format names otherwise. TRACKTOTAL and
// DISCTOTAL have no frame of their own: ID3v2 writes them after the number
// ("3/12"). ALBUM and ALBUMARTIST come from the sheet's TITLE and PERFORMER
// before its first TRACK.
inline constexpr std::array<TTagMapping, 16> kTagMappings = {{
    {"TITLE", "TIT2", TId3v1Field::Title, "INAM", "TITLE"},
    {"ARTIST", "TPE1", TId3v1Field::Artist, "IART", "PERFORMER"},
    {"ALBUM", "TALB", TId3v1Field::Album, "IPRD", "TITLE"},
    {"ALBUMARTIST", "TPE2", TId3v1Field::None, nullptr, "PERFORMER"},
    {"DATE", "TYER", TId3v1Field::Year, "ICRD", "REM DATE"},
    {"GENRE", "TCON", TId3v1Field::Genre, "IGNR", "REM GENRE"},
    {"TRACKNUMBER", "TRCK", TId3v1Field::Track, "ITRK", "TRACK"},
    {"TRACKTOTAL", nullptr, TId3v1Field::None, nullptr, nullptr},
    {"DISCNUMBER", "TPOS", TId3v1Field::None, nullptr, "REM DISCNUMBER"},
    {"DISCTOTAL", nullptr, TId3v1Field::None, nullptr, "REM TOTALDISCS"},
    {"COMPOSER", "TCOM", TId3v1Field::None, "IMUS", "SONGWRITER"},
    {"ISRC", "TSRC", TId3v1Field::None, nullptr, "ISRC"},
    {"BARCODE", nullptr, TId3v1Field::None, nullptr, "CATALOG"},
    {"COMMENT", "COMM", TId3v1Field::Comment, "ICMT", "REM COMMENT"},
    {"COPYRIGHT", "TCOP", TId3v1Field::None, "ICOP", nullptr},
    {"ENCODER", "TSSE", TId3v1Field::None, "ISFT", nullptr},
}};

// Other names of a field, as other programs write them (after case folding).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTagAliases = {{
    {"YEAR", "DATE"},
    {"TRACK", "TRACKNUMBER"},
    {"TOTALTRACKS", "TRACKTOTAL"},
    {"TRACKSTOTAL", "TRACKTOTAL"},
    {"DISC", "DISCNUMBER"},
    {"DISCNO", "DISCNUMBER"},
    {"TOTALDISCS", "DISCTOTAL"},
    {"DISCSTOTAL", "DISCTOTAL"},
    {"ALBUM ARTIST", "ALBUMARTIST"},
    {"ALBUM_ARTIST", "ALBUMARTIST"},
    {"CATALOG", "BARCODE"},
    {"ENCODED-BY", "ENCODEDBY"},
}};

// The row of `name` (a normalised name); nullptr when it has none.
inline const TTagMapping* TagMappingOf(std::string_view name) {
  for (const auto& m : kTagMappings)
    if (name == m.Name) return &m;
  return nullptr;
}

// The field that a RIFF INFO chunk id gives; empty when none does. IPRT is
// the track field of older writers.
inline std::string_view TagNameOfInfoId(std::string_view id) {
  if (id == "IPRT") return "TRACKNUMBER";
  for (const auto& m : kTagMappings)
    if (m.Info && id == m.Info) return m.Name;
  return {};
}

// The model's name for `name`: ASCII letters in upper case, another name of
// a field replaced by the field's own. Empty when `name` cannot name a
// Vorbis comment field (empty, or holding "=" or a byte outside 0x20..0x7D).
inline std::string NormalTagName(std::string_view name) {
  if (name.empty()) return {};
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c < 0x20 || c > 0x7D || c == '=') return {};
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const auto& [alias, field] : kTagAliases)
    if (out == alias) return std::string(field);
  return out;
}

// Fields that say which program made a file. A source's are not carried
// over: the output's own encoder says who made it.
inline bool IsEncoderField(std::string_view name) {
  return name == "ENCODER" || name == "ENCODING" || name == "ENCODEDBY" || name == "ENCODERSETTINGS";
}

// The ID3v1 genre list (its byte is the index); the writer of MP3 files
// uses the same.
inline constexpr std::array<std::string_view, 148> kId3v1Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",  // 0
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",     // 10
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",  // 20
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",    // 28
    "Sound Clip", "Gospel", "Noise", "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative",  // 37
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",   // 46
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",  // 52
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native US", "Cabaret", "New Wave",          // 60
    "Psychedelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",    // 67
    "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock", "National Folk",  // 75
    "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",      // 83
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band",  // 91
    "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",  // 97
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",      // 105
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",   // 113
    "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass",       // 121
    "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",      // 128
    "Christian Gangsta", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",       // 136
    "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "SynthPop",             // 141
};

static_assert(kId3v1Genres[8] == "Jazz" && kId3v1Genres[12] == "Other" && kId3v1Genres[80] == "Folk" &&
              kId3v1Genres[131] == "Indie" && kId3v1Genres[147] == "SynthPop");

// The ID3v1 genre byte of `genre`: its place in the list (names compared
// without regard to case; a number "8" or "(8)" stands for itself), 12
// ("Other") for a genre the list lacks, 255 (none) for an empty one.
inline uint8_t Id3v1GenreByte(std::string_view genre) {
  constexpr uint8_t kNone = 255, kOther = 12;
  if (genre.empty()) return kNone;
  std::string_view digits = genre;
  if (digits.size() > 2 && digits.front() == '(' && digits.back() == ')') digits = digits.substr(1, digits.size() - 2);
  if (!digits.empty() && digits.size() <= 3 && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(std::string(digits));
    if (n < static_cast<int>(kId3v1Genres.size())) return static_cast<uint8_t>(n);
  }
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < kId3v1Genres.size(); ++i)
    if (std::ranges::equal(kId3v1Genres[i], genre, {}, lower, lower)) return static_cast<uint8_t>(i);
  return kOther;
}

// An embedded picture, as FLAC's PICTURE block and ID3v2's APIC frame hold
// one.
struct TAudioPicture {
  // What it shows, numbered as both formats number it: 3 is the front
  // cover, 0 "other".
  uint32_t Type = 3;
  std::string MimeType;     // "image/jpeg" or "image/png"
  std::string Description;  // UTF-8
  // As the source gave them; 0 when not known.
  uint32_t Width = 0, Height = 0, Depth = 0, Colors = 0;
  std::string Data;  // the image file's bytes
  bool operator==(const TAudioPicture&) const = default;
};

struct TAudioTag {
  std::string Name;
  std::string Value;
  bool operator==(const TAudioTag&) const = default;
};

class TAudioTags {
 public:
  // Replaces every value of `name` by `value`; an empty value removes the
  // field. A track or disc number "3/12" also sets the total. Nothing
  // happens for a name that NormalTagName refuses.
  void Set(std::string_view name, const std::string& value) {
    const std::string field = NormalTagName(name);
    if (field.empty()) return;
    Remove(field);
    if (const char* total = TotalOf(field)) {
      if (auto slash = value.find('/'); slash != std::string::npos) {
        Set(field, value.substr(0, slash));
        Set(total, value.substr(slash + 1));
        return;
      }
    }
    if (!value.empty()) fields_.push_back({field, value});
  }
  // Adds one more value of `name` (a field may repeat, as COMMENT does). A
  // track or disc number "3/12" also gives the total when there is none.
  void Add(std::string_view name, const std::string& value) {
    const std::string field = NormalTagName(name);
    if (field.empty() || value.empty()) return;
    if (const char* total = TotalOf(field)) {
      if (auto slash = value.find('/'); slash != std::string::npos) {
        Add(field, value.substr(0, slash));
        if (!Has(total)) Add(total, value.substr(slash + 1));
        return;
      }
    }
    fields_.push_back({field, value});
  }
  // Adds a field read from a source file: as Add, but the source's encoder
  // fields stay behind.
  void AddFromSource(std::string_view name, const std::string& value) {
    const std::string field = NormalTagName(name);
    if (!IsEncoderField(field)) Add(field, value);
  }
  void Remove(std::string_view name) {
    const std::string field = NormalTagName(name);
    std::erase_if(fields_, [&](const TAudioTag& t) { return t.Name == field; });
  }
  // The first value of `name`; empty when there is none.
  std::string Get(std::string_view name) const {
    const std::string field = NormalTagName(name);
    for (const auto& t : fields_)
      if (t.Name == field) return t.Value;
    return {};
  }
  bool Has(std::string_view name) const {
    const std::string field = NormalTagName(name);
    return std::any_of(fields_.begin(), fields_.end(), [&](const TAudioTag& t) { return t.Name == field; });
  }
  // Takes from `other` every field this one lacks (what is set here wins,
  // and a field repeated in `other` comes over whole), and its pictures
  // when this one has none.
  void FillFrom(const TAudioTags& other) {
    const TAudioTags before = *this;
    for (const auto& t : other.fields_)
      if (!before.Has(t.Name)) fields_.push_back(t);
    if (pictures_.empty() && skippedPictures_ == 0 && brokenPictures_ == 0) {
      pictures_ = other.pictures_;
      skippedPictures_ = other.skippedPictures_;
      brokenPictures_ = other.brokenPictures_;
    }
  }
  const std::vector<TAudioTag>& Fields() const { return fields_; }

  const std::vector<TAudioPicture>& Pictures() const { return pictures_; }
  void AddPicture(TAudioPicture picture) { pictures_.push_back(std::move(picture)); }
  void ClearPictures() {
    pictures_.clear();
    skippedPictures_ = 0;
    brokenPictures_ = 0;
  }
  // Pictures of the source left out for their size, for the one line that
  // says so when the outputs would have carried them.
  void NoteSkippedPicture() { ++skippedPictures_; }
  int SkippedPictures() const { return skippedPictures_; }
  // PICTURE blocks of the source whose fields do not add up (a length too
  // long or too short, no image): left out or cut, and said on one line.
  void NoteBrokenPicture() { ++brokenPictures_; }
  int BrokenPictures() const { return brokenPictures_; }

  bool Empty() const { return fields_.empty() && pictures_.empty(); }
  bool operator==(const TAudioTags&) const = default;

 private:
  // The field that holds the count of a numbered one.
  static const char* TotalOf(const std::string& field) {
    if (field == "TRACKNUMBER") return "TRACKTOTAL";
    if (field == "DISCNUMBER") return "DISCTOTAL";
    return nullptr;
  }

  std::vector<TAudioTag> fields_;
  std::vector<TAudioPicture> pictures_;
  int skippedPictures_ = 0;
  int brokenPictures_ = 0;
};

}  // namespace qm
