// Times of the song's set-up that the composition and the mix report read as well: the decays
// of the three plucked voices (sustain 0), whose every note must outlast its voice's decay, and
// the echo's delay. Header only, for the composition program the build runs.
#pragma once

#include <cstdint>

#include "base/constants.h"

namespace Vorn {

inline constexpr float kArpDecaySeconds = 0.08f;    // track 7, the saw arpeggio
inline constexpr float kPluckDecaySeconds = 0.09f;  // track 10, the square pluck
inline constexpr float kLeadDecaySeconds = 0.125f;  // track 11, the pulse lead

// The set-up leaves every sampler's attack at its default of 1 ms, which comes before the decay.
inline constexpr double kPluckAttackSeconds = 0.001;

// The ticks of framesPerTick frames a plucked voice takes to fall silent after its note-on: its
// attack and decay, rounded up to whole ticks.
constexpr std::uint32_t ticksToSilence(float decaySeconds, std::uint32_t framesPerTick) {
    const double ticks = (kPluckAttackSeconds + decaySeconds) * kSampleRateHz / framesPerTick;
    const auto whole = static_cast<std::uint32_t>(ticks);
    return whole < ticks ? whole + 1 : whole;
}

// The echo of the arp, the pluck, the lead and the stab: each repeat this much later.
inline constexpr float kEchoSeconds = 0.529f;

}  // namespace Vorn
