// Helpers shared by the effect tests: a deterministic varied test signal, and a check that
// moving parameters leaves an effect's audio state alone.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "effects/effect.h"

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

}  // namespace Vorn::Effects::Testing
