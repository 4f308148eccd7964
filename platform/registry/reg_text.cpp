#include "platform/registry/reg_text.h"

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "platform/registry/registry_error.h"

namespace qm {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

TRegTree::TPath LowerPath(const TRegTree::TPath& path) {
  TRegTree::TPath lowered;
  lowered.reserve(path.size());
  for (const auto& name : path) lowered.push_back(Lower(name));
  return lowered;
}

bool IsPrefix(const TRegTree::TPath& prefix, const TRegTree::TPath& path) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Reads the export format line by line. Besides the tree it keeps every
// line as read, so that Format can give back what nobody changed.
class TParser {
 public:
  struct TLine {
    std::string_view Content;  // without line ending, trimmed of a byte order mark
    size_t Begin, End;         // in the text, line ending included
  };

  // Views into `text`, which outlives the parser.
  TParser(const std::string& text, const std::string& fileName) : fileName_(fileName) {
    const std::string_view all(text);
    lines_.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
    for (size_t pos = 0; pos < all.size();) {
      size_t nl = all.find('\n', pos);
      size_t end = nl == std::string::npos ? all.size() : nl + 1;
      TLine line{all.substr(pos, (nl == std::string::npos ? all.size() : nl) - pos), pos, end};
      if (!line.Content.empty() && line.Content.back() == '\r') line.Content.remove_suffix(1);
      lines_.push_back(line);
      pos = end;
    }
    // A file saved by an editor may start with a UTF-8 byte order mark.
    if (!lines_.empty() && lines_[0].Content.starts_with("\xEF\xBB\xBF")) lines_[0].Content.remove_prefix(3);
  }

  template <typename TSourceLine>
  TRegTree Run(std::vector<TSourceLine>& source, std::vector<TRegValue>& values,
               std::vector<TRegTree::TPath>& sectionKeys) {
    TRegTree tree;
    source.resize(lines_.size());
    for (size_t n = 0; n < lines_.size(); ++n) {
      source[n].Begin = lines_[n].Begin;
      source[n].End = lines_[n].End;
    }
    size_t i = 0;
    while (i < lines_.size() && Blank(lines_[i].Content)) ++i;
    if (i == lines_.size()) return tree;  // an empty file is an empty registry
    if (Trim(lines_[i].Content) != kRegFileHeader)
      Fail(i, "does not start with \"" + std::string(kRegFileHeader) + "\"");
    TRegKey* key = nullptr;
    for (++i; i < lines_.size(); ++i) {
      const std::string_view line = Trim(lines_[i].Content);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        TRegTree::TPath path = SectionPath(i, line);
        key = &tree.Create(path);
        source[i].Kind = TSourceLine::TKind::Section;
        sectionKeys.push_back(LowerPath(path));
      } else if (!key) {
        Fail(i, "holds a value outside any key");
      } else {
        size_t first = i;
        source[first].Parsed = static_cast<uint32_t>(values.size());
        i = ParseValue(i, *key, values.emplace_back());
        source[first].Kind = TSourceLine::TKind::Value;
        for (size_t c = first + 1; c <= i; ++c) source[c].Kind = TSourceLine::TKind::Continuation;
      }
    }
    return tree;
  }

 private:
  static bool Blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string::npos; }
  static std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }

  [[noreturn]] void Fail(size_t line, const std::string& what) const {
    throw ERegistryException("The registry file " + fileName_ + " is not in the registry export format: line " +
                             std::to_string(line + 1) + " " + what);
  }

  TRegTree::TPath SectionPath(size_t i, std::string_view line) {
    // A key name may itself hold ']', so the section ends at the last one.
    size_t close = line.rfind(']');
    if (close != line.size() - 1) Fail(i, "has a key section without its closing ']'");
    std::string full(line.substr(1, close - 1));
    if (!full.empty() && full[0] == '-') Fail(i, "asks for a key to be deleted");
    const std::string root = kClassesRootName;
    if (Lower(full.substr(0, root.size())) != Lower(root) || (full.size() > root.size() && full[root.size()] != '\\'))
      Fail(i, "names a key outside " + root);
    if (full.size() == root.size()) return {};
    try {
      return SplitKeyPath(full.substr(root.size() + 1));
    } catch (const ERegistryException&) {
      Fail(i, "has an empty key name");
    }
  }

  // Reads a quoted string starting at s[pos] == '"'; leaves pos after it.
  std::string Quoted(size_t i, std::string_view s, size_t& pos) {
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
      char c = s[pos];
      if (c == '"') {
        ++pos;
        return out;
      }
      if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) c = s[++pos];
      out += c;
    }
    Fail(i, "has a string without its closing quote");
  }

  // Parses the value starting on line i into `value` and `key`; returns the
  // last line it used.
  size_t ParseValue(size_t i, TRegKey& key, TRegValue& value) {
    const std::string_view line = Trim(lines_[i].Content);
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      value.Name = Quoted(i, line, pos);
    } else {
      Fail(i, "is neither a key section nor a value");
    }
    if (pos >= line.size() || line[pos] != '=') Fail(i, "has a value name without '='");
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
      value.Data = Quoted(i, line, pos);
      if (pos != line.size()) Fail(i, "has text after a string value");
    } else {
      if (pos >= line.size() || line[pos] == '-') Fail(i, "has a value without data");
      value.IsString = false;
      value.Data = std::string(line.substr(pos));
      // Binary data continues on the next line after a trailing backslash.
      while (value.Data.back() == '\\' && i + 1 < lines_.size()) {
        value.Data += '\n';
        value.Data += lines_[++i].Content;
      }
    }
    if (TRegValue* existing = FindValue(key, value.Name)) *existing = value;
    else key.Values.push_back(value);
    return i;
  }

  std::string fileName_;
  std::vector<TLine> lines_;
};

}  // namespace

TRegTree::TPath SplitKeyPath(const std::string& key) {
  TRegTree::TPath path;
  if (key.empty()) return path;
  size_t start = 0;
  for (;;) {
    size_t sep = key.find('\\', start);
    std::string name = key.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (name.empty() || HasLineBreak(name)) throw ERegistryException("Invalid registry key name \"" + key + "\"");
    path.push_back(std::move(name));
    if (sep == std::string::npos) return path;
    start = sep + 1;
  }
}

std::string JoinKeyPath(const TRegTree::TPath& path) {
  std::string s = kClassesRootName;
  for (const auto& name : path) s += "\\" + name;
  return s;
}

std::string QuoteRegString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

const TRegValue* FindValue(const TRegKey& key, const std::string& name) {
  const std::string lowered = Lower(name);
  for (const auto& value : key.Values)
    if (Lower(value.Name) == lowered) return &value;
  return nullptr;
}

TRegValue* FindValue(TRegKey& key, const std::string& name) {
  return const_cast<TRegValue*>(FindValue(std::as_const(key), name));
}

const TRegKey* TRegTree::Find(const TPath& path) const {
  if (path.empty()) return &root_;
  auto it = keys_.find(LowerPath(path));
  return it == keys_.end() ? nullptr : &it->second;
}

TRegKey* TRegTree::Find(const TPath& path) {
  TRegKey* key = const_cast<TRegKey*>(std::as_const(*this).Find(path));
  if (tracking_ && key) NoteBeforeChange(LowerPath(path), key);
  return key;
}

void TRegTree::NoteBeforeChange(const TPath& lowered, const TRegKey* key) {
  if (before_.count(lowered)) return;
  if (key) before_.emplace(lowered, key->Values);
  else before_.emplace(lowered, std::nullopt);
}

TRegKey& TRegTree::Create(const TPath& path) {
  if (path.empty()) {
    if (tracking_) NoteBeforeChange({}, &root_);
    return root_;
  }
  TPath lowered;
  TRegKey* key = nullptr;
  for (size_t n = 0; n < path.size(); ++n) {
    lowered.push_back(Lower(path[n]));
    auto [it, added] = keys_.try_emplace(lowered);
    if (tracking_) NoteBeforeChange(lowered, added ? nullptr : &it->second);
    if (added) {  // below existing keys, in their case
      if (key) it->second.Path = key->Path;
      it->second.Path.push_back(path[n]);
    }
    key = &it->second;
  }
  return *key;
}

bool TRegTree::Delete(const TPath& path) {
  if (path.empty()) return false;  // the root is never removed
  const TPath lowered = LowerPath(path);
  auto first = keys_.lower_bound(lowered);
  auto last = first;
  while (last != keys_.end() && IsPrefix(lowered, last->first)) ++last;
  if (first == last) return false;
  keys_.erase(first, last);
  return true;
}

std::vector<std::string> TRegTree::SubKeyNames(const TPath& path) const {
  const TPath lowered = LowerPath(path);
  std::vector<std::string> names;
  for (auto it = keys_.upper_bound(lowered); it != keys_.end() && IsPrefix(lowered, it->first); ++it)
    if (it->first.size() == lowered.size() + 1) names.push_back(it->second.Path.back());
  return names;
}

TRegTree TRegTree::Parse(std::string text, const std::string& fileName) {
  std::vector<TSourceLine> source;
  std::vector<TRegValue> values;
  std::vector<TPath> sectionKeys;
  TRegTree tree = TParser(text, fileName).Run(source, values, sectionKeys);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return tree;  // nothing worth keeping: Format writes the canonical form
  tree.text_ = std::move(text);  // the parser's views into it are done with
  tree.source_ = std::move(source);
  tree.parsedValues_ = std::move(values);
  if (tree.Lines(0, 1).ends_with("\r\n")) tree.eol_ = "\r\n";

  // A section's block starts after the previous section's last value (after
  // the file's header line for the first): of the blank and comment lines
  // in between, those from the first blank line on lead up to this section;
  // comments right under a value stay with that value's section. Comments
  // with no blank line at all describe the section below.
  using K = TSourceLine::TKind;
  auto blank = [&tree](size_t i) { return tree.Lines(i, i + 1).find_first_not_of(" \t\r\n") == std::string::npos; };
  size_t floor = 0;
  while (floor < tree.source_.size() && blank(floor)) ++floor;
  ++floor;  // the header line
  size_t k = 0;
  tree.blocks_.reserve(sectionKeys.size());
  for (size_t i = 0; i < tree.source_.size(); ++i) {
    if (tree.source_[i].Kind != K::Section) continue;
    TBlock block;
    block.Header = i;
    block.Key = std::move(sectionKeys[k++]);
    block.Begin = floor;
    while (block.Begin < i && !blank(block.Begin)) ++block.Begin;
    if (block.Begin == i) block.Begin = floor;
    block.ValuesEnd = i + 1;
    while (block.ValuesEnd < tree.source_.size() && (tree.source_[block.ValuesEnd].Kind == K::Value ||
                                                     tree.source_[block.ValuesEnd].Kind == K::Continuation ||
                                                     tree.source_[block.ValuesEnd].Kind == K::Other)) {
      if (tree.source_[block.ValuesEnd].Kind == K::Other) {
        size_t next = block.ValuesEnd;
        while (next < tree.source_.size() && tree.source_[next].Kind == K::Other) ++next;
        if (next == tree.source_.size() || tree.source_[next].Kind == K::Section) break;
        block.ValuesEnd = next;  // blank or comment lines between two values
        continue;
      }
      ++block.ValuesEnd;
    }
    if (!tree.blocks_.empty()) tree.blocks_.back().End = block.Begin;
    floor = block.ValuesEnd;
    tree.blocks_.push_back(block);
  }
  if (!tree.blocks_.empty()) tree.blocks_.back().End = tree.source_.size();
  tree.tracking_ = true;
  return tree;
}

const TRegKey* TRegTree::FindLowered(const TPath& lowered) const {
  if (lowered.empty()) return &root_;
  auto it = keys_.find(lowered);
  return it == keys_.end() ? nullptr : &it->second;
}

std::string_view TRegTree::Lines(size_t from, size_t to) const {
  if (from >= to) return {};
  return std::string_view(text_).substr(source_[from].Begin, source_[to - 1].End - source_[from].Begin);
}

bool TRegTree::ChangedSinceParse(const TPath& lowered, const TRegKey& key) const {
  auto it = before_.find(lowered);
  return it != before_.end() && (!it->second || *it->second != key.Values);
}

void TRegTree::AppendValue(std::string& out, const TRegValue& value) const {
  out += value.Name.empty() ? "@" : QuoteRegString(value.Name);
  out += "=" + (value.IsString ? QuoteRegString(value.Data) : value.Data) + eol_;
}

void TRegTree::AppendSection(std::string& out, const TRegKey& key) const {
  if (!out.empty() && out.back() != '\n') out += eol_;  // a last line without its line ending
  out += eol_ + "[" + JoinKeyPath(key.Path) + "]" + eol_;
  for (const auto& value : key.Values) AppendValue(out, value);
}

// A changed key's block: unchanged values keep their lines, changed ones are
// rewritten where they stand, gone ones are dropped; values the file never
// held follow the last value of the key's last block.
void TRegTree::AppendChangedBlock(std::string& out, const TBlock& block, const TRegKey& key, bool lastOfKey,
                                  std::vector<std::string>& written) const {
  using K = TSourceLine::TKind;
  auto seen = [&written](const std::string& name) {
    return std::find(written.begin(), written.end(), Lower(name)) != written.end();
  };
  for (size_t i = block.Begin; i < block.End; ++i) {
    const TSourceLine& line = source_[i];
    if (line.Kind == K::Value) {
      const TRegValue& parsed = parsedValues_[line.Parsed];
      const TRegValue* now = FindValue(key, parsed.Name);
      size_t last = i;
      while (last + 1 < block.End && source_[last + 1].Kind == K::Continuation) ++last;
      if (now && !seen(now->Name)) {
        if (*now == parsed)
          out += Lines(i, last + 1);
        else
          AppendValue(out, *now);
        written.push_back(Lower(now->Name));
      }
      i = last;
    } else {
      out += Lines(i, i + 1);
    }
    if (lastOfKey && i + 1 == block.ValuesEnd) {
      if (!out.empty() && out.back() != '\n') out += eol_;
      for (const auto& value : key.Values)
        if (!seen(value.Name)) {
          AppendValue(out, value);
          written.push_back(Lower(value.Name));
        }
    }
  }
}

std::string TRegTree::Format() const {
  if (source_.empty()) {
    std::string out = std::string(kRegFileHeader) + eol_;
    if (!root_.Values.empty()) AppendSection(out, root_);
    for (const auto& [lowered, key] : keys_) AppendSection(out, key);
    return out;
  }
  // Keys without a section of their own that need one.
  // A set, not a list: every key is looked up, and a large file has as many
  // sections as keys.
  std::set<TPath> sectioned;
  for (const auto& block : blocks_) sectioned.insert(block.Key);
  auto hasSection = [&sectioned](const TPath& p) { return sectioned.count(p) != 0; };
  std::vector<const TRegKey*> added;
  if (!root_.Values.empty() && !hasSection({}) && ChangedSinceParse({}, root_)) added.push_back(&root_);
  for (const auto& [lowered, key] : keys_)
    if (!hasSection(lowered) && ChangedSinceParse(lowered, key)) added.push_back(&key);

  // Where each new key goes: before block `at` (blocks_.size(): the end).
  // A key whose parent is new follows it; else it goes among the sections
  // of its nearest ancestor that has one: before the first of them that
  // sorts after it, or after the last of them.
  std::vector<size_t> at(added.size(), blocks_.size());
  for (size_t n = 0; n < added.size(); ++n) {
    const TPath key = LowerPath(added[n]->Path);
    if (n > 0 && !key.empty() && LowerPath(added[n - 1]->Path) == TPath(key.begin(), key.end() - 1)) {
      at[n] = at[n - 1];
      continue;
    }
    TPath ancestor(key.begin(), key.end() - (key.empty() ? 0 : 1));
    while (!ancestor.empty() && !hasSection(ancestor)) ancestor.pop_back();
    size_t first = 0;  // the ancestor's own section, when it has one
    if (!ancestor.empty())
      while (blocks_[first].Key != ancestor) ++first;
    std::optional<size_t> lastInside;
    at[n] = blocks_.size();
    for (size_t b = first; b < blocks_.size(); ++b) {
      if (!IsPrefix(ancestor, blocks_[b].Key)) continue;
      if (blocks_[b].Key != ancestor && key < blocks_[b].Key) {
        at[n] = b;
        break;
      }
      lastInside = b;
    }
    if (at[n] == blocks_.size() && lastInside && !ancestor.empty()) at[n] = *lastInside + 1;
  }

  std::string out;
  out.reserve(text_.size() + 4096);
  out += Lines(0, blocks_.empty() ? source_.size() : blocks_[0].Begin);
  std::multimap<size_t, const TRegKey*> addedAt;  // in the order of `added` for each place
  for (size_t n = 0; n < added.size(); ++n) addedAt.emplace(at[n], added[n]);
  std::map<TPath, size_t> lastBlockOf;
  for (size_t b = 0; b < blocks_.size(); ++b) lastBlockOf[blocks_[b].Key] = b;
  std::map<TPath, std::vector<std::string>> written;  // per changed key: values already written
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const TBlock& block = blocks_[b];
    for (auto [it, end] = addedAt.equal_range(b); it != end; ++it) AppendSection(out, *it->second);
    const TRegKey* key = FindLowered(block.Key);
    if (!key) continue;  // deleted, with the lines leading up to it
    if (!ChangedSinceParse(block.Key, *key)) {
      out += Lines(block.Begin, block.End);
      continue;
    }
    AppendChangedBlock(out, block, *key, lastBlockOf[block.Key] == b, written[block.Key]);
  }
  for (auto [it, end] = addedAt.equal_range(blocks_.size()); it != end; ++it) AppendSection(out, *it->second);
  return out;
}

}  // namespace qm
