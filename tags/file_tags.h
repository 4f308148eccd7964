#pragma once
// The tags a source file carries, read with TagLib: a WAV's LIST/INFO chunk
// and its "id3 " chunk, an AIFF's ID3 chunk, a FLAC's Vorbis comments. The
// file's first bytes decide how it is read, never its name.

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/audio_tags.h"

namespace qm {

// The file's tags under Vorbis comment names, values in UTF-8 (text that is
// not valid UTF-8 is taken as windows-1252). A track number "3/12" gives
// TRACKNUMBER 3 and TRACKTOTAL 12. Nothing for standard input ("-"), a
// file without tags, or a file TagLib cannot read: tags never stop a
// conversion.
TAudioTags ReadFileTags(const std::string& path);

// The tags of a WAV-family LIST/INFO chunk's body ("INFO" and its text
// chunks) that a reader kept as it passed: standard input's, which cannot
// be read a second time.
TAudioTags TagsFromInfoList(const std::vector<uint8_t>& body);

}  // namespace qm
