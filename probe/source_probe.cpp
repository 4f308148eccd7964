// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/source_probe.h"

#include <atomic>
#include <vector>

#include "probe/source_formats.h"
#include "probe/source_stream.h"

namespace qm::sources {

namespace {

std::atomic<int64_t> probes{0};

// The rows' recognisers in table order; Unknown's row closes the table.
TSourceProbe ProbeHead(TStream& stream, std::vector<uint8_t>& bytes, TRawHint hint, bool mayBeSheet) {
  TProbeHead head{stream, bytes, hint, mayBeSheet};
  for (const TSourceFormatRow& row : SourceFormats()) {
    if (!row.Recognise) continue;
    TSourceProbe probe;
    probe.Format = row.Format;
    if (row.Recognise(head, probe)) return probe;
  }
  return {};
}

TSourceProbe Probe(TStream& stream, TRawHint hint, bool mayBeSheet) {
  ++probes;
  std::vector<uint8_t> head(static_cast<size_t>(kProbeHeadBytes));
  stream.SetPosition(0);
  head.resize(static_cast<size_t>(stream.Read(head.data(), kProbeHeadBytes)));
  TSourceProbe probe = ProbeHead(stream, head, hint, mayBeSheet);
  stream.SetPosition(0);
  return probe;
}

TSourceProbe Unreadable(TRawHint hint) {
  TSourceProbe probe;
  if (hint != TRawHint::None) {
    probe.Format = TSourceFormat::RawCd;
    probe.RawBigEndian = hint == TRawHint::BigEndian;
  }
  return probe;
}

}  // namespace

TSourceProbe ProbeSource(const std::string& path, TRawHint hint) { return ProbeOpened(path, hint).Probe; }

TProbedSource ProbeOpened(const std::string& path, TRawHint hint) {
  TProbedSource source;
  try {
    source.Stream = OpenSourceStream(path);
  } catch (const std::exception&) {
    source.Probe = Unreadable(hint);
    return source;
  }
  try {
    // Sheets are files: standard input is read as audio.
    source.Probe = Probe(*source.Stream, hint, !IsStandardInput(path));
  } catch (const std::exception&) {
    source.Probe = Unreadable(hint);
  }
  return source;
}

TSourceProbe ProbeStream(TStream& stream, TRawHint hint) {
  try {
    return Probe(stream, hint, false);
  } catch (const std::exception&) {
    return Unreadable(hint);
  }
}

int64_t ProbesMade() { return probes.load(); }

}  // namespace qm::sources
