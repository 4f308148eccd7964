// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window of the converters lives in a module that the program opens at
// run time, only when a display is reachable: a run without one then loads
// no window library at all. The module reaches the run only through
// TBatchRun and TBatchObserver, so it needs nothing of the program's code.

#include "apps/converter/batch_run.h"
#include "apps/converter/converter_program.h"

namespace qm {

struct TWindowCall {
  int* argc = nullptr;
  char** argv = nullptr;
  const TConverterProgram* program = nullptr;
  // The run to show in the window; null: only `message` is to be shown.
  TBatchRun* run = nullptr;
  const char* message = nullptr;
  int status = 1;  // out: the exit status of the window's run
  // out: the stop signal the window received (it catches them itself), or 0
  int stopSignal = 0;
};

// The module's one entry point. False when no window system could be
// opened after all (the program then goes on without a window); true when
// the call was carried out.
using TWindowEntry = bool (*)(TWindowCall* call);
inline constexpr char kWindowEntryName[] = "qm_converter_window";
inline constexpr char kWindowModuleFile[] = "libquillmoor-converter-window.so";

}  // namespace qm
