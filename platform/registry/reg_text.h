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
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

struct TRegKey {
  std::vector<std::string> Path;  // names below the root, in their own case
  std::vector<TRegValue> Values;  // in the order they were first written
};

// The whole tree below HKEY_CLASSES_ROOT. The root itself is the empty path
// and always exists.
class TRegTree {
 public:
  using TPath = std::vector<std::string>;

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
  // One line of the parsed text and what the parser found on it.
  struct TSourceLine {
    enum class TKind { Other, Section, Value, Continuation } Kind = TKind::Other;
    uint32_t Parsed = 0;        // Value lines: the value as written there, in parsedValues_
    size_t Begin = 0, End = 0;  // in the parsed text, line ending included
  };
  // A section with the blank and comment lines that lead up to it:
  // lines [Begin, End) of the source, the header at Header.
  struct TBlock {
    size_t Begin = 0, Header = 0, ValuesEnd = 0, End = 0;
    TPath Key;  // lower-cased
  };

  const TRegKey* FindLowered(const TPath& lowered) const;
  // The parsed text of lines [from, to).
  std::string_view Lines(size_t from, size_t to) const;
  // Before a key may change after parsing: notes its values as parsed (none
  // for a key that did not exist), once.
  void NoteBeforeChange(const TPath& lowered, const TRegKey* key);
  bool ChangedSinceParse(const TPath& lowered, const TRegKey& key) const;
  void AppendSection(std::string& out, const TRegKey& key) const;
  void AppendValue(std::string& out, const TRegValue& value) const;
  void AppendChangedBlock(std::string& out, const TBlock& block, const TRegKey& key, bool lastOfKey,
                          std::vector<std::string>& written) const;

  // Keyed by the lower-cased path, so a key's subkeys follow it directly.
  std::map<TPath, TRegKey> keys_;
  TRegKey root_;

  // What was parsed, to tell changed keys from untouched ones. Only keys
  // that were handed out for change since are compared with what they held.
  std::string text_;
  std::vector<TSourceLine> source_;
  std::vector<TRegValue> parsedValues_;
  std::vector<TBlock> blocks_;
  bool tracking_ = false;
  std::map<TPath, std::optional<std::vector<TRegValue>>> before_;
  std::string eol_ = "\n";
};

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
