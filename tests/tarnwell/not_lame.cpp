// SPDX-License-Identifier: GPL-3.0-or-later
// Exports nothing the MP3 writer looks up: loaded in place of the encoder
// library, it must count as missing.
extern "C" int qm_not_lame_marker() { return 1; }
