// The decays of the song's three plucked voices (sustain 0): the song's set-up gives them to the
// samplers, and the composition, whose every note on them must outlast its voice's decay, checks
// its notes against them. Header only, for the composition program the build runs.
#pragma once

namespace Vorn {

inline constexpr float kArpDecaySeconds = 0.08f;    // track 7, the saw arpeggio
inline constexpr float kPluckDecaySeconds = 0.09f;  // track 10, the square pluck
inline constexpr float kLeadDecaySeconds = 0.125f;  // track 11, the pulse lead

// The set-up leaves every sampler's attack at its default of 1 ms, which comes before the decay.
inline constexpr double kPluckAttackSeconds = 0.001;

}  // namespace Vorn
