#include "samples/random.h"

namespace Vorn {

float Random::nextRandom() {
    // The product keeps its low 32 bits; done in unsigned arithmetic so the wrap is defined.
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 16807u);
    return static_cast<float>(static_cast<double>(seed) * (1.0 / 2147483648.0));
}

}  // namespace Vorn
