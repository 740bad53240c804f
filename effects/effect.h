// The mono insert effect: one float sample in, one out, once per frame, with its settings in a
// parameter block. A track owns the effects of its chain and destroys them when replaced.
#pragma once

#include <cstdint>

#include "synth/parametrable.h"

namespace Vorn {

class Effect : public Parametrable {
public:
    explicit Effect(std::uint32_t parameterCount) : Parametrable(parameterCount) {}
    virtual ~Effect() = default;

    // Advances the effect's state by exactly one sample.
    virtual float process(float input) = 0;
};

}  // namespace Vorn
