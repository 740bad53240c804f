// The gain stage: scales the sample and clamps it to [-1, 1].
#pragma once

#include <cstdint>

#include "effects/effect.h"

namespace Vorn::Effects {

class Gain : public Effect {
public:
    static constexpr std::uint32_t kGain = 0;  // linear factor
    static constexpr std::uint32_t kParameterCount = 1;

    Gain();

    float process(float input) override;
};

}  // namespace Vorn::Effects
