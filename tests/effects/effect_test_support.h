// Helpers shared by the effect tests: a deterministic varied test signal, a check that moving
// parameters leaves an effect's audio state alone, and a check of block processing against the
// plain per-sample path.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "effects/effect.h"
#include "tests/lanes_widths.h"

namespace Vorn::Effects::Testing {

// Two sines, white noise and gated bursts with stretches of silence, always within [-1, 1].
inline float testSignal(std::int32_t n) {
    constexpr double kTwoPi = 6.283185307179586;
    const double t = n / 44100.0;
    std::uint32_t hash = static_cast<std::uint32_t>(n) * 2654435761u;
    hash ^= hash >> 15;
    const double noise = (hash % 20001) / 10000.0 - 1.0;
    // 1.5 s of sound, then 0.5 s of silence, repeating.
    const bool sounding = (n % 88200) < 66150;
    if (!sounding) {
        return 0.0f;
    }
    const double burst = (n / 4410) % 3 == 0 ? 1.0 : 0.4;
    return static_cast<float>(burst * (0.45 * std::sin(kTwoPi * 220.0 * t) +
                                       0.3 * std::sin(kTwoPi * 1375.0 * t) + 0.25 * noise));
}

// Two effects built alike run over the same signal. Halfway, every parameter of the second is
// moved to another value and straight back: a change that reset a line, an integrator, a
// position or a phase would make the two outputs part.
inline void expectParameterChangesKeepAudioState(
    const std::function<std::unique_ptr<Effect>()>& make, std::int32_t samples) {
    std::unique_ptr<Effect> untouched = make();
    std::unique_ptr<Effect> moved = make();
    for (std::int32_t n = 0; n < samples; ++n) {
        const float x = testSignal(n);
        ASSERT_EQ(untouched->process(x), moved->process(x)) << "before the change, sample " << n;
    }
    for (std::uint32_t i = 0; i < moved->parameterCount(); ++i) {
        const float value = moved->parameter(i);
        moved->setParameter(i, value * 0.5f + 0.125f);
        moved->setParameter(i, value);
    }
    for (std::int32_t n = samples; n < 2 * samples; ++n) {
        const float x = testSignal(n);
        ASSERT_EQ(untouched->process(x), moved->process(x)) << "after the change, sample " << n;
    }
}

// Equal to the bit: tells +0 from -0 and compares NaNs by payload.
inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Feeds total samples of signal to plain through process and to block through processBlock in
// blocks of every size from 1 to kMaxBlockFrames, so blocks start and end at every offset of the
// lines, and expects the same bits. After every plainEvery-th block both run plainCalls samples
// through process, so mixing the paths must leave the same state too. The blocks take the lanes'
// widths by turns (see tests/lanes_widths.h).
inline void expectBlocksMatchProcess(Effect& plain, Effect& block,
                                     const std::function<float(std::int32_t)>& signal,
                                     std::int32_t total, std::uint32_t plainEvery, int plainCalls) {
    std::vector<float> samples(kMaxBlockFrames);
    std::int32_t n = 0;
    const Vorn::Testing::StartUpWidthAfterwards restore;
    for (std::uint32_t round = 0; n < total; ++round) {
        Vorn::Testing::useWidthOfRound(round);
        const std::uint32_t count = 1 + (round * 37) % kMaxBlockFrames;
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = signal(n + static_cast<std::int32_t>(i));
        }
        block.processBlock(samples.data(), count);
        for (std::uint32_t i = 0; i < count; ++i, ++n) {
            const float expected = plain.process(signal(n));
            ASSERT_TRUE(sameBits(expected, samples[i]))
                << "sample " << n << ": " << expected << " vs " << samples[i];
        }
        if (round % plainEvery == plainEvery - 1) {
            for (int k = 0; k < plainCalls; ++k, ++n) {
                const float x = signal(n);
                ASSERT_TRUE(sameBits(plain.process(x), block.process(x))) << "sample " << n;
            }
        }
    }
}

}  // namespace Vorn::Effects::Testing
