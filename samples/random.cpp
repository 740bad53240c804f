#include "samples/random.h"

#include <array>
#include <cstddef>

namespace Vorn {

namespace {

constexpr std::uint32_t kMultiplier = 16807u;
constexpr double kSeedScale = 1.0 / 2147483648.0;  // 2^-31

// Draws are taken this many at a time, each from its own stream: seed k of the sequence is the
// first seed times kMultiplier^k (mod 2^32), so stream s, started at seed s + 1 of a round,
// reaches its seed of the next round by one multiplication by kMultiplier^kStreams. The streams
// need no result of each other, so the multiplications of a round overlap instead of waiting
// for one another.
constexpr std::size_t kStreams = 8;

constexpr std::uint32_t power(std::uint32_t base, std::size_t exponent) {
    std::uint32_t result = 1;
    for (std::size_t i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

constexpr std::uint32_t kRoundMultiplier = power(kMultiplier, kStreams);

float valueOf(std::uint32_t seed) {
    return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(seed)) * kSeedScale);
}

// The same value in floats alone: scaling by a power of two is exact (the result, at least 2^-31
// in magnitude, is a normal float) and commutes with rounding, so rounding the seed to a float
// and then scaling it rounds the same exact value once, as the double form does.
float valueOfInFloats(std::uint32_t seed) {
    return static_cast<float>(static_cast<std::int32_t>(seed)) * static_cast<float>(kSeedScale);
}

}  // namespace

float Random::nextRandom() {
    // The product keeps its low 32 bits; done in unsigned arithmetic so the wrap is defined.
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * kMultiplier);
    return valueOf(static_cast<std::uint32_t>(seed));
}

void Random::fill(std::span<float> values) {
    std::size_t i = 0;
    if (values.size() >= kStreams) {
        std::array<std::uint32_t, kStreams> seeds{};
        std::uint32_t next = static_cast<std::uint32_t>(seed);
        for (std::uint32_t& streamSeed : seeds) {
            next *= kMultiplier;
            streamSeed = next;
        }
        for (; i + kStreams <= values.size(); i += kStreams) {
            // The round's last seed is the state once its values are drawn.
            next = seeds[kStreams - 1];
            for (std::size_t s = 0; s < kStreams; ++s) {
                values[i + s] = valueOfInFloats(seeds[s]);
                seeds[s] *= kRoundMultiplier;
            }
        }
        seed = static_cast<std::int32_t>(next);
    }
    for (; i < values.size(); ++i) {
        values[i] = nextRandom();
    }
}

}  // namespace Vorn
