// SPDX-License-Identifier: GPL-3.0-or-later
// Exports one function that no codec has, so the library loads but offers
// none of the entry points the writer needs.
extern "C" int qm_fake_codec_library_marker() { return 42; }
