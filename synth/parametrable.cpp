/*
 * Allocates an owning block's three per-parameter arrays, lets a borrowing block alias another
 * block's effective values, and recomputes the effective values whenever a base value is set.
 */
#include "synth/parametrable.h"

namespace Vorn {

// make_unique<float[]> zero-fills, so every base value and offset starts at 0.
Parametrable::Parametrable(std::uint32_t parameterCount)
    : ownedValues(std::make_unique<float[]>(parameterCount)),
      baseValues(std::make_unique<float[]>(parameterCount)),
      modulation(std::make_unique<float[]>(parameterCount)),
      count(parameterCount) {
    values = ownedValues.get();
}

Parametrable::Parametrable(Borrow, const Parametrable& owner)
    : values(owner.values), count(owner.count), borrowed(true) {}

void Parametrable::setParameter(std::uint32_t index, float value) {
    if (index >= count || borrowed) {
        return;
    }
    baseValues[index] = value;
    for (std::uint32_t i = 0; i < count; ++i) {
        values[i] = baseValues[i] + modulation[i];
    }
    onParametersChanged();
}

}  // namespace Vorn
