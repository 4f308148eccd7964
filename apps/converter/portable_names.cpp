// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/converter/portable_names.h"

#include <sys/vfs.h>

#include <array>
#include <cstring>

#include "platform/fs/fs.h"

namespace qm {

namespace {

struct TRefusingFileSystem {
  unsigned long Type;  // statfs's f_type
  const char* Name;
};

// The file systems whose names refuse the characters above, by the type
// numbers the kernel gives them.
constexpr std::array<TRefusingFileSystem, 5> kRefusing = {{
    {0x4d44, "FAT"},          // vfat and msdos (MSDOS_SUPER_MAGIC)
    {0x2011BAB0, "exFAT"},    // the kernel's exfat driver
    {0x517B, "SMB"},          // the old smbfs
    {0xFF534D42, "CIFS"},     // cifs mounts of SMB shares
    {0xFE534D42, "SMB"},      // smb3 mounts
}};

bool Refused(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("\\:*?\"<>|", c) != nullptr;
}

}  // namespace

std::string PortablePart(std::string_view part) {
  std::string out(part);
  for (char& c : out)
    if (Refused(static_cast<unsigned char>(c))) c = '_';
  for (size_t end = out.size(); end > 0 && (out[end - 1] == '.' || out[end - 1] == ' '); --end) out[end - 1] = '_';
  return out;
}

std::string PortablePath(std::string_view path) {
  std::string out;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    out += PortablePart(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

const char* NameRefusingFileSystemOf(unsigned long type) {
  for (const auto& fs : kRefusing)
    if (fs.Type == type) return fs.Name;
  return "";
}

std::string NameRefusingFileSystem(const std::string& folder) {
  // A folder the run will make lies on its nearest existing parent's.
  std::string at = folder.empty() ? "." : folder;
  struct statfs st {};
  while (::statfs(at.c_str(), &st) != 0) {
    const std::string up = fs::FolderOf(at);
    if (up == at) return {};
    at = up;
  }
  return NameRefusingFileSystemOf(static_cast<unsigned long>(st.f_type));
}

}  // namespace qm
