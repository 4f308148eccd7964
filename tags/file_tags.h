// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tags a source file carries: a WAV's LIST/INFO chunk and its "id3 "
// chunk (RIFF, RF64, BW64, Wave64), an AIFF's ID3 chunk, the comments of a
// FLAC or Ogg FLAC stream, and the pictures among them (FLAC PICTURE
// blocks, ID3 APIC frames). TagLib parses the tags; the chunks of the
// containers it does not read (RF64, BW64, Wave64) are found by a walk of
// our own and handed to it. The file's first bytes decide how it is read,
// never its name.

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/audio_tags.h"
#include "probe/source_probe.h"

namespace qm {

// Pictures larger than this are left out (a cover is a few hundred KiB;
// more would only bloat every output's header).
inline constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;

// The file's tags in the model's names, values in UTF-8 (text that is not
// valid UTF-8 is taken as windows-1252), without the source's encoder
// fields. Nothing for standard input ("-"), a file without tags, or a file
// that cannot be read: tags never stop a conversion.
TAudioTags ReadFileTags(const std::string& path);
// The same, for a file already probed: its probe says where its tags are.
TAudioTags ReadFileTags(const std::string& path, const sources::TSourceProbe& probe);

// The tags of a WAV-family LIST/INFO chunk's body ("INFO" and its text
// chunks) that a reader kept as it passed: standard input's, which cannot
// be read a second time.
TAudioTags TagsFromInfoList(const std::vector<uint8_t>& body);

}  // namespace qm
