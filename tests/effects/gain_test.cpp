/*
 * Checks that Gain multiplies each sample by its gain parameter and clamps the product to [-1, 1].
 * At the default gain of 1, in-range inputs come back equal and out-of-range ones are clamped.
 */
#include "effects/gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Vorn::Effects {
namespace {

TEST(GainTest, ScalesAndClamps) {
    struct Case {
        float gain;
        float input;
        float expected;
    };
    // 3.5 × 0.5 = 1.75 and -2 × 0.6 = -1.2 land outside [-1, 1] and clamp, while 3.5 × 0.2 = 0.7
    // and 0.5 × -0.3 = -0.15 pass through.
    const Case cases[] = {
        {3.5f, 0.2f, 0.7f},    {3.5f, 0.5f, 1.0f},   {3.5f, -0.5f, -1.0f},
        {0.5f, -0.3f, -0.15f}, {-2.0f, 0.6f, -1.0f}, {0.0f, 0.9f, 0.0f},
    };
    for (const Case& c : cases) {
        Gain gain;
        gain.setParameter(Gain::kGain, c.gain);
        EXPECT_EQ(gain.process(c.input), c.expected) << c.gain << " x " << c.input;
    }
}

TEST(GainTest, DefaultPassesEveryInputInRangeUnchanged) {
    Gain gain;
    EXPECT_EQ(gain.parameter(Gain::kGain), 1.0f);
    // EXPECT_EQ compares values, so -0.0 and 0.0 match either way; the largest float below 1 and
    // the smallest subnormal must come back equal.
    const float inputs[] = {1.0f,
                            -1.0f,
                            0.0f,
                            -0.0f,
                            std::nextafter(1.0f, 0.0f),
                            0.333333343f,
                            -0.7f,
                            std::numeric_limits<float>::denorm_min()};
    for (float x : inputs) {
        EXPECT_EQ(gain.process(x), x);
    }
    EXPECT_EQ(gain.process(1.5f), 1.0f);
    EXPECT_EQ(gain.process(-7.0f), -1.0f);
}

}  // namespace
}  // namespace Vorn::Effects
