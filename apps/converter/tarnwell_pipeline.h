// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "apps/converter/converter_program.h"

namespace qm {

// Builds the MP3 conversion chain that reads `waveIn`, its components created with `owner`.
std::unique_ptr<TConverterPipeline> CreateTarnwellPipeline(TComponent& owner, TAudioInput& waveIn);
}  // namespace qm
