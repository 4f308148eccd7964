// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names that FAT, exFAT and SMB shares take. Those file systems refuse the
// characters \ : * ? " < > | and control characters in a name, and a name
// that ends in a dot or a space; a phone's card or a share then fails the
// write of "05 - Final: Souffle?.OGG". The portable form puts '_' in their
// place, so the name keeps its length and reads the same.

#include <string>
#include <string_view>

namespace qm {

// One part of a path (no '/') in its portable form: each refused
// character, and each dot or space at its end, becomes '_'.
std::string PortablePart(std::string_view part);

// Each part of a relative path in its portable form.
std::string PortablePath(std::string_view path);

// The name of the file system that holds `folder` (or, when it does not
// exist yet, its nearest existing parent) when it is one that refuses
// those names: "FAT", "exFAT", "SMB" or "CIFS"; empty for any other.
std::string NameRefusingFileSystem(const std::string& folder);

// The same for a file system's type number (statfs's f_type).
const char* NameRefusingFileSystemOf(unsigned long type);

}  // namespace qm
