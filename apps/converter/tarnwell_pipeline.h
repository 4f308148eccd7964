#pragma once
#include "apps/converter/converter_program.h"

namespace qm {

namespace tarnwell_messages {
// A source the MP3 chain cannot read: its converters take 8-bit or 16-bit
// samples, mono or stereo.
inline constexpr const char* kSampleFormatNotSupported = "Erreur : format audio non pris en charge !?";
inline constexpr const char* kTagComment = "Conversion par Quillmoor";
}  // namespace tarnwell_messages

std::unique_ptr<TConverterPipeline> CreateTarnwellPipeline(TComponent& owner, TWaveIn& waveIn,
                                                          const TOutputHandlers& handlers);
}  // namespace qm
