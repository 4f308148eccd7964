// SPDX-License-Identifier: GPL-3.0-or-later
// A module that answers as one of ours, for the loader's tests.
extern "C" __attribute__((visibility("default"))) const char qm_module_identity[] = "own module of the tests";
extern "C" __attribute__((visibility("default"))) int qm_own_module_entry() { return 42; }
