// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HKEY_CLASSES_ROOT in memory, and its text form: the registry export format
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CLASSES_ROOT\.wav]
//   @="WAVfile"
//   "Content Type"="audio/wave"
//
// One section per key (every key on the way down has its own section), `@`
// for the default value, `"Name"` for named values. In quoted names and
// string data a backslash and a double quote are escaped with a backslash.
// Values of other types (dword:, hex:..., possibly continued over several
// lines with a trailing backslash) are kept exactly as written, so a file
// that other tools changed loses nothing when we write it back.
//
// A file is edited, not rewritten: the lines of every key a session leaves
// alone come back byte for byte (comments, blank lines, line endings,
// order). A changed key keeps the lines of its unchanged values; a changed
// value's line is rewritten in place and a new value follows the key's last
// value; a new key's section goes before the first section that sorts after
// it (at the end when none does); a deleted key's section goes with the
// blank and comment lines above it. New lines use the file's line ending.
//
// Key and value names are matched without regard to ASCII case and keep the
// case they were created with. Strings are byte strings, never transcoded.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm {

// First line of every registry file we read and write.
inline constexpr const char kRegFileHeader[] = "Windows Registry Editor Version 5.00";
// The root that every section of the file lies under.
inline constexpr const char kClassesRootName[] = "HKEY_CLASSES_ROOT";

struct TRegValue {
  std::string Name;     // empty for the default value
  bool IsString = true;
  std::string Data;     // the string itself, or the raw text after '=' for other types
  bool operator==(const TRegValue&) const = default;
};

class TRegTree;

// One key of a tree. The tree owns it and never moves it, so a reference
// stays good while other keys are made.
class TRegKey {
 public:
  std::vector<TRegValue> Values;  // in the order they were first written

  std::string_view Name() const { return name_; }  // in its own case; empty for the root
  const TRegKey* Parent() const { return parent_; }  // nullptr for the root

 private:
  friend class TRegTree;
  friend class TRegTextParser;
  static constexpr uint32_t kNoBlock = UINT32_MAX;

  std::string_view name_;  // in the parsed text, or in the tree's own names
  TRegKey* parent_ = nullptr;
  TRegKey* firstChild_ = nullptr;  // in no order
  TRegKey* nextSibling_ = nullptr;
  // A deleted key stays, so that its path keeps its place in the parsed
  // text and a key made again at that path takes it back.
  bool exists_ = true;
  bool noted_ = false;  // its values before the first change are in before_
  uint32_t firstBlock_ = kNoBlock, lastBlock_ = kNoBlock;  // its sections in the parsed text
};

// The whole tree below HKEY_CLASSES_ROOT. The root itself is the empty path
// and always exists. Keys are found through one hash of (parent, name
// without regard to case), so a path costs one look-up per name and the
// names are kept once, mostly as views into the parsed text.
class TRegTree {
 public:
  using TPath = std::vector<std::string>;

  TRegTree();
  TRegTree(TRegTree&&) = default;  // keys do not move with the tree
  TRegTree& operator=(TRegTree&&) = default;
  TRegTree(const TRegTree&) = delete;
  TRegTree& operator=(const TRegTree&) = delete;

  const TRegKey* Find(const TPath& path) const;
  TRegKey* Find(const TPath& path);
  // Creates the key and every missing key above it; returns the key.
  TRegKey& Create(const TPath& path);
  // Removes the key and everything below it; false when it did not exist
  // (and for the root, which stays).
  bool Delete(const TPath& path);
  // Names of the direct subkeys of `path`, in file order (sorted, case-blind).
  std::vector<std::string> SubKeyNames(const TPath& path) const;

  // Parses a file's text. Raises ERegistryException naming `fileName` and
  // the line when the text is not in the export format.
  static TRegTree Parse(std::string text, const std::string& fileName);
  // The text to save: the parsed text with this session's changes edited
  // in (see above); a tree parsed from an empty file gets the header and
  // one section per key, parents first.
  std::string Format() const;

 private:
  friend class TRegTextParser;
  // The index holds keys and is searched by (parent, name); names match
  // without regard to ASCII case.
  struct TChildName {
    const TRegKey* Parent;
    std::string_view Name;
  };
  struct TChildHash {
    using is_transparent = void;
    size_t operator()(const TChildName& child) const;
    size_t operator()(const TRegKey* key) const { return (*this)(TChildName{key->parent_, key->name_}); }
  };
  struct TChildEqual {
    using is_transparent = void;
    bool operator()(const TChildName& a, const TChildName& b) const;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const { return (*this)(Of(a), Of(b)); }
    static TChildName Of(const TChildName& child) { return child; }
    static TChildName Of(const TRegKey* key) { return {key->parent_, key->name_}; }
  };

  // One line of the parsed text and what the parser found on it; it ends
  // where the next one begins.
  struct TSourceLine {
    size_t Begin = 0;
    enum class TKind : uint8_t { Other, Section, Value, Continuation } Kind = TKind::Other;
  };
  // A section with the blank and comment lines that lead up to it:
  // lines [Begin, End) of the source, the header at Header.
  struct TBlock {
    uint32_t Begin = 0, Header = 0, ValuesEnd = 0, End = 0;
    TRegKey* Key = nullptr;
  };

  TRegKey& Root() const { return const_cast<TRegKey&>(keys_.front()); }
  TRegKey* Child(const TRegKey& parent, std::string_view name) const;
  // The existing or deleted child called `name`, made when missing; a
  // deleted one comes back in the case of `name`. `ownName`: `name` lives
  // as long as the tree.
  TRegKey& AddChild(TRegKey& parent, std::string_view name, bool ownName, bool& added);
  const TRegKey* FindKey(const TPath& path) const;
  // The parsed text of lines [from, to), and of one line without its ending.
  std::string_view Lines(size_t from, size_t to) const;
  std::string_view Content(size_t line) const;
  size_t LineEnd(size_t line) const;
  // Before a key may change after parsing: notes its values as parsed (none
  // for a key that did not exist), once.
  void NoteBeforeChange(TRegKey& key, bool existed);
  bool ChangedSinceParse(const TRegKey& key) const;
  void AppendSection(std::string& out, const TRegKey& key) const;
  // The sections of every key below `key`, parents first, names in order.
  void AppendAll(std::string& out, const TRegKey& key) const;
  // The existing subkeys of `key`, in the order of their names.
  static std::vector<const TRegKey*> SortedChildren(const TRegKey& key);
  void AppendValue(std::string& out, const TRegValue& value) const;
  void AppendChangedBlock(std::string& out, const TBlock& block, const TRegKey& key, bool lastOfKey,
                          std::vector<std::string>& written) const;

  std::deque<TRegKey> keys_;  // the root first; keys are never removed
  std::unordered_set<TRegKey*, TChildHash, TChildEqual> index_;
  std::deque<std::string> ownNames_;  // names that are not in the parsed text

  // What was parsed, to tell changed keys from untouched ones. Only keys
  // that were handed out for change since are compared with what they held.
  std::unique_ptr<std::string> text_;  // on the heap: keys' names point into it
  std::vector<TSourceLine> source_;
  std::vector<TBlock> blocks_;
  bool tracking_ = false;
  std::unordered_map<const TRegKey*, std::optional<std::vector<TRegValue>>> before_;
  std::string eol_ = "\n";
};

// The names of `key`'s path below the root, in their own case.
std::vector<std::string> KeyPath(const TRegKey& key);

// Splits "a\b\c" into its names. Raises ERegistryException for an empty
// name ("a\\b", a trailing '\') or a name holding a line break.
TRegTree::TPath SplitKeyPath(const std::string& key);
std::string JoinKeyPath(const TRegTree::TPath& path);

// Quoted form used for names and string data: "a\"b\\c".
std::string QuoteRegString(const std::string& s);

// The value of `key` called `name`, or nullptr. Case-blind.
const TRegValue* FindValue(const TRegKey& key, const std::string& name);
TRegValue* FindValue(TRegKey& key, const std::string& name);

}  // namespace qm
