/*
 * Gives callers a pipeline they own without showing its class.
 */
#pragma once
#include "apps/converter/converter_program.h"

namespace qm {
std::unique_ptr<TConverterPipeline> CreateVelmoraPipeline(TComponent& owner, TAudioFileIn& waveIn);
}  // namespace qm
