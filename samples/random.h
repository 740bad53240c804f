// The program's one pseudo-random sequence: a multiplicative congruential generator
// (multiplier 16807) whose state is a signed 32-bit seed starting at 2. Only start-up draws
// from it, and the order of the draws (noise table, then pad phases) fixes both tables.
#pragma once

#include <cstdint>

namespace Vorn {

inline constexpr std::int32_t kRandomInitialSeed = 2;

// Advances the sequence and returns the new seed times 2^-31 as a float in [-1, 1].
float nextRandom();

// Restarts the sequence from its initial seed, so a test can rebuild the tables from scratch.
void resetRandom(std::int32_t seed = kRandomInitialSeed);

}  // namespace Vorn
