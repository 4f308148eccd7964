// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/shard.h"

#include <charconv>

namespace qm::library {

// Assigns an album to one of Count shares by hashing its key, and turns a share's two numbers into
// text and back.
bool TShard::Holds(const std::string& albumKey) const {
  // FNV-1a: stable across machines and builds, unlike std::hash.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : albumKey) h = (h ^ c) * 0x100000001b3ull;
  // Remainders start at 0 and Index at 1: with Count 4, remainder 2 belongs to Index 3.
  return h % Count == Index - 1;
}

std::string TShard::Name() const { return std::to_string(Index) + "-" + std::to_string(Count); }

std::optional<TShard> ParseShard(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  TShard s;
  const char* b = text.data();
  const auto k = std::from_chars(b, b + slash, s.Index);
  const auto n = std::from_chars(b + slash + 1, b + text.size(), s.Count);
  // Each number must fill its side of the slash, so "2/4x" and "/4" fail.
  if (k.ec != std::errc() || k.ptr != b + slash || n.ec != std::errc() || n.ptr != b + text.size()) return std::nullopt;
  if (s.Count == 0 || s.Index == 0 || s.Index > s.Count) return std::nullopt;
  return s;
}

}  // namespace qm::library
