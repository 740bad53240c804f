// What turns the generic synthesizer into the instrument of the built-in song: each track's
// instrument, volume, pan and effect chain, and the parameter curves applied while it renders.
#pragma once

#include <cstdint>

#include "samples/sample_bank.h"
#include "synth/synthesizer.h"

namespace Vorn {

// Installs instruments, volumes, pans and effect chains on tracks 0 to 12.
void setupSong(Synthesizer& synthesizer, const SampleBank& bank);

// Sets the automated parameters for the frame that follows sampleCount rendered frames.
void applyAutomation(Synthesizer& synthesizer, std::uint32_t sampleCount);

}  // namespace Vorn
