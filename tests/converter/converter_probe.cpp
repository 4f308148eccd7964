// SPDX-License-Identifier: GPL-3.0-or-later
// The probe program run end to end; QM_PROBE_DELAY_MS slows every block
// down, QM_PROBE_MARK_FOLDER names the folder of its mid-run marks.
#include <cstdlib>

#include "tests/converter/probe_pipeline.h"

int main(int argc, char** argv) {
  const char* delay = std::getenv("QM_PROBE_DELAY_MS");
  const char* marks = std::getenv("QM_PROBE_MARK_FOLDER");
  const qm::TConverterProgram probe = qm::test::ProbeProgram(delay ? std::atoi(delay) : 0, marks ? marks : "");
  return qm::RunConverterProgram(argc, argv, probe);
}
