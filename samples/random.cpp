#include "samples/random.h"

namespace Vorn {

namespace {
std::int32_t gSeed = kRandomInitialSeed;
}  // namespace

float nextRandom() {
    // The product keeps its low 32 bits; done in unsigned arithmetic so the wrap is defined.
    gSeed = static_cast<std::int32_t>(static_cast<std::uint32_t>(gSeed) * 16807u);
    return static_cast<float>(static_cast<double>(gSeed) * (1.0 / 2147483648.0));
}

void resetRandom(std::int32_t seed) {
    gSeed = seed;
}

}  // namespace Vorn
