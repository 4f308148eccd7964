// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A cue sheet as read from its file: the disc's fields, the audio files it
// names (resolved against the sheet's folder) and its tracks with their
// index points, each remembering the line it came from. Only reading and
// checks that need no audio happen here; where the tracks start and end in
// sample frames is the track plan's job (cue/track_plan.h).
//
// Accepted besides the strict form, as rippers write it: commands in any
// case, CR LF or LF line ends, a UTF-8 byte-order mark, unquoted values, an
// INDEX before any FILE (it belongs to the first FILE that follows),
// unknown commands and REM lines (ignored), a FILE name with a Windows
// folder in front or in another letter case than the file on disk, and a
// FILE that is not there but whose image is, under another extension the
// readers take (said in Notes; two such files refuse the sheet). UTF-16
// sheets with a byte-order mark read like the others.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/exception.h"

namespace qm::cue {

// A sheet that cannot be converted; the text names the sheet and the line
// (no line for a sheet that is not text: a FLAC CUESHEET block).
class ECueError : public Exception {
 public:
  ECueError(const std::string& sheet, int line, const std::string& text);
  int Line() const { return line_; }
  // "ligne N : text", for a message that names the sheet on its own.
  const std::string& InSheet() const { return inSheet_; }

 private:
  int line_;
  std::string inSheet_;
};

// How a FILE's bytes hold the audio.
enum class TCueFileType {
  ByContent,  // WAVE, AIFF, FLAC, MP3 or any other word: the readers decide
  RawLittle,  // BINARY: raw CD audio, 44100 Hz, 16-bit, stereo, little-endian
  RawBig,     // MOTOROLA: the same, big-endian
};

struct TCueFile {
  std::string Name;  // as the sheet writes it
  std::string Path;  // the file found for it
  TCueFileType Type = TCueFileType::ByContent;
  int Line = 0;
};

struct TCueIndex {
  int Number = 0;        // 0 starts the pregap, 1 the track
  int File = 0;          // into TCueSheet::Files
  int64_t CdFrames = 0;  // 1/75 s from the start of that file
  int64_t Samples = -1;  // sample frames from that start when known exactly (a FLAC CUESHEET block), else -1
  int Line = 0;          // 0: not from a line of text
};

struct TCueTrack {
  int Number = 0;
  bool Audio = true;
  std::string Mode;  // the sheet's word (AUDIO, MODE1/2352, ...)
  int Line = 0;
  std::string Title, Performer, Songwriter, Isrc;
  std::vector<TCueIndex> Indexes;
  // Its INDEX 01, or nullptr.
  const TCueIndex* Start() const;
};

struct TCueSheet {
  std::string Path;
  std::string Title, Performer, Songwriter, Catalog;
  std::string Genre, Date, DiscId, Comment, DiscNumber, TotalDiscs;  // REM fields
  std::vector<TCueFile> Files;
  std::vector<TCueTrack> Tracks;  // in sheet order, data tracks included
  int LineCount = 0;
  // One line for each thing the user should hear of (a file read under
  // another extension than the sheet says).
  std::vector<std::string> Notes;
};

// True when the file's content is a cue sheet: text (no NUL byte) whose
// first command is a cue command, with a FILE line that has a type word or
// a TRACK line with a number. The name plays no part. False for anything
// that cannot be read.
bool LooksLikeCueSheet(const std::string& path);

// Reads and checks the sheet. Raises ECueError for a sheet that cannot be
// read, a line that cannot be understood, a FILE that does not exist, INDEX
// times that go backwards within a file, an audio track without INDEX 01,
// or no audio track at all.
TCueSheet ReadCueSheet(const std::string& path);

// The same from the sheet's bytes; FILE names are found relative to the
// folder of `path`.
TCueSheet ParseCueSheet(const std::string& path, const std::string& bytes);

// A sheet kept inside the audio file `image` (its CUESHEET comment): its
// one FILE, whatever its name, is the image itself; a second FILE is
// refused. Places are lines of the comment, named after the image.
TCueSheet ParseEmbeddedCueSheet(const std::string& image, const std::string& text);

}  // namespace qm::cue
