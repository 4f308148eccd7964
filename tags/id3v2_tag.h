// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ID3v2 tag that leads an MP3 file, made from the tag model.

#include <string>

#include "pipeline/audio_tags.h"

namespace qm {

// An ID3v2.3 tag (header, frames, padding) holding `tags`: each field in
// the frame kTagMappings names for it (Latin-1 where it holds the text,
// UTF-16 otherwise), TRACKTOTAL and DISCTOTAL after their numbers ("3/12"),
// DATE from its year on as the year, day and time frames (other text in a
// user text frame),
// every COMMENT a comment frame of its own, fields without a frame user
// text frames (TXXX) under their names, every picture an attached picture
// frame with its type and description. Empty for empty tags.
std::string RenderId3v2Tag(const TAudioTags& tags);

}  // namespace qm
