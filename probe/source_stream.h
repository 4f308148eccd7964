// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stream a source reader reads: the named file, or standard input for
// the name "-".
//
// Standard input that is a pipe is read once, in order, and may be opened
// more than once (the probe reads its head, then the reader opens it
// again). A stream on it therefore replays the first bytes
// read and the last few read, and otherwise only goes forward: a seek
// ahead reads and drops, a read behind what is kept finds nothing. Its
// Size() is unknown (IsSizeKnown says so). Standard input redirected from
// a file is that file.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/streams/streams.h"

namespace qm::sources {

inline constexpr const char* kStandardInputName = "-";

inline bool IsStandardInput(const std::string& name) { return name == kStandardInputName; }

// Raises EFOpenError naming the file when it cannot be opened.
std::unique_ptr<TStream> OpenSourceStream(const std::string& name);

// False for a pipe, whose Size() is only a bound no read reaches.
bool IsSizeKnown(TStream& stream);

}  // namespace qm::sources
