// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures for the outputs: a picture file given by the user or lying
// beside the source (cover.jpg, folder.png, ...), and the form a Vorbis
// comment carries a picture in (METADATA_BLOCK_PICTURE: a FLAC PICTURE
// block in base64).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/audio_tags.h"

namespace qm {

namespace picture_messages {
// "%s" is the file's path.
inline constexpr const char* kNotAnImage = "image ignorée (ni JPEG ni PNG) : %s";
inline constexpr const char* kTooLarge = "image ignorée (plus de 16 Mio) : %s";
inline constexpr const char* kUnreadable = "image illisible : %s";
inline constexpr const char* kNotAFile = "image ignorée (pas un fichier : dossier, tube ou périphérique) : %s";
inline constexpr const char* kBrokenInSource = "image de la source ignorée (bloc PICTURE abîmé) : %s";
}  // namespace picture_messages

// The image type of `data` by its first bytes: "image/jpeg", "image/png",
// or empty for anything else.
std::string ImageMimeType(const std::string& data);

// The picture in the file at `path` as a picture of `type` (3: the front
// cover), its size read from a PNG's header. Nothing when it cannot be read,
// is neither JPEG nor PNG, or is larger than kMaxPictureBytes; `note` then
// says so in one line.
std::optional<TAudioPicture> LoadPicture(const std::string& path, uint32_t type, std::string& note);

// The first of cover, folder, front (.jpg, .jpeg, .png, in any letter case)
// in the first of `folders` that holds one; empty when none does. Entries of
// those names that are no file (a folder, a named pipe, a link to a device)
// are passed over and added to `passed` when given.
std::string FindFolderCover(const std::vector<std::string>& folders, std::vector<std::string>* passed = nullptr);

// Where a file name stands in that order (0 first), or -1 for a name that
// is no folder cover; for callers that list a folder themselves.
int FolderCoverRank(std::string_view fileName);

// What the command line says of pictures.
struct TPictureChoice {
  std::vector<std::string> Files;  // given explicitly: these, as front covers, and nothing else
  bool None = false;               // no picture at all
  // Where a cover file may lie when the source has no picture; empty: the
  // source's pictures only.
  std::vector<std::string> CoverFolders;
  // The file the source's pictures came from, named by the line that says
  // one of them was too large to carry.
  std::string Source;
};

// Applies `choice` to the pictures of `tags` (taken from the source).
// A picture file skipped, or a picture of the source left out for its size,
// adds one line to `notes`, the first time in the program's life that it
// is skipped.
void ChoosePictures(TAudioTags& tags, const TPictureChoice& choice, std::vector<std::string>& notes);

// The FLAC PICTURE block of `picture` (without the metadata block header).
std::string PictureBlock(const TAudioPicture& picture);

std::string Base64(const std::string& bytes);

}  // namespace qm
