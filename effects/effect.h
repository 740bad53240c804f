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
    // The same sample computed another way where that is faster: the same bits and the same
    // state as process. What the track's fast path calls.
    virtual float processFast(float input) { return process(input); }
    // processFast over count samples in place, count at most kMaxBlockFrames: the same bits
    // and state as count calls of process. Effects whose samples are independent within a
    // block override it.
    virtual void processBlock(float* samples, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = processFast(samples[i]);
        }
    }
};

// Feedback state below this magnitude is stored as exactly 0, so a decaying tail reaches true
// silence instead of lingering in tiny (and slow, once subnormal) values.
inline constexpr float kFlushThreshold = 0.00001f;

inline float flushToZero(float value) {
    return (value < kFlushThreshold && value > -kFlushThreshold) ? 0.0f : value;
}

}  // namespace Vorn
