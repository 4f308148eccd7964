// SPDX-License-Identifier: GPL-3.0-or-later
#include "tags/pictures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "tags/file_tags.h"

namespace qm {

namespace {

// Decides which pictures a set of tags carries and turns a picture into bytes for output.
// ChoosePictures settles the source of the pictures, FindFolderCover supplies a path when the tags
// have none, and LoadPicture turns a path into a checked picture. Problems come back as message
// lines instead of exceptions, and a process-wide set keeps a line from being reported twice.
// PictureBlock and Base64 stand apart from that choice: they only build strings from what they are
// given.
std::string Said(const char* format, const std::string& path) {
  std::string text = format;
  text.replace(text.find("%s"), 2, path);
  return text;
}

// Checks no bounds, so the caller must make sure that four bytes exist from `at` on. The casts
// through unsigned char keep a byte of 0x80 or more from being sign-extended over the higher bits.
uint32_t BigEndian32(const std::string& data, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

// Appends four bytes, highest first: 0x0103 becomes 00 00 01 03.
void PutBigEndian32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
// untouched.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Neither signature contains a zero byte, so starts_with on a C string compares it whole. Data
// shorter than a signature simply does not match.
std::string ImageMimeType(const std::string& data) {
  if (data.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (data.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  return {};
}

std::optional<TAudioPicture> LoadPicture(const std::string& path, uint32_t type, std::string& note) {
  std::error_code ec;
  // A folder, a named pipe or a device under a picture's name is said for
  // what it is, and never opened (a pipe would wait for a writer).
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
    note = Said(picture_messages::kNotAFile, path);
    return std::nullopt;
  }
  const auto size = std::filesystem::file_size(path, ec);
  // A path that does not exist gets past the check above and is caught here. A successful
  // file_size clears ec, so nothing left over from the earlier calls counts.
  if (ec) {
    note = Said(picture_messages::kUnreadable, path);
    return std::nullopt;
  }
  // Tested before the buffer is allocated; a file of exactly kMaxPictureBytes is accepted.
  if (size > kMaxPictureBytes) {
    note = Said(picture_messages::kTooLarge, path);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string data(size, '\0');
  // Fails when the file could not be opened or gives fewer bytes than its size promised. An empty
  // file passes, then is refused below as no image.
  if (!in.read(data.data(), static_cast<std::streamsize>(size))) {
    note = Said(picture_messages::kUnreadable, path);
    return std::nullopt;
  }
  TAudioPicture picture;
  picture.Type = type;
  picture.MimeType = ImageMimeType(data);
  if (picture.MimeType.empty()) {
    note = Said(picture_messages::kNotAnImage, path);
    return std::nullopt;
  }
  // A PNG states its size and depth in its first chunk (IHDR); readers
  // take 0 as "unknown" for JPEG.
  if (picture.MimeType == "image/png" && data.size() >= 29 && data.compare(12, 4, "IHDR") == 0) {
    // The 8-byte signature, a 4-byte chunk length and the 4-byte name put the IHDR data at offset
    // 16. Its 13 bytes end at 29, hence the size test, which covers all the reads below.
    picture.Width = BigEndian32(data, 16);
    picture.Height = BigEndian32(data, 20);
    static constexpr std::array<uint32_t, 7> kChannels = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    const auto bits = static_cast<uint32_t>(static_cast<unsigned char>(data[24]));
    const auto colour = static_cast<size_t>(static_cast<unsigned char>(data[25]));
    // Depth is bits per pixel: 8 bits with colour type 6 give 8 * 4 = 32. Types 1 and 5 are not
    // defined by PNG and give 0, as does a type past the table.
    picture.Depth = colour < kChannels.size() ? bits * kChannels[colour] : 0;
  }
  picture.Data = std::move(data);
  return picture;
}

// The rank is three times the name's index plus the extension's: "Folder.JPEG" gives 1 * 3 + 1 =
// 4, "front.png" gives 8. The order of both tables is therefore the order of preference.
int FolderCoverRank(std::string_view fileName) {
  static constexpr std::array<const char*, 3> kNames = {"cover", "folder", "front"};
  static constexpr std::array<const char*, 3> kExtensions = {".jpg", ".jpeg", ".png"};
  const std::string lower = Lower(std::string(fileName));
  int rank = 0;
  for (const char* name : kNames)
    for (const char* extension : kExtensions) {
      if (lower == std::string(name) + extension) return rank;
      ++rank;
    }
  return -1;
}

std::string FindFolderCover(const std::vector<std::string>& folders, std::vector<std::string>* passed) {
  for (const std::string& folder : folders) {
    // One listing of the folder; the best-ranked regular file wins. A name
    // that ranks but is no file (a folder, a named pipe, a link to a device)
    // is never opened: a pipe would wait for a writer.
    std::string best;
    int bestRank = -1;
    std::vector<std::pair<int, std::string>> others;
    std::error_code ec;
    // An empty folder name means the current directory. A folder that cannot be opened sets ec and
    // yields no entries, so the search goes on to the next one.
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
      const int rank = FolderCoverRank(entry.path().filename().string());
      if (rank < 0) continue;
      std::error_code typeError;
      if (!entry.is_regular_file(typeError)) {
        others.emplace_back(rank, entry.path().string());
        continue;
      }
      // On a case-sensitive file system Cover.jpg and cover.jpg share rank 0; the strict
      // comparison keeps whichever is listed first.
      if (bestRank < 0 || rank < bestRank) {
        bestRank = rank;
        best = entry.path().string();
      }
    }
    // What ranks before the chosen file (or everything, when none is) was
    // passed over and is said.
    if (passed) {
      // Directory order is unspecified; sorting by rank, then path, gives the report a stable
      // order.
      std::sort(others.begin(), others.end());
      for (const auto& [rank, path] : others)
        if (bestRank < 0 || rank < bestRank) passed->push_back(path);
    }
    // Folder order outweighs rank: front.png in the first folder beats cover.jpg in the second.
    if (!best.empty()) return best;
  }
  return {};
}

void ChoosePictures(TAudioTags& tags, const TPictureChoice& choice, std::vector<std::string>& notes) {
  if (choice.None) {
    tags.ClearPictures();
    return;
  }
  // Every track of a sheet meets the same file: one line is enough.
  const auto note = [&](const std::string& line) {
    // Static, so shared by all calls and threads. The whole line is the key, path included, so the
    // same fault in another file is still reported.
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    if (said.insert(line).second) notes.push_back(line);
  };
  const auto load = [&](const std::string& path) {
    std::string why;
    if (auto picture = LoadPicture(path, 3, why)) tags.AddPicture(std::move(*picture));
    else note(why);
  };
  if (!choice.Files.empty()) {
    // Cleared before loading, so the tags end up without pictures if none of the files can be
    // loaded.
    tags.ClearPictures();
    for (const std::string& path : choice.Files) load(path);
    return;
  }
  if (tags.SkippedPictures() > 0) note(Said(picture_messages::kTooLarge, choice.Source));
  if (tags.BrokenPictures() > 0) note(Said(picture_messages::kBrokenInSource, choice.Source));
  // Skipped or broken source pictures do not prevent the fallback; what counts is whether the tags
  // hold a picture now.
  if (tags.Pictures().empty() && !choice.CoverFolders.empty()) {
    std::vector<std::string> passed;
    const std::string cover = FindFolderCover(choice.CoverFolders, &passed);
    for (const std::string& path : passed) note(Said(picture_messages::kNotAFile, path));
    if (!cover.empty()) load(cover);
  }
}

std::string PictureBlock(const TAudioPicture& picture) {
  std::string block;
  // 32 is the eight 4-byte numbers: type, three lengths, width, height, depth and colours.
  block.reserve(32 + picture.MimeType.size() + picture.Description.size() + picture.Data.size());
  PutBigEndian32(block, picture.Type);
  PutBigEndian32(block, static_cast<uint32_t>(picture.MimeType.size()));
  block += picture.MimeType;
  PutBigEndian32(block, static_cast<uint32_t>(picture.Description.size()));
  block += picture.Description;
  PutBigEndian32(block, picture.Width);
  PutBigEndian32(block, picture.Height);
  PutBigEndian32(block, picture.Depth);
  PutBigEndian32(block, picture.Colors);
  PutBigEndian32(block, static_cast<uint32_t>(picture.Data.size()));
  block += picture.Data;
  return block;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  // One or two bytes are left, padded with zero bits. The single byte "M" (0x4D) gives v =
  // 0x4D0000, digits 19 and 16, so "TQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += rest == 2 ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace qm
