// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TagLib reads a source's tags through this stream over the source's own
// open stream, so that reading tags opens no file of its own. Read-only:
// every write is refused, as tags are never written into a source.

#include <taglib/tiostream.h>

#include <string>

#include "platform/streams/streams.h"

namespace qm {

class TTagLibStream : public TagLib::IOStream {
 public:
  // Borrows `stream` for this object's life; `name` is what TagLib reports.
  TTagLibStream(TStream& stream, std::string name) : stream_(stream), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long = 0, unsigned long = 0) override {}
  void removeBlock(unsigned long = 0, unsigned long = 0) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override;
  long length() override;
  void truncate(long) override {}

 private:
  TStream& stream_;
  std::string name_;
};

}  // namespace qm
