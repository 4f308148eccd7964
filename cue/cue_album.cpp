// SPDX-License-Identifier: GPL-3.0-or-later
#include "cue/cue_album.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <map>

#include "cue/cue_texts.h"
#include "cue/embedded_sheet.h"
#include "readers/reader_factory.h"
#include "cue/track_plan.h"
#include "platform/base/line_text.h"
#include "platform/fs/fs.h"

namespace qm::cue {

namespace {

constexpr size_t kMaxFileNameBytes = 255;

sources::TRawHint RawHintOf(TCueFileType type) {
  switch (type) {
    case TCueFileType::RawLittle: return sources::TRawHint::LittleEndian;
    case TCueFileType::RawBig: return sources::TRawHint::BigEndian;
    default: return sources::TRawHint::None;
  }
}

// Some rippers call any image BINARY: a file the probe knows as a container
// is read by its content whatever the sheet's word.
std::unique_ptr<TAudioFileIn> OpenReader(const std::string& path, TCueFileType type, const TReaderFactory& factory) {
  const sources::TSourceProbe probe = sources::ProbeSource(path, RawHintOf(type));
  if (!factory || probe.Format == sources::TSourceFormat::RawCd) return CreateSourceReader(probe, path);
  auto r = factory(path);
  r->SetFileName(path);
  return r;
}

struct TFormat {
  int32_t Rate, Channels, Bits;
  bool operator==(const TFormat&) const = default;
};

struct TProbe {
  TCueFileInfo Info;
  TFormat Format;
};

// The reader opened once to learn the file's format; raises ECueError at
// the FILE line when the readers do not take it.
TProbe ProbeFile(const TCueSheet& sheet, const TCueFile& file, const TReaderFactory& factory) {
  const auto notRecognised = [&] {
    return ECueError(sheet.Path, file.Line, texts::kFormatNotRecognised + ("« " + EscapeControls(file.Name) + " »"));
  };
  try {
    auto r = OpenReader(file.Path, file.Type, factory);
    TFileInHold hold(*r);
    if (!r->FormatRecognised() || !r->FormatSupported() || r->CachedSampleRate <= 0 || r->CachedChannels <= 0 ||
        r->CachedBitsPerSample <= 0)
      throw notRecognised();
    return {{r->TotalSamples, r->CachedSampleRate}, {r->CachedSampleRate, r->CachedChannels, r->CachedBitsPerSample}};
  } catch (const ECueError&) {
    throw;
  } catch (const std::exception&) {
    throw notRecognised();
  }
}

std::vector<TCueSource> SourcesOf(const TCueSheet& sheet, const std::vector<TCuePiece>& pieces) {
  std::vector<TCueSource> out;
  for (const auto& p : pieces) {
    const TCueFile& f = sheet.Files[static_cast<size_t>(p.File)];
    out.push_back({f.Path, f.Type, p.Start, p.End});
  }
  return out;
}

// Digital silence: every sample at its zero (128 for 8-bit unsigned).
bool IsDigitalSilence(const std::vector<TCueSource>& sources, const TReaderFactory& factory) {
  TCueAlbumTrack probe;
  probe.Sources = sources;
  auto in = MakeTrackInput(probe, factory);
  const uint8_t zero = in->BitsPerSample() == 8 ? 0x80 : 0x00;
  in->StartReading();
  std::vector<uint8_t> block(65536);
  bool silent = true;
  for (int32_t n; silent && (n = in->ReadData(block.data(), static_cast<int32_t>(block.size()))) > 0;)
    for (int32_t i = 0; i < n; ++i)
      if (block[static_cast<size_t>(i)] != zero) {
        silent = false;
        break;
      }
  in->FinishReading();
  return silent;
}

// Fields a whole-disc image's own tags may give every track; a file that is
// exactly one track gives its per-track fields too.
bool IsDiscField(const std::string& name) {
  return name != "TITLE" && name != "TRACKNUMBER" && name != "TRACKTOTAL" && name != "ISRC";
}

// A sheet kept inside the image describes the disc, not any one track.
bool IsSheetField(const std::string& name) { return name == "CUESHEET"; }

TAudioTags TagsOf(const TCueSheet& sheet, const TCuePlan& plan, const TCuePlannedTrack& planned) {
  const TCueTrack* t = planned.Track >= 0 ? &sheet.Tracks[static_cast<size_t>(planned.Track)] : nullptr;
  const auto either = [&](const std::string TCueTrack::*field, const std::string& disc) {
    return t && !(t->*field).empty() ? t->*field : disc;
  };
  TAudioTags tags;
  tags.Set("ALBUM", sheet.Title);
  tags.Set("ARTIST", either(&TCueTrack::Performer, sheet.Performer));
  tags.Set("ALBUMARTIST", sheet.Performer);
  if (t) tags.Set("TITLE", t->Title);
  tags.Set("TRACKNUMBER", std::to_string(planned.Number));
  tags.Set("TRACKTOTAL", std::to_string(plan.AudioTrackCount));
  tags.Set("DATE", sheet.Date);
  tags.Set("GENRE", sheet.Genre);
  tags.Set("COMPOSER", either(&TCueTrack::Songwriter, sheet.Songwriter));
  if (t) tags.Set("ISRC", t->Isrc);
  tags.Set("DISCNUMBER", sheet.DiscNumber);
  tags.Set("DISCTOTAL", sheet.TotalDiscs);
  tags.Set("BARCODE", sheet.Catalog);
  // The sheet's own remark goes after the program's comment, which the
  // writer puts first.
  tags.Set("COMMENT", sheet.Comment);
  return tags;
}

void FillFromFileTags(TAudioTags& tags, const TCueSheet& sheet, const std::vector<TCuePiece>& pieces,
                      const std::vector<TCueFileInfo>& infos, const TFileTagReader& read) {
  if (!read || pieces.empty()) return;
  const TCuePiece& first = pieces.front();
  const bool wholeFile = pieces.size() == 1 && first.Start == 0 && first.End == infos[static_cast<size_t>(first.File)].Frames;
  TAudioTags own;
  const TAudioTags fileTags = read(sheet.Files[static_cast<size_t>(first.File)].Path);
  for (const auto& f : fileTags.Fields())
    if (!IsSheetField(f.Name) && (wholeFile || IsDiscField(f.Name))) own.Add(f.Name, f.Value);
  for (const auto& p : fileTags.Pictures()) own.AddPicture(p);
  for (int i = 0; i < fileTags.SkippedPictures(); ++i) own.NoteSkippedPicture();
  tags.FillFrom(own);
}

std::string Printf(const char* text, const std::string& value) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, text, value.c_str());
  return buf;
}

// Where a path lands, so that "x.wav" and "./x.wav" are one file: the
// folders resolved as far as they exist.
std::string PlaceOf(const std::string& path) {
  std::error_code ec;
  auto place = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : place.string();
}

// The places of the files a sheet reads (the sheet first), known once.
struct TReadPlaces {
  explicit TReadPlaces(const TCueSheet& sheet) {
    places.push_back(PlaceOf(sheet.Path));
    for (const auto& f : sheet.Files) places.push_back(PlaceOf(f.Path));
  }
  std::vector<std::string> places;
};

// No output may replace another track's, the sheet, or a file it reads:
// checked for every track before the first one is written.
void CheckOutput(const TCueSheet& sheet, const TReadPlaces& read, int line, const std::string& output,
                 std::set<std::string>& taken) {
  const std::string shown = EscapeControls(output);
  const std::string place = PlaceOf(output);
  if (!taken.insert(place).second) throw ECueError(sheet.Path, line, Printf(texts::kOutputShared, shown));
  // A hard link shares no path with its file; only an existing output can be asked.
  const bool exists = FileExists(output);
  const auto same = [&](size_t k, const std::string& path) {
    return read.places[k] == place || (exists && fs::SameFile(output, path));
  };
  if (same(0, sheet.Path)) throw ECueError(sheet.Path, line, Printf(texts::kOutputIsSheet, shown));
  for (size_t k = 0; k < sheet.Files.size(); ++k)
    if (same(k + 1, sheet.Files[k].Path))
      throw ECueError(sheet.Path, sheet.Files[k].Line, Printf(texts::kOutputIsSheetFile, shown));
}

// Both the comment and the block give the tracks; when they disagree on
// where one starts, the comment (the whole sheet) is followed and the user
// told, once for the first track that differs.
void NoteDisagreement(TCueAlbum& album, const TCueSheet& block) {
  for (const auto& t : album.Tracks) {
    if (t.Number == 0 || t.Sources.empty()) continue;
    const TCueTrack* other = nullptr;
    for (const auto& b : block.Tracks)
      if (b.Number == t.Number) other = &b;
    const int64_t start = t.Sources.front().Start;
    if (other && other->Start() && other->Start()->Samples == start) continue;
    char note[256];
    std::snprintf(note, sizeof note, texts::kEmbeddedSheetsDisagree, t.Number);
    album.Notes.push_back(note);
    return;
  }
}

}  // namespace

std::string TrackFileName(int number, const std::string& title, const std::string& extension) {
  char nn[16];
  std::snprintf(nn, sizeof nn, "%02d", number);
  std::string name = nn;
  if (title.empty()) return name + extension;
  std::string clean;
  for (unsigned char c : title) clean += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  const std::string prefix = name + " - ";
  const size_t room = kMaxFileNameBytes > prefix.size() + extension.size() ? kMaxFileNameBytes - prefix.size() - extension.size() : 0;
  if (clean.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    clean.resize(cut);
  }
  return prefix + clean + extension;
}

std::unique_ptr<TCueTrackIn> MakeTrackInput(const TCueAlbumTrack& track, const TReaderFactory& openReader) {
  std::vector<TCueTrackIn::TPart> parts;
  for (const auto& s : track.Sources) parts.push_back({OpenReader(s.Path, s.Type, openReader), s.Start, s.End});
  return std::make_unique<TCueTrackIn>(std::move(parts));
}

namespace {

// The tracks of a sheet read from `sheetPath` (a sheet file, or an image
// that carries its sheet), their outputs beside it.
TCueAlbum AlbumOf(const TCueSheet& sheet, const std::string& sheetPath, const TCueAlbumOptions& options) {
  std::vector<TCueFileInfo> infos;
  std::vector<TFormat> shapes;  // a track's files must share one
  for (const auto& f : sheet.Files) {
    const TProbe probe = ProbeFile(sheet, f, options.OpenReader);
    infos.push_back(probe.Info);
    shapes.push_back(probe.Format);
  }
  const auto silent = [&](const std::vector<TCuePiece>& pieces) {
    return IsDigitalSilence(SourcesOf(sheet, pieces), options.OpenReader);
  };
  const TCuePlan plan = PlanTracks(sheet, infos, silent);

  TCueAlbum album;
  album.Sheet = sheetPath;
  album.Notes = sheet.Notes;
  for (int k : plan.SkippedDataTracks) {
    const TCueTrack& t = sheet.Tracks[static_cast<size_t>(k)];
    char line[160];
    std::snprintf(line, sizeof line, texts::kDataTrackSkipped, t.Number, t.Mode.c_str());
    album.Notes.push_back(line);
  }
  // Beside the sheet, named as the sheet's path is (a bare name stays bare).
  const std::string folder = !options.OutputDir.empty()                  ? options.OutputDir + "/"
                             : sheetPath.find('/') == std::string::npos ? std::string()
                                                                         : fs::FolderOf(sheetPath) + "/";
  std::set<std::string> taken;
  const TReadPlaces read(sheet);
  // An image's own tags are read once, however many tracks it holds.
  std::map<std::string, TAudioTags> fileTags;
  TFileTagReader readTagsOnce;
  if (options.ReadFileTags)
    readTagsOnce = [&](const std::string& path) -> TAudioTags {
      auto it = fileTags.find(path);
      if (it == fileTags.end()) it = fileTags.emplace(path, options.ReadFileTags(path)).first;
      return it->second;
    };
  for (const auto& planned : plan.Tracks) {
    const int line = planned.Track >= 0 ? sheet.Tracks[static_cast<size_t>(planned.Track)].Line : 1;
    for (const auto& p : planned.Pieces)
      if (!(shapes[static_cast<size_t>(p.File)] == shapes[static_cast<size_t>(planned.Pieces.front().File)]))
        throw ECueError(sheet.Path, line, texts::kMixedFormats);
    TCueAlbumTrack t;
    t.Number = planned.Number;
    t.Tags = TagsOf(sheet, plan, planned);
    FillFromFileTags(t.Tags, sheet, planned.Pieces, infos, readTagsOnce);
    t.OutputName = folder + TrackFileName(planned.Number, t.Tags.Get("TITLE"), options.Extension);
    CheckOutput(sheet, read, line, t.OutputName, taken);
    t.Sources = SourcesOf(sheet, planned.Pieces);
    t.Frames = planned.Frames();
    album.Tracks.push_back(std::move(t));
  }
  return album;
}

}  // namespace

TCueAlbum LoadCueAlbum(const std::string& sheetPath, const TCueAlbumOptions& options) {
  return AlbumOf(ReadCueSheet(sheetPath), sheetPath, options);
}

std::optional<TCueAlbum> LoadEmbeddedAlbum(const std::string& imagePath, const TCueAlbumOptions& options) {
  const TEmbeddedSheet embedded = ReadEmbeddedSheet(imagePath);
  if (!embedded.Comment.empty()) {
    TCueAlbum album = AlbumOf(ParseEmbeddedCueSheet(imagePath, embedded.Comment), imagePath, options);
    if (embedded.Block) NoteDisagreement(album, *embedded.Block);
    return album;
  }
  if (!embedded.Block) return std::nullopt;
  const TCueSheet& block = *embedded.Block;
  // A block of one track is the whole file, converted as one.
  int audio = 0;
  for (const auto& t : block.Tracks) audio += t.Audio;
  if (audio <= 1) return std::nullopt;
  std::set<int> numbers;
  for (const auto& t : block.Tracks) {
    if (!numbers.insert(t.Number).second) throw ECueError(imagePath, 0, texts::kRepeatedTrack);
    if (t.Audio && !t.Start()) throw ECueError(imagePath, 0, texts::kTrackWithoutStart);
  }
  return AlbumOf(block, imagePath, options);
}

}  // namespace qm::cue
