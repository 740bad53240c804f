// The gain stage: scales the sample and clamps it to [-1, 1].
#include "effects/gain.h"

namespace Vorn::Effects {

Gain::Gain() : Effect(kParameterCount) {
    setParameter(kGain, 1.0f);
}

float Gain::process(float input) {
    // The product of two floats is exact in double; it is rounded only when it is in range.
    const double y = static_cast<double>(values[kGain]) * input;
    if (y < -1.0) {
        return -1.0f;
    }
    if (y > 1.0) {
        return 1.0f;
    }
    return static_cast<float>(y);
}

}  // namespace Vorn::Effects
