// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Byte-level helpers of the XML reader: byte classes, upper-casing for name
// comparison, entity decoding in place and entity encoding, and the compact
// string the nodes keep their texts in.
//
// Every text is a sequence of 8-bit bytes and is never transcoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qm::xml {

// Byte classes, one table lookup each.
enum : uint8_t {
  kWhite = 1,     // 9, 10, 13, 32
  kNameByte = 2,  // ASCII letters, digits, '_' and '-': attribute names
  kTagStop = 4,   // bytes that end an element name: whitespace, ':', '/', '>'
};
constexpr std::array<uint8_t, 256> MakeByteClass() {
  std::array<uint8_t, 256> t{};
  for (int c : {9, 10, 13, 32}) t[c] |= kWhite | kTagStop;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameByte;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameByte;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameByte;
  t['_'] |= kNameByte;
  t['-'] |= kNameByte;
  for (int c : {':', '/', '>'}) t[c] |= kTagStop;
  return t;
}
inline constexpr std::array<uint8_t, 256> kByteClass = MakeByteClass();
inline bool IsWhite(unsigned char c) { return kByteClass[c] & kWhite; }
inline bool IsNameByte(unsigned char c) { return kByteClass[c] & kNameByte; }

// Upper-casing for names compared without regard to letter case. Only the
// ASCII letters change: the file names and texts on this platform are UTF-8,
// whose bytes above 127 have no case of their own.
inline unsigned char UpperByte(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
bool SameTextNoCase(std::string_view a, std::string_view b);
uint32_t NoCaseHash(std::string_view s);

// Entity decoding, in place: the result is never longer than the input.
// Returns the new length.
size_t DecodeEntitiesInPlace(char* text, size_t length);       // named entities and &#...;
size_t DecodeBasicEntitiesInPlace(char* text, size_t length);  // the five named entities only
// Folds each run of space bytes (32) into one space, in place; returns the new length.
size_t FoldSpacesInPlace(char* text, size_t length);

std::string EncodeEntities(std::string_view text);       // five entities and bytes 128..255 as &#xHH;
std::string EncodeBasicEntities(std::string_view text);  // the five entities only

// Bytes read whole from a stream; not zero-filled first. One byte beyond
// `size` is always allocated, so `data` is valid for an empty input too.
struct TBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};

// A text that either borrows bytes kept alive elsewhere (the document's load
// buffer) or owns a copy. Sixteen bytes, so that a node stays small.
class TXmlStr {
 public:
  TXmlStr() = default;
  ~TXmlStr() { Release(); }
  TXmlStr(const TXmlStr&) = delete;
  TXmlStr& operator=(const TXmlStr&) = delete;

  std::string_view View() const { return {p_, n_}; }
  bool Empty() const { return n_ == 0; }
  // Points at bytes that outlive this string (no copy).
  void Borrow(const char* p, size_t n) {
    Release();
    p_ = n ? p : nullptr;
    n_ = static_cast<uint32_t>(n);
  }
  // Keeps a copy of `s`.
  void Assign(std::string_view s);
  // Turns a borrowed text into an owned copy.
  void MakeOwned() {
    if (!owned_ && n_ > 0) Assign(View());
  }
  // Eight bits the holder may use for its own flags (nodes keep theirs here).
  uint8_t& Spare() { return spare_; }
  uint8_t Spare() const { return spare_; }

 private:
  void Release() {
    if (owned_) delete[] p_;
    p_ = nullptr;
    n_ = 0;
    owned_ = false;
  }
  const char* p_ = nullptr;
  uint32_t n_ = 0;
  bool owned_ = false;
  uint8_t spare_ = 0;
};

}  // namespace qm::xml
