#include "platform/registry/reg_text.h"

#include <algorithm>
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

class TParser {
 public:
  TParser(const std::string& text, const std::string& fileName) : fileName_(fileName) {
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(line);
    }
    // A file saved by an editor may start with a UTF-8 byte order mark.
    if (!lines_.empty() && lines_[0].rfind("\xEF\xBB\xBF", 0) == 0) lines_[0].erase(0, 3);
  }

  TRegTree Run() {
    TRegTree tree;
    size_t i = 0;
    while (i < lines_.size() && Blank(lines_[i])) ++i;
    if (i == lines_.size()) return tree;  // an empty file is an empty registry
    if (Trim(lines_[i]) != kRegFileHeader) Fail(i, "does not start with \"" + std::string(kRegFileHeader) + "\"");
    TRegKey* key = nullptr;
    for (++i; i < lines_.size(); ++i) {
      const std::string line = Trim(lines_[i]);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        key = &tree.Create(SectionPath(i, line));
      } else if (!key) {
        Fail(i, "holds a value outside any key");
      } else {
        i = ParseValue(i, *key);
      }
    }
    return tree;
  }

 private:
  static bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
  }

  [[noreturn]] void Fail(size_t line, const std::string& what) const {
    throw ERegistryException("The registry file " + fileName_ + " is not in the registry export format: line " +
                             std::to_string(line + 1) + " " + what);
  }

  TRegTree::TPath SectionPath(size_t i, const std::string& line) {
    // A key name may itself hold ']', so the section ends at the last one.
    size_t close = line.rfind(']');
    if (close != line.size() - 1) Fail(i, "has a key section without its closing ']'");
    std::string full = line.substr(1, close - 1);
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
  std::string Quoted(size_t i, const std::string& s, size_t& pos) {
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

  // Parses the value starting on line i; returns the last line it used.
  size_t ParseValue(size_t i, TRegKey& key) {
    const std::string line = Trim(lines_[i]);
    TRegValue value;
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
      value.Data = line.substr(pos);
      // Binary data continues on the next line after a trailing backslash.
      while (value.Data.back() == '\\' && i + 1 < lines_.size()) value.Data += "\n" + lines_[++i];
    }
    for (auto& existing : key.Values)
      if (Lower(existing.Name) == Lower(value.Name)) {
        existing = std::move(value);
        return i;
      }
    key.Values.push_back(std::move(value));
    return i;
  }

  std::string fileName_;
  std::vector<std::string> lines_;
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

TRegKey* TRegTree::Find(const TPath& path) { return const_cast<TRegKey*>(std::as_const(*this).Find(path)); }

TRegKey& TRegTree::Create(const TPath& path) {
  if (path.empty()) return root_;
  TPath lowered;
  TRegKey* key = nullptr;
  for (size_t n = 0; n < path.size(); ++n) {
    lowered.push_back(Lower(path[n]));
    auto [it, added] = keys_.try_emplace(lowered);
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

TRegTree TRegTree::Parse(const std::string& text, const std::string& fileName) { return TParser(text, fileName).Run(); }

std::string TRegTree::Format() const {
  std::string out = std::string(kRegFileHeader) + "\n";
  auto section = [&out](const TRegKey& key) {
    out += "\n[" + JoinKeyPath(key.Path) + "]\n";
    for (const auto& value : key.Values) {
      out += value.Name.empty() ? "@" : QuoteRegString(value.Name);
      out += "=" + (value.IsString ? QuoteRegString(value.Data) : value.Data) + "\n";
    }
  };
  if (!root_.Values.empty()) section(root_);
  for (const auto& [lowered, key] : keys_) section(key);
  return out;
}

}  // namespace qm
