// SPDX-License-Identifier: GPL-3.0-or-later
#include "xml/xml_reader.h"

#include <algorithm>

namespace qm::xml {

TBytes ReadRest(TStream& stream) {
  return ReadRest(stream, std::max<int64_t>(stream.Size() - stream.Position(), 0));
}

TBytes ReadRest(TStream& stream, int64_t count) {
  // Texts keep 32-bit lengths; a larger input is no XML this reader handles.
  if (count > static_cast<int64_t>(UINT32_MAX)) throw EReadError("Stream read error: input too large");
  TBytes bytes;
  bytes.data = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(count) + 1);
  bytes.size = static_cast<size_t>(stream.Read(bytes.data.get(), count));
  return bytes;
}

}  // namespace qm::xml
