// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/line_text.h"
#include "platform/dynlib/module_note.h"
#include <vector>

namespace qm {

namespace {
// dlerror() both reads and clears the reason, so it is kept per thread
// until LastLibraryError asks for it.
thread_local std::string lastError;

void RecordError() {
  const char* reason = dlerror();
  lastError = reason ? reason : "";
}
}  // namespace

HMODULE LoadLibraryEx(const std::string& fileName) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, like a
  // library loaded on request; RTLD_NOW surfaces unmet dependencies here.
  HMODULE module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) RecordError();
  return module;
}

void* GetProcAddress(HMODULE module, const char* procName) {
  if (!module || !procName) return nullptr;
  dlerror();
  void* address = dlsym(module, procName);
  if (!address) RecordError();
  return address;
}

bool FreeLibrary(HMODULE module) {
  if (!module) return false;
  if (dlclose(module) != 0) {
    RecordError();
    return false;
  }
  return true;
}

std::string LastLibraryError() { return lastError; }

std::string RunningProgramFile() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n > 0 && static_cast<size_t>(n) < sizeof path && path[0] == '/') return std::string(path, static_cast<size_t>(n));
  // Without /proc: the name the program was started by. A bare name was
  // found by a search we cannot repeat; a path is taken from the current
  // folder, which is still the one the program was started in.
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (!started || !std::strchr(started, '/')) return {};
  char resolved[PATH_MAX];
  if (!::realpath(started, resolved)) return {};
  return resolved;
}

namespace {

// Reads `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when [offset, offset + size) lies inside a file of `fileSize` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// The notes of one SHT_NOTE section hold ours with `identity`.
bool NotesHold(const std::vector<char>& notes, const std::string& identity) {
  auto align = [](size_t n) { return (n + 3) & ~size_t{3}; };
  for (size_t at = 0; at + 12 <= notes.size();) {
    uint32_t word[3];
    std::memcpy(word, notes.data() + at, sizeof word);
    const size_t name = at + 12, desc = name + align(word[0]), end = desc + align(word[1]);
    if (word[0] > notes.size() || word[1] > notes.size() || end > notes.size()) return false;
    if (word[2] == kModuleNoteType && word[0] == sizeof kModuleNoteName &&
        std::memcmp(notes.data() + name, kModuleNoteName, sizeof kModuleNoteName) == 0 && word[1] > 0 &&
        notes[desc + word[1] - 1] == '\0' && identity == std::string(notes.data() + desc))
      return true;
    at = end;
  }
  return false;
}

}  // namespace

TModuleCheck CheckModuleFile(const std::string& path, const std::string& identity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TModuleCheck::Unreadable;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TModuleCheck::Unreadable;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  ElfW(Ehdr) header;
  if (!ReadAt(fd, 0, &header, sizeof header)) return TModuleCheck::Damaged;
  // A library of another kind (not ELF, another word size or byte order) is
  // not ours, whatever it holds.
  constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != kClass ||
      header.e_ident[EI_DATA] != kData || header.e_type != ET_DYN)
    return TModuleCheck::Foreign;
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), size) ||
      !Inside(header.e_shoff, uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)), size))
    return TModuleCheck::Damaged;
  // Every byte the loader maps must be in the file.
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!ReadAt(fd, header.e_phoff + i * sizeof segment, &segment, sizeof segment)) return TModuleCheck::Damaged;
    if (segment.p_type == PT_LOAD && !Inside(segment.p_offset, segment.p_filesz, size)) return TModuleCheck::Damaged;
  }
  bool ours = false;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    ElfW(Shdr) section;
    if (!ReadAt(fd, header.e_shoff + i * sizeof section, &section, sizeof section)) return TModuleCheck::Damaged;
    if (section.sh_type == SHT_NOBITS) continue;
    if (!Inside(section.sh_offset, section.sh_size, size)) return TModuleCheck::Damaged;
    // A note section is small; a huge one is no note of ours.
    if (ours || section.sh_type != SHT_NOTE || section.sh_size > (64 << 10)) continue;
    std::vector<char> notes(section.sh_size);
    if (!ReadAt(fd, section.sh_offset, notes.data(), notes.size())) return TModuleCheck::Damaged;
    ours = NotesHold(notes, identity);
  }
  return ours ? TModuleCheck::Ours : TModuleCheck::Foreign;
}

HMODULE LoadOwnModule(const std::vector<std::string>& folders, const std::string& fileName,
                      const std::string& identity, std::string& error) {
  error.clear();
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::string path = folder + "/" + fileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    // A stranger where ours should be: none further down is tried in its place.
    switch (CheckModuleFile(path, identity)) {
      case TModuleCheck::Ours:
        break;
      case TModuleCheck::Foreign:
        error = EscapeControls(path + " " + kForeignModule);
        return nullptr;
      case TModuleCheck::Damaged:
        error = EscapeControls(path + " " + kDamagedModule);
        return nullptr;
      case TModuleCheck::Unreadable:
        error = EscapeControls(path + ": " + std::strerror(errno ? errno : EIO));
        return nullptr;
    }
    HMODULE module = LoadLibraryEx(path);
    if (module) return module;
    error = LastLibraryError();
    if (error.empty()) error = path;
  }
  if (error.empty()) error = folders.empty() ? kProgramFolderUnknown : folders.front() + "/" + fileName;
  error = EscapeControls(error);
  return nullptr;
}

}  // namespace qm
