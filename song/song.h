// What turns the generic synthesizer into the instrument of the built-in song: each track's
// instrument, volume, pan and effect chain, and the parameter curves applied while it renders.
#pragma once

#include <array>
#include <cstdint>

#include "samples/sample_bank.h"
#include "synth/synthesizer.h"

namespace Vorn {

// Installs instruments, volumes, pans and effect chains on tracks 0 to 12.
void setupSong(Synthesizer& synthesizer, const SampleBank& bank);

// Sets the automated parameters for the frame that follows sampleCount rendered frames.
void applyAutomation(Synthesizer& synthesizer, std::uint32_t sampleCount);

// The same automation one track at a time: calling it for every track of kAutomatedTracks
// does what applyAutomation does, as each call touches only the given track's objects.
void applyTrackAutomation(Synthesizer& synthesizer, std::uint32_t track, std::uint32_t sampleCount);
// Whether applyTrackAutomation sets the same values for every sampleCount from first to last,
// so that applying it for first alone does the same as applying it frame by frame.
bool trackAutomationHoldsStill(std::uint32_t track, std::uint32_t first, std::uint32_t last);
extern const std::uint32_t kAutomatedTracks;  // bit t: track t has automated parameters
// Per track, the last effect slot whose parameters the automation changes (-1: none).
extern const std::array<std::int8_t, kTrackCount> kLastAutomatedEffectSlot;

}  // namespace Vorn
