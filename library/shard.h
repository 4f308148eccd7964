// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A share of the plan, so that N processes (on N machines over one shared
// file system) convert a library once between them. The share of an album
// depends only on its key, never on the rest of the tree, so processes that
// start at different moments still agree, and an album is never split.

#include <cstdint>
#include <optional>
#include <string>

namespace qm::library {

struct TShard {
  uint32_t Index = 1;  // K, from 1
  uint32_t Count = 1;  // N
  // Whether the album of this key falls in this share.
  bool Holds(const std::string& albumKey) const;
  // "K-N", as record and lock files are named.
  std::string Name() const;
};

// Reads "K/N" (1 <= K <= N); nothing for anything else.
std::optional<TShard> ParseShard(const std::string& text);

}  // namespace qm::library
