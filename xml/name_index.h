// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Case-insensitive lookup of the last entry bearing a name, shared by the
// child list and the attribute list. Short lists are scanned from the end;
// longer ones get an index of (hash of the upper-cased name, position) that
// is built on the first lookup after the list changed and dropped on change.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/xml_text.h"

namespace qm::xml {

class TNameIndex {
 public:
  // Lists up to this length are scanned: cheaper than building anything.
  static constexpr size_t kScanLimit = 8;

  // Position of the last entry whose name equals `name` without regard to
  // letter case, or -1. `nameAt(i)` gives the entry name at position i.
  template <class NameAt>
  static long FindLast(std::unique_ptr<TNameIndex>& index, size_t count, std::string_view name,
                       NameAt nameAt) {
    if (count <= kScanLimit) {
      for (size_t i = count; i-- > 0;)
        if (SameTextNoCase(nameAt(i), name)) return static_cast<long>(i);
      return -1;
    }
    if (!index) index = Build(count, nameAt);
    uint32_t h = NoCaseHash(name);
    auto range = std::equal_range(index->entries_.begin(), index->entries_.end(), Entry{h, 0},
                                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    // Positions ascend within one hash: walk back from the latest.
    for (auto it = range.second; it != range.first;) {
      --it;
      if (SameTextNoCase(nameAt(it->position), name)) return static_cast<long>(it->position);
    }
    return -1;
  }

 private:
  struct Entry {
    uint32_t hash;
    uint32_t position;
  };
  template <class NameAt>
  static std::unique_ptr<TNameIndex> Build(size_t count, NameAt nameAt) {
    auto index = std::make_unique<TNameIndex>();
    index->entries_.reserve(count);
    for (size_t i = 0; i < count; ++i)
      index->entries_.push_back({NoCaseHash(nameAt(i)), static_cast<uint32_t>(i)});
    std::sort(index->entries_.begin(), index->entries_.end(), [](const Entry& a, const Entry& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.position < b.position;
    });
    return index;
  }
  std::vector<Entry> entries_;
};

}  // namespace qm::xml
