// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for the nodes of one load: taken in large blocks and handed out
// in order, given back all at once when the next load starts (or the
// document goes). A node made here is destroyed in place, never freed alone.

#include <cstddef>
#include <memory>
#include <vector>

namespace qm::xml {

class TXmlArena {
 public:
  // `size` bytes aligned for any node; valid until Reset.
  void* Allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > left_) NewBlock(size);
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
  }
  // Gives every block back; nothing made here may be used afterwards.
  void Reset() {
    blocks_.clear();
    next_ = nullptr;
    left_ = 0;
  }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kBlock = 64 * 1024;
  void NewBlock(size_t atLeast) {
    size_t n = atLeast > kBlock ? atLeast : kBlock;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(n));
    next_ = blocks_.back().get();
    left_ = n;
  }
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace qm::xml
