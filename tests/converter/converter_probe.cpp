// SPDX-License-Identifier: GPL-3.0-or-later
// The probe program run end to end; QM_PROBE_DELAY_MS slows every block down.
#include <cstdlib>

#include "tests/converter/probe_pipeline.h"

int main(int argc, char** argv) {
  const char* delay = std::getenv("QM_PROBE_DELAY_MS");
  const qm::TConverterProgram probe = qm::test::ProbeProgram(delay ? std::atoi(delay) : 0);
  return qm::RunConverterProgram(argc, argv, probe);
}
