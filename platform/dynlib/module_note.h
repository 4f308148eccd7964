// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The identity of a module of ours, carried in an ELF note of its file, so
// that the program can read it before the file is mapped: a file that is
// not ours, or a truncated copy of ours, is then refused without running
// any of its code (a library's constructors run inside dlopen, and a file
// shorter than its segments ends the process with SIGBUS there).
//
// Every module declares its identity once, at namespace scope of one of its
// sources: QM_MODULE_NOTE("quillmoor converter module 1.0");
//
// The note, as the ELF format lays notes out (4-byte words, native order):
//   | namesz = 10 | descsz = identity + NUL | type = kModuleNoteType |
//   | "Quillmoor\0" padded to 12             | identity, NUL, padded to 4 |

#include <cstddef>
#include <cstdint>

namespace qm {

inline constexpr char kModuleNoteName[] = "Quillmoor";
inline constexpr uint32_t kModuleNoteType = 0x514d4f44;  // "QMOD"

template <size_t N>
struct TModuleNote {
  uint32_t NameSize;
  uint32_t DescSize;
  uint32_t Type;
  char Name[12];
  char Desc[(N + 3) & ~size_t{3}];
};

}  // namespace qm

// A section whose name begins with ".note" is an SHT_NOTE section, kept by
// strip and by the packaging's debug split.
#define QM_MODULE_NOTE(identity)                                                                     \
  extern "C" __attribute__((section(".note.quillmoor.module"), used, aligned(4)))                    \
  const ::qm::TModuleNote<sizeof(identity)> qm_module_note = {sizeof(::qm::kModuleNoteName),         \
                                                              sizeof(identity), ::qm::kModuleNoteType, \
                                                              "Quillmoor", identity}
