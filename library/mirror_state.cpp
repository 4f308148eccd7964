// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/mirror_state.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/base/record_fields.h"
#include "platform/fs/atomic_replace.h"

namespace qm::library {

namespace {

// Holds no tab and equals no tag, so Read passes over it.
constexpr std::string_view kHeader = "# quillmoor : ce que ce programme a écrit ici ; ne pas modifier\n";

// The whole field must be a number: "12x" stops at the x and an empty field does not parse, so
// both give false.
bool Number(std::string_view s, int64_t& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool StampFields(std::string_view size, std::string_view mtime, TFileStamp& stamp) {
  return Number(size, stamp.Size) && Number(mtime, stamp.MtimeNs);
}

std::string StampText(const TFileStamp& s) { return std::to_string(s.Size) + '\t' + std::to_string(s.MtimeNs); }

const char* KindWord(TSourceKind k) {
  switch (k) {
    case TSourceKind::Audio: return "audio";
    case TSourceKind::Lossy: return "lossy";
    case TSourceKind::Sheet: return "sheet";
  }
  return "audio";
}

// The inverse of KindWord, so the words must agree in both. An unknown word gives nothing, and
// Read then passes over that unit.
std::optional<TSourceKind> KindOf(std::string_view w) {
  if (w == "audio") return TSourceKind::Audio;
  if (w == "lossy") return TSourceKind::Lossy;
  if (w == "sheet") return TSourceKind::Sheet;
  return std::nullopt;
}

// The record files of a state folder, oldest first, so newer ones win.
std::vector<std::string> RecordFiles(const std::string& folder) {
  std::vector<std::pair<int64_t, std::string>> found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      // Accepts "etat" and names such as "etat.2-4", but not "etats".
      if (name != "etat" && name.substr(0, 5) != "etat.") continue;
      const std::string path = folder + "/" + std::string(name);
      if (auto stamp = StampOf(path)) found.emplace_back(stamp->MtimeNs, path);
    }
    ::closedir(d);
  }
  // Pairs sort by time, then by path on a tie, so files with equal times are still read in a
  // settled order.
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [t, p] : found) paths.push_back(std::move(p));
  return paths;
}

}  // namespace

// "Rock/One/01.flac" gives "Rock/One" and "01.flac" gives "", while the sheet "Rock/One/cd.cue"
// gives its own key, so two sheets in one folder count as two albums.
std::string AlbumKey(const std::string& key, bool sheet) {
  if (sheet) return key;
  const size_t slash = key.rfind('/');
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Feeds the files, oldest first, into one state, so a unit in a newer file replaces the one with
// the same key from an older file. A file that cannot be read is left out and the others still
// count.
TMirrorState TMirrorState::Load(const std::string& destination) {
  TMirrorState state;
  for (const std::string& path : RecordFiles(destination + "/" + kStateFolder)) {
    std::optional<std::string> text;
    if (fs::ReadFileContents(path, text).empty() && text) state.Read(*text);
  }
  return state;
}

// Goes line by line and commits a unit only at its E line, so a half-written unit does not replace
// a complete earlier one. A line whose tag, field count or numbers do not fit is ignored. Repeated
// calls add to what the state already holds.
void TMirrorState::Read(const std::string& text) {
  std::optional<TUnitRecord> open;  // a unit whose E line has not come yet
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without its end was cut by a kill: it does not count.
    if (end == std::string::npos) break;
    const auto f = SplitFields(std::string_view(text).substr(start, end - start));
    start = end + 1;
    const std::string_view tag = f[0];
    TFileStamp stamp;
    if (tag == "U" && f.size() == 4) {
      const auto kind = KindOf(f[2]);
      open.reset();
      // An unknown kind leaves `open` empty, so the unit's I, O and E lines have nothing to join
      // and are ignored.
      if (kind) open = TUnitRecord{UnescapeField(f[1]), *kind, std::string(f[3]), {}, {}};
    } else if (tag == "I" && f.size() == 5 && open && f[1].size() == 1 && StampFields(f[3], f[4], stamp)) {
      open->Inputs.push_back({UnescapeField(f[2]), static_cast<TInputRole>(f[1][0]), stamp});
    } else if (tag == "O" && f.size() == 4 && open && StampFields(f[2], f[3], stamp)) {
      open->Outputs.push_back({UnescapeField(f[1]), stamp});
    } else if (tag == "E" && open) {
      // The subscript copies the key before the assignment moves the record away; std::move by
      // itself moves nothing.
      units_[open->Key] = std::move(*open);
      open.reset();
    } else if (tag == "N" && f.size() == 4 && StampFields(f[2], f[3], stamp)) {
      others_[UnescapeField(f[1])] = stamp;
    } else if (tag == "R" && f.size() == 4 && StampFields(f[2], f[3], stamp)) {
      orphans_[UnescapeField(f[1])] = stamp;
    } else if (tag == "D" && f.size() == 2) {
      folders_.insert(UnescapeField(f[1]));
    }
  }
  // An output a unit claims again is no orphan.
  IndexOutputs();
  for (const std::string& rel : outputs_) orphans_.erase(rel);
  for (const auto& [rel, stamp] : orphans_) outputs_.insert(rel);
}

void TMirrorState::IndexOutputs() {
  outputs_.clear();
  for (const auto& [key, unit] : units_)
    for (const TRecordOutput& o : unit.Outputs) outputs_.insert(o.Rel);
  for (const auto& [rel, stamp] : orphans_) outputs_.insert(rel);
}

const TUnitRecord* TMirrorState::Unit(const std::string& key) const {
  const auto it = units_.find(key);
  return it == units_.end() ? nullptr : &it->second;
}

bool TMirrorState::KnownOther(const std::string& key, const TFileStamp& stamp) const {
  const auto it = others_.find(key);
  return it != others_.end() && it->second == stamp;
}

// The old record has to be read before it is overwritten. If it named a.ogg and b.ogg and the new
// one names only a.ogg, b.ogg becomes an orphan and keeps its recorded stamp, by which the file
// can still be recognised.
void TMirrorState::Put(TUnitRecord record) {
  if (const TUnitRecord* old = Unit(record.Key))
    for (const TRecordOutput& o : old->Outputs) {
      const bool still = std::any_of(record.Outputs.begin(), record.Outputs.end(),
                                     [&](const TRecordOutput& n) { return n.Rel == o.Rel; });
      if (!still) orphans_[o.Rel] = o.Stamp;
    }
  for (const TRecordOutput& o : record.Outputs) {
    orphans_.erase(o.Rel);
    outputs_.insert(o.Rel);
  }
  others_.erase(record.Key);
  units_[record.Key] = std::move(record);
}

void TMirrorState::DropOutput(const std::string& key, const std::string& rel) {
  const auto it = units_.find(key);
  if (it == units_.end()) return;
  std::erase_if(it->second.Outputs, [&](const TRecordOutput& o) { return o.Rel == rel; });
  if (it->second.Outputs.empty()) units_.erase(it);
  // The path may also stand among the orphans; NamesOutput must then go on answering true for it.
  if (!orphans_.count(rel)) outputs_.erase(rel);
}

// Kind and digest are written without escaping, so they must hold no tab or line end. E comes
// last, so a unit whose appending was cut short is ignored by Read.
std::string TMirrorState::UnitText(const TUnitRecord& r) {
  std::string t = "U\t" + EscapeField(r.Key) + '\t' + KindWord(r.Kind) + '\t' + r.Digest + '\n';
  for (const TRecordInput& i : r.Inputs)
    t += std::string("I\t") + static_cast<char>(i.Role) + '\t' + EscapeField(i.Key) + '\t' + StampText(i.Stamp) + '\n';
  for (const TRecordOutput& o : r.Outputs) t += "O\t" + EscapeField(o.Rel) + '\t' + StampText(o.Stamp) + '\n';
  return t + "E\n";
}

std::string TMirrorState::FolderText(const std::string& rel) { return "D\t" + EscapeField(rel) + '\n'; }

std::string TMirrorState::Text(const std::function<bool(const std::string&)>& keep) const {
  std::string t(kHeader);
  // An empty `keep` is tested first, since calling an empty std::function throws. Sheets are
  // chosen by their own key, other units by their folder.
  const auto kept = [&](const std::string& key, bool sheet) { return !keep || keep(AlbumKey(key, sheet)); };
  for (const auto& [key, unit] : units_)
    if (kept(key, unit.Kind == TSourceKind::Sheet)) t += UnitText(unit);
  for (const auto& [key, stamp] : others_)
    if (kept(key, false)) t += "N\t" + EscapeField(key) + '\t' + StampText(stamp) + '\n';
  for (const auto& [rel, stamp] : orphans_)
    if (kept(rel, false)) t += "R\t" + EscapeField(rel) + '\t' + StampText(stamp) + '\n';
  // Folders are no one's share: every file keeps all it knows.
  for (const std::string& rel : folders_) t += FolderText(rel);
  return t;
}

}  // namespace qm::library
