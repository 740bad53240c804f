// The mono insert effect: one float sample in, one out, once per frame, with its settings in a
// parameter block. A track owns the effects of its chain and destroys them when replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "synth/parametrable.h"

namespace Vorn {

class Effect : public Parametrable {
public:
    explicit Effect(std::uint32_t parameterCount) : Parametrable(parameterCount) {}
    virtual ~Effect() = default;

    // Advances the effect's state by exactly one sample.
    virtual float process(float input) = 0;
    // process over count samples in place, count at most kMaxBlockFrames: the same bits and
    // state as count calls of process. What the block path calls; effects that can do a block
    // faster than sample by sample override it.
    virtual void processBlock(float* samples, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = process(samples[i]);
        }
    }

    // Whether effects of this class gain from processing several tracks' blocks side by side:
    // each sample waits on the one before through a long chain of dependent steps, and the
    // processor can work on several such chains at once.
    virtual bool runsSideBySide() const { return false; }
    // processBlock for several effects of exactly this effect's class: effects[i] over
    // blocks[i], count samples each (at most kMaxBlockFrames), the effects distinct and as many
    // as the blocks. The same bits and states as calling effects[i]->processBlock(blocks[i],
    // count) for each i, which is what this default does.
    virtual void processSideBySide(std::span<Effect* const> effects, std::span<float* const> blocks,
                                   std::uint32_t count) {
        for (std::size_t i = 0; i < effects.size(); ++i) {
            effects[i]->processBlock(blocks[i], count);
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
