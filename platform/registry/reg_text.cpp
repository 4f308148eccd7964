// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/reg_text.h"

#include <algorithm>
#include <utility>

#include "platform/registry/registry_error.h"

namespace qm {

namespace {

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n)
    if (LowerChar(a[n]) != LowerChar(b[n])) return false;
  return true;
}

// Case-blind order of names, byte by byte as lower-cased text sorts.
int CompareNames(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t n = 0; n < common; ++n) {
    const auto x = static_cast<unsigned char>(LowerChar(a[n])), y = static_cast<unsigned char>(LowerChar(b[n]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The keys from just below the root down to `key`.
void Chain(const TRegKey* key, std::vector<const TRegKey*>& chain) {
  chain.clear();
  for (; key && key->Parent(); key = key->Parent()) chain.push_back(key);
  std::reverse(chain.begin(), chain.end());
}

// Whether `a`'s path sorts before `b`'s: name by name, a parent before its
// children.
bool PathLess(const TRegKey* a, const TRegKey* b) {
  thread_local std::vector<const TRegKey*> ca, cb;
  Chain(a, ca);
  Chain(b, cb);
  for (size_t n = 0; n < ca.size() && n < cb.size(); ++n)
    if (int c = CompareNames(ca[n]->Name(), cb[n]->Name()); c != 0) return c < 0;
  return ca.size() < cb.size();
}

bool IsAncestorOrSelf(const TRegKey* ancestor, const TRegKey* key) {
  for (; key; key = key->Parent())
    if (key == ancestor) return true;
  return false;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string::npos; }

bool Blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string::npos; }

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads a quoted string starting at s[pos] == '"'; leaves pos after it.
// False when it has no closing quote.
bool Quoted(std::string_view s, size_t& pos, std::string& out) {
  for (++pos; pos < s.size();) {
    size_t stop = pos;  // a loop, not find_first_of, which looks up the two characters for every byte
    while (stop < s.size() && s[stop] != '\\' && s[stop] != '"') ++stop;
    if (stop == s.size()) break;
    out.append(s.substr(pos, stop - pos));  // the run without escapes at once
    pos = stop;
    if (s[pos] == '"') {
      ++pos;
      return true;
    }
    if (pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
    out += s[pos++];
  }
  return false;
}

}  // namespace

// Reads the export format line by line into a tree that keeps the text, so
// that Format can give back what nobody changed.
class TRegTextParser {
 public:
  TRegTextParser(TRegTree& tree, const std::string& fileName) : tree_(tree), fileName_(fileName) {}

  void Run() {
    const std::string_view all(*tree_.text_);
    auto& source = tree_.source_;
    size_t lines = 1;
    for (size_t nl = all.find('\n'); nl != std::string_view::npos; nl = all.find('\n', nl + 1)) ++lines;
    source.reserve(lines);
    // About one key in three lines, as in a file of sections with a value each.
    tree_.index_.reserve(source.capacity() / 3);
    for (size_t pos = 0; pos < all.size();) {
      source.push_back({pos});
      size_t nl = all.find('\n', pos);
      pos = nl == std::string::npos ? all.size() : nl + 1;
    }
    size_t i = 0;
    while (i < source.size() && Blank(tree_.Content(i))) ++i;
    if (i == source.size()) return;  // an empty file is an empty registry
    if (Trim(tree_.Content(i)) != kRegFileHeader)
      Fail(i, "does not start with \"" + std::string(kRegFileHeader) + "\"");
    using K = TRegTree::TSourceLine::TKind;
    TRegKey* key = nullptr;
    for (++i; i < source.size(); ++i) {
      const std::string_view line = Trim(tree_.Content(i));
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        key = &Section(i, line);
        source[i].Kind = K::Section;
        sectionKeys_.push_back(key);
      } else if (!key) {
        Fail(i, "holds a value outside any key");
      } else {
        TRegValue value;
        const size_t first = i;
        if (const char* what = ReadValue(tree_, i, value)) Fail(first, what);
        source[first].Kind = K::Value;
        for (size_t c = first + 1; c <= i; ++c) source[c].Kind = K::Continuation;
        if (TRegValue* existing = FindValue(*key, value.Name)) *existing = std::move(value);
        else key->Values.push_back(std::move(value));
      }
    }
  }

  // The keys of the sections, in file order.
  std::vector<TRegKey*>& SectionKeys() { return sectionKeys_; }

  // Reads the value starting on line i of the tree's text into `value`;
  // leaves i on the last line it used. The error, or nullptr.
  static const char* ReadValue(const TRegTree& tree, size_t& i, TRegValue& value) {
    const std::string_view line = Trim(tree.Content(i));
    size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      if (!Quoted(line, pos, value.Name)) return "has a string without its closing quote";
    } else {
      return "is neither a key section nor a value";
    }
    if (pos >= line.size() || line[pos] != '=') return "has a value name without '='";
    ++pos;
    if (pos < line.size() && line[pos] == '"') {
      if (!Quoted(line, pos, value.Data)) return "has a string without its closing quote";
      if (pos != line.size()) return "has text after a string value";
    } else {
      if (pos >= line.size() || line[pos] == '-') return "has a value without data";
      value.IsString = false;
      value.Data = std::string(line.substr(pos));
      // Binary data continues on the next line after a trailing backslash.
      while (value.Data.back() == '\\' && i + 1 < tree.source_.size()) {
        value.Data += '\n';
        value.Data += tree.Content(++i);
      }
    }
    return nullptr;
  }

 private:
  [[noreturn]] void Fail(size_t line, const std::string& what) const {
    throw ERegistryException("The registry file " + fileName_ + " is not in the registry export format: line " +
                             std::to_string(line + 1) + " " + what);
  }

  // The key of a section line, made with its parents; its names stay in the text.
  TRegKey& Section(size_t i, std::string_view line) {
    // A key name may itself hold ']', so the section ends at the last one.
    size_t close = line.rfind(']');
    if (close != line.size() - 1) Fail(i, "has a key section without its closing ']'");
    const std::string_view full = line.substr(1, close - 1);
    if (!full.empty() && full[0] == '-') Fail(i, "asks for a key to be deleted");
    const std::string_view root = kClassesRootName;
    if (!SameName(full.substr(0, root.size()), root) || (full.size() > root.size() && full[root.size()] != '\\'))
      Fail(i, "names a key outside " + std::string(root));
    TRegKey* key = &tree_.Root();
    if (full.size() == root.size()) return *key;
    for (size_t start = root.size() + 1;;) {
      const size_t sep = full.find('\\', start);
      const std::string_view name = full.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
      if (name.empty() || HasLineBreak(name)) Fail(i, "has an empty key name");
      bool added = false;
      key = &tree_.AddChild(*key, name, true, added);
      if (sep == std::string_view::npos) return *key;
      start = sep + 1;
    }
  }

  TRegTree& tree_;
  std::string fileName_;
  std::vector<TRegKey*> sectionKeys_;
};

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
  for (const auto& value : key.Values)
    if (SameName(value.Name, name)) return &value;
  return nullptr;
}

TRegValue* FindValue(TRegKey& key, const std::string& name) {
  return const_cast<TRegValue*>(FindValue(std::as_const(key), name));
}

size_t TRegTree::TChildHash::operator()(const TChildName& child) const {
  size_t h = std::hash<const void*>()(child.Parent) ^ 0xcbf29ce484222325ull;
  for (char c : child.Name) h = (h ^ static_cast<unsigned char>(LowerChar(c))) * 0x100000001b3ull;
  return h;
}

bool TRegTree::TChildEqual::operator()(const TChildName& a, const TChildName& b) const {
  return a.Parent == b.Parent && SameName(a.Name, b.Name);
}

std::vector<std::string> KeyPath(const TRegKey& key) {
  std::vector<std::string> path;
  for (const TRegKey* k = &key; k->Parent(); k = k->Parent()) path.emplace_back(k->Name());
  std::reverse(path.begin(), path.end());
  return path;
}

TRegTree::TRegTree() { keys_.emplace_back(); }

TRegKey* TRegTree::Child(const TRegKey& parent, std::string_view name) const {
  auto it = index_.find(TChildName{&parent, name});
  return it == index_.end() ? nullptr : *it;
}

TRegKey& TRegTree::AddChild(TRegKey& parent, std::string_view name, bool ownName, bool& added) {
  auto keep = [&]() -> std::string_view { return ownName ? name : std::string_view(ownNames_.emplace_back(name)); };
  if (TRegKey* key = Child(parent, name)) {
    added = !key->exists_;
    if (added) {  // made again, in the case asked for
      key->exists_ = true;
      key->name_ = keep();
    }
    return *key;
  }
  added = true;
  TRegKey& key = keys_.emplace_back();
  key.name_ = keep();
  key.parent_ = &parent;
  key.nextSibling_ = parent.firstChild_;
  parent.firstChild_ = &key;
  index_.insert(&key);
  return key;
}

const TRegKey* TRegTree::FindKey(const TPath& path) const {
  const TRegKey* key = &Root();
  for (const auto& name : path)
    if (!(key = Child(*key, name))) return nullptr;
  return key->exists_ ? key : nullptr;
}

const TRegKey* TRegTree::Find(const TPath& path) const { return FindKey(path); }

TRegKey* TRegTree::Find(const TPath& path) {
  TRegKey* key = const_cast<TRegKey*>(FindKey(path));
  if (tracking_ && key) NoteBeforeChange(*key, true);
  return key;
}

void TRegTree::NoteBeforeChange(TRegKey& key, bool existed) {
  if (key.noted_) return;
  key.noted_ = true;
  if (existed) before_.emplace(&key, key.Values);
  else before_.emplace(&key, std::nullopt);
}

TRegKey& TRegTree::Create(const TPath& path) {
  TRegKey* key = &Root();
  if (tracking_) NoteBeforeChange(*key, true);
  for (const auto& name : path) {
    bool added = false;
    key = &AddChild(*key, name, false, added);
    if (tracking_) NoteBeforeChange(*key, !added);
  }
  return *key;
}

bool TRegTree::Delete(const TPath& path) {
  if (path.empty()) return false;  // the root is never removed
  TRegKey* key = const_cast<TRegKey*>(FindKey(path));
  if (!key) return false;
  std::vector<TRegKey*> pending{key};
  while (!pending.empty()) {
    TRegKey* k = pending.back();
    pending.pop_back();
    if (!k->exists_) continue;  // and so is everything below it
    k->exists_ = false;
    k->Values.clear();
    for (TRegKey* c = k->firstChild_; c; c = c->nextSibling_) pending.push_back(c);
  }
  return true;
}

std::vector<const TRegKey*> TRegTree::SortedChildren(const TRegKey& key) {
  // Lower-cased once, so that the sort compares plain bytes: the root of a
  // large file has tens of thousands of subkeys.
  std::vector<std::pair<std::string, const TRegKey*>> named;
  for (const TRegKey* c = key.firstChild_; c; c = c->nextSibling_) {
    if (!c->exists_) continue;
    std::string lowered(c->Name());
    for (char& ch : lowered) ch = LowerChar(ch);
    named.emplace_back(std::move(lowered), c);
  }
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const TRegKey*> children;
  children.reserve(named.size());
  for (const auto& entry : named) children.push_back(entry.second);
  return children;
}

std::vector<std::string> TRegTree::SubKeyNames(const TPath& path) const {
  std::vector<std::string> names;
  const TRegKey* key = FindKey(path);
  if (!key) return names;
  for (const TRegKey* c : SortedChildren(*key)) names.emplace_back(c->Name());
  return names;
}

TRegTree TRegTree::Parse(std::string text, const std::string& fileName) {
  TRegTree tree;
  const bool blankFile = text.find_first_not_of(" \t\r\n") == std::string::npos;
  tree.text_ = std::make_unique<std::string>(std::move(text));
  TRegTextParser parser(tree, fileName);
  parser.Run();
  if (blankFile) {  // nothing worth keeping: Format writes the canonical form
    tree.text_.reset();
    tree.source_.clear();
    return tree;
  }
  if (tree.Lines(0, 1).ends_with("\r\n")) tree.eol_ = "\r\n";

  // A section's block starts after the previous section's last value (after
  // the file's header line for the first): of the blank and comment lines
  // in between, those from the first blank line on lead up to this section;
  // comments right under a value stay with that value's section. Comments
  // with no blank line at all describe the section below.
  using K = TSourceLine::TKind;
  const auto& source = tree.source_;
  auto blank = [&tree](size_t i) { return tree.Lines(i, i + 1).find_first_not_of(" \t\r\n") == std::string::npos; };
  size_t floor = 0;
  while (floor < source.size() && blank(floor)) ++floor;
  ++floor;  // the header line
  std::vector<TRegKey*>& sectionKeys = parser.SectionKeys();
  size_t k = 0;
  tree.blocks_.reserve(sectionKeys.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i].Kind != K::Section) continue;
    size_t begin = floor;
    while (begin < i && !blank(begin)) ++begin;
    if (begin == i) begin = floor;
    size_t valuesEnd = i + 1;
    while (valuesEnd < source.size() && source[valuesEnd].Kind != K::Section) {
      if (source[valuesEnd].Kind == K::Other) {
        size_t next = valuesEnd;
        while (next < source.size() && source[next].Kind == K::Other) ++next;
        if (next == source.size() || source[next].Kind == K::Section) break;
        valuesEnd = next;  // blank or comment lines between two values
        continue;
      }
      ++valuesEnd;
    }
    TBlock block{static_cast<uint32_t>(begin), static_cast<uint32_t>(i), static_cast<uint32_t>(valuesEnd), 0,
                 sectionKeys[k++]};
    if (!tree.blocks_.empty()) tree.blocks_.back().End = block.Begin;
    floor = valuesEnd;
    const auto b = static_cast<uint32_t>(tree.blocks_.size());
    if (block.Key->firstBlock_ == TRegKey::kNoBlock) block.Key->firstBlock_ = b;
    block.Key->lastBlock_ = b;
    tree.blocks_.push_back(block);
  }
  if (!tree.blocks_.empty()) tree.blocks_.back().End = static_cast<uint32_t>(source.size());
  tree.tracking_ = true;
  return tree;
}

size_t TRegTree::LineEnd(size_t line) const { return line + 1 < source_.size() ? source_[line + 1].Begin : text_->size(); }

std::string_view TRegTree::Lines(size_t from, size_t to) const {
  if (from >= to) return {};
  return std::string_view(*text_).substr(source_[from].Begin, LineEnd(to - 1) - source_[from].Begin);
}

std::string_view TRegTree::Content(size_t line) const {
  std::string_view s = Lines(line, line + 1);
  if (s.ends_with('\n')) s.remove_suffix(1);
  if (s.ends_with('\r')) s.remove_suffix(1);
  // A file saved by an editor may start with a UTF-8 byte order mark.
  if (line == 0 && s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return s;
}

bool TRegTree::ChangedSinceParse(const TRegKey& key) const {
  if (!key.noted_) return false;
  const auto& before = before_.at(&key);
  return !before || *before != key.Values;
}

void TRegTree::AppendValue(std::string& out, const TRegValue& value) const {
  out += value.Name.empty() ? "@" : QuoteRegString(value.Name);
  out += "=" + (value.IsString ? QuoteRegString(value.Data) : value.Data) + eol_;
}

void TRegTree::AppendSection(std::string& out, const TRegKey& key) const {
  if (!out.empty() && out.back() != '\n') out += eol_;  // a last line without its line ending
  out += eol_ + "[" + JoinKeyPath(KeyPath(key)) + "]" + eol_;
  for (const auto& value : key.Values) AppendValue(out, value);
}

// A changed key's block: unchanged values keep their lines, changed ones are
// rewritten where they stand, gone ones are dropped; values the file never
// held follow the last value of the key's last block.
void TRegTree::AppendChangedBlock(std::string& out, const TBlock& block, const TRegKey& key, bool lastOfKey,
                                  std::vector<std::string>& written) const {
  using K = TSourceLine::TKind;
  auto seen = [&written](const std::string& name) {
    return std::any_of(written.begin(), written.end(), [&name](const std::string& w) { return SameName(w, name); });
  };
  for (size_t i = block.Begin; i < block.End; ++i) {
    if (source_[i].Kind == K::Value) {
      // The value as this line wrote it, read again: only changed keys need it.
      TRegValue parsed;
      const size_t first = i;
      TRegTextParser::ReadValue(*this, i, parsed);
      const TRegValue* now = FindValue(key, parsed.Name);
      if (now && !seen(now->Name)) {
        if (*now == parsed)
          out += Lines(first, i + 1);
        else
          AppendValue(out, *now);
        written.push_back(now->Name);
      }
    } else {
      out += Lines(i, i + 1);
    }
    if (lastOfKey && i + 1 == block.ValuesEnd) {
      if (!out.empty() && out.back() != '\n') out += eol_;
      for (const auto& value : key.Values)
        if (!seen(value.Name)) {
          AppendValue(out, value);
          written.push_back(value.Name);
        }
    }
  }
}

void TRegTree::AppendAll(std::string& out, const TRegKey& key) const {
  for (const TRegKey* child : SortedChildren(key)) {
    AppendSection(out, *child);
    AppendAll(out, *child);
  }
}

std::string TRegTree::Format() const {
  if (source_.empty()) {
    std::string out = std::string(kRegFileHeader) + eol_;
    if (!Root().Values.empty()) AppendSection(out, Root());
    AppendAll(out, Root());
    return out;
  }
  // Keys without a section of their own that need one, parents first; only
  // keys handed out for change can be among them.
  std::vector<const TRegKey*> added;
  for (const auto& [key, values] : before_)
    if (key->exists_ && key->firstBlock_ == TRegKey::kNoBlock && ChangedSinceParse(*key) &&
        (key->Parent() || !key->Values.empty()))
      added.push_back(key);
  std::sort(added.begin(), added.end(), PathLess);

  // Where each new key goes: before block `at` (blocks_.size(): the end).
  // A key whose parent is new follows it; else it goes among the sections
  // of its nearest ancestor that has one: before the first of them that
  // sorts after it, or after the last of them.
  std::vector<std::pair<size_t, const TRegKey*>> at;
  for (size_t n = 0; n < added.size(); ++n) {
    const TRegKey* key = added[n];
    if (n > 0 && key->Parent() && added[n - 1] == key->Parent()) {
      at.emplace_back(at.back().first, key);
      continue;
    }
    const TRegKey* ancestor = key->Parent() ? key->Parent() : key;
    while (ancestor->Parent() && ancestor->firstBlock_ == TRegKey::kNoBlock) ancestor = ancestor->Parent();
    const bool atRoot = !ancestor->Parent();
    const size_t first = atRoot ? 0 : ancestor->firstBlock_;
    std::optional<size_t> lastInside;
    size_t place = blocks_.size();
    for (size_t b = first; b < blocks_.size(); ++b) {
      if (!IsAncestorOrSelf(ancestor, blocks_[b].Key)) continue;
      if (blocks_[b].Key != ancestor && PathLess(key, blocks_[b].Key)) {
        place = b;
        break;
      }
      lastInside = b;
    }
    if (place == blocks_.size() && lastInside && !atRoot) place = *lastInside + 1;
    at.emplace_back(place, key);
  }
  std::stable_sort(at.begin(), at.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out;
  out.reserve(text_->size() + 4096);
  out += Lines(0, blocks_.empty() ? source_.size() : blocks_[0].Begin);
  auto next = at.begin();
  std::unordered_map<const TRegKey*, std::vector<std::string>> written;  // per changed key: values already written
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const TBlock& block = blocks_[b];
    for (; next != at.end() && next->first == b; ++next) AppendSection(out, *next->second);
    const TRegKey& key = *block.Key;
    if (!key.exists_) continue;  // deleted, with the lines leading up to it
    if (!ChangedSinceParse(key)) {
      out += Lines(block.Begin, block.End);
      continue;
    }
    AppendChangedBlock(out, block, key, key.lastBlock_ == b, written[&key]);
  }
  for (; next != at.end(); ++next) AppendSection(out, *next->second);
  return out;
}

}  // namespace qm
