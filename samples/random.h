// The program's pseudo-random sequence: a multiplicative congruential generator (multiplier
// 16807) whose state is a signed 32-bit seed starting at 2. Only start-up draws from it, and the
// order of the draws (noise table, then pad phases) fixes both tables. An object handed to what
// draws from it, so that every start-up draws the same values, however many ran before it.
#pragma once

#include <cstdint>
#include <span>

namespace Vorn {

class Random {
public:
    static constexpr std::int32_t kInitialSeed = 2;

    explicit Random(std::int32_t seed = kInitialSeed) : seed(seed) {}

    // Advances the sequence and returns the new seed times 2^-31 as a float in [-1, 1].
    float nextRandom();

    // The next values.size() values of the sequence, in order: the same values and the same
    // state after as that many calls of nextRandom, drawn several at a time.
    void fill(std::span<float> values);

private:
    std::int32_t seed = kInitialSeed;
};

}  // namespace Vorn
