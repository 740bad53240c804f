// effects/: the insert effects of a track's chain, each a small machine over one sample, with
// block forms that give the same bits. Includes base/ and the parameter block of synth/.
//
// The mono insert effect: one float sample in, one out, once per frame, with its settings in a
// parameter block. A track owns the effects of its chain and destroys them when replaced.
#pragma once

#include <bit>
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

    // processBlock for several effects of one class at once: effects[i] over blocks[i], count
    // samples each (at most kMaxBlockFrames), the effects distinct and as many as the blocks; the
    // same bits and states as effects[i]->processBlock(blocks[i], count) for each i.
    using SideBySide = void (*)(std::span<Effect* const> effects, std::span<float* const> blocks,
                                std::uint32_t count);
    // The routine that runs effects of this class side by side, for a class whose samples each
    // wait on the one before through a long chain of dependent steps that lanes can overlap (the
    // filter, the reverb's combs); null for the others, which run alone.
    virtual SideBySide sideBySide() const { return nullptr; }
};

// Feedback state below this magnitude is stored as exactly 0, so a decaying tail reaches true
// silence instead of lingering in tiny (and slow, once subnormal) values.
inline constexpr float kFlushThreshold = 0.00001f;

inline float flushToZero(float value) {
    return (value < kFlushThreshold && value > -kFlushThreshold) ? 0.0f : value;
}

// Whether every sample is +0 or -0: what an effect at rest may skip its arithmetic for.
inline bool allZero(const float* samples, std::uint32_t count) {
    std::uint32_t magnitudes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        magnitudes |= std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu;
    }
    return magnitudes == 0;
}

}  // namespace Vorn
