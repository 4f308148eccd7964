// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/taglib_stream.h"

#include <algorithm>
#include <exception>

namespace qm {

// TagLib expects short reads at the end and no exceptions: a stream error
// reads as the end of the file, and a file whose tags cannot be read has none.
TagLib::ByteVector TTagLibStream::readBlock(unsigned long length) {
  TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
  int64_t got = 0;
  try {
    got = stream_.Read(block.data(), static_cast<int64_t>(length));
  } catch (const std::exception&) {
    got = 0;
  }
  block.resize(static_cast<unsigned int>(std::max<int64_t>(got, 0)));
  return block;
}

void TTagLibStream::seek(long offset, Position p) {
  const TSeekOrigin origin = p == Beginning ? TSeekOrigin::soBeginning
                             : p == Current ? TSeekOrigin::soCurrent
                                            : TSeekOrigin::soEnd;
  try {
    stream_.Seek(offset, origin);
  } catch (const std::exception&) {
    // A seek outside the stream leaves it where it was; the next read finds what is there.
  }
}

long TTagLibStream::tell() const {
  try {
    return static_cast<long>(stream_.Position());
  } catch (const std::exception&) {
    return 0;
  }
}

long TTagLibStream::length() {
  try {
    return static_cast<long>(stream_.Size());
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace qm
