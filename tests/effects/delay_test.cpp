/*
 * Tests the Delay effect as a circular line that the tests show working like this: each process
 * call returns its input plus the echo read at the current position, then advances the position.
 * The position wraps back to 0 once it passes wrapPoint, and a line always has at least one cell.
 * The echo is the stored value scaled by one minus the attenuation. Changing the time or the
 * attenuation leaves the line and the position as they were.
 */
#include "effects/delay.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/effects/effect_test_support.h"

namespace Vorn::Effects {
namespace {

using Testing::testSignal;

TEST(DelayTest, Defaults) {
    Delay delay;
    EXPECT_EQ(delay.parameter(Delay::kTime), 0.5f);
    EXPECT_EQ(delay.parameter(Delay::kAttenuation), 0.33f);
    EXPECT_EQ(delay.position(), 0u);
}

TEST(DelayTest, ImpulseEchoesAfterTheDelayLength) {
    struct Case {
        float timeSeconds;
        std::uint32_t lengthSamples;
    };
    // The length is the time times 44100, truncated: 0.529 s is 23328.9 samples, so the line has
    // 23328 cells.
    for (const Case c : {Case{0.5f, 22050}, Case{0.529f, 23328}, Case{1.0f, 44100}}) {
        Delay delay;
        delay.setParameter(Delay::kTime, c.timeSeconds);
        EXPECT_EQ(delay.wrapPoint(), c.lengthSamples);

        EXPECT_EQ(delay.process(1.0f), 1.0f);
        for (std::uint32_t n = 1; n < c.lengthSamples; ++n) {
            ASSERT_EQ(delay.process(0.0f), 0.0f) << "sample " << n;
        }
        EXPECT_EQ(delay.position(), 0u);  // wrapped after L samples
        // With the default attenuation of 0.33, the stored impulse of 1 comes back as 1 - 0.33 =
        // 0.67.
        EXPECT_FLOAT_EQ(delay.process(0.0f), 0.67f);
        EXPECT_EQ(delay.position(), 1u);
    }
}

TEST(DelayTest, ShorterThanOneSampleIsAOneSampleLoop) {
    // Each of these times truncates to wrap point 0, which still gives one cell. Each output
    // therefore feeds the very next sample: 0.67 * 0.67 + 0.5.
    for (float time : {0.0f, 0.5f / 44100.0f, 0.99f / 44100.0f}) {
        Delay delay;
        delay.setParameter(Delay::kTime, time);
        EXPECT_EQ(delay.wrapPoint(), 0u);
        EXPECT_EQ(delay.process(1.0f), 1.0f);
        EXPECT_EQ(delay.position(), 0u);
        EXPECT_FLOAT_EQ(delay.process(0.0f), 0.67f);
        EXPECT_FLOAT_EQ(delay.process(0.5f), 0.67f * 0.67f + 0.5f);
        EXPECT_EQ(delay.position(), 0u);
    }
    Delay delay;
    delay.setParameter(Delay::kTime, 1.5f / 44100.0f);
    EXPECT_EQ(delay.wrapPoint(), 1u);
    delay.process(1.0f);
    EXPECT_EQ(delay.position(), 0u);
    EXPECT_FLOAT_EQ(delay.process(0.0f), 0.67f);
}

TEST(DelayTest, OutputEqualsInputUntilTheLineComesRound) {
    Delay delay;
    // A new line holds zeros, so the default 22050-cell line passes input through unchanged until
    // the first echo comes round.
    for (std::int32_t n = 0; n < 22050; ++n) {
        ASSERT_EQ(delay.process(testSignal(n)), testSignal(n)) << "sample " << n;
    }
    EXPECT_NE(delay.process(0.0f), 0.0f);
}

TEST(DelayTest, FullAttenuationLeavesNoEcho) {
    Delay delay;
    delay.setParameter(Delay::kTime, 0.01f);
    // An attenuation of 1 scales every echo by 0, so the output is only the input.
    delay.setParameter(Delay::kAttenuation, 1.0f);
    for (std::int32_t n = 0; n < 3000; ++n) {
        ASSERT_EQ(delay.process(testSignal(n)), testSignal(n)) << "sample " << n;
    }
}

TEST(DelayTest, TinyOutputIsReturnedButStoredAsZero) {
    Delay delay;
    delay.setParameter(Delay::kTime, 0.01f);
    ASSERT_EQ(delay.wrapPoint(), 440u);  // 0.01 as a float falls just short of 441 samples

    // Values below a threshold are stored as zero. Here 8.978e-6 is still returned, but its echo
    // is gone, while 1.34e-5 survives to echo again.
    EXPECT_EQ(delay.process(5e-6f), 5e-6f);  // returned as it is
    for (int n = 1; n < 440; ++n) {
        delay.process(0.0f);
    }
    EXPECT_EQ(delay.process(0.0f), 0.0f);  // but it left no echo

    // 2e-5 echoes as 1.34e-5, which echoes as about 9e-6: returned, then gone.
    delay.process(2e-5f);
    for (int n = 1; n < 440; ++n) {
        delay.process(0.0f);
    }
    EXPECT_FLOAT_EQ(delay.process(0.0f), 1.34e-5f);
    for (int n = 1; n < 440; ++n) {
        delay.process(0.0f);
    }
    const float last = delay.process(0.0f);
    EXPECT_FLOAT_EQ(last, 8.978e-6f);
    for (int n = 1; n < 440; ++n) {
        delay.process(0.0f);
    }
    EXPECT_EQ(delay.process(0.0f), 0.0f);
}

TEST(DelayTest, LoweringTimeWrapsAndKeepsCellsBeyondTheNewLength) {
    Delay delay;
    for (int n = 0; n < 1000; ++n) {
        delay.process(0.0f);
    }
    delay.process(1.0f);  // into cell 1000
    ASSERT_EQ(delay.position(), 1001u);

    // Cells 440 and up are not cleared, and the position of 1001 stays past the new wrap point
    // until the next sample sends it to 0.
    delay.setParameter(Delay::kTime, 0.01f);
    EXPECT_EQ(delay.position(), 1001u);  // the change alone moves nothing
    delay.process(0.0f);
    EXPECT_EQ(delay.position(), 0u);  // beyond the new wrap point: back to 0 after the sample
    for (int n = 0; n < 2000; ++n) {
        ASSERT_EQ(delay.process(0.0f), 0.0f);
        ASSERT_LT(delay.position(), 440u);
    }

    // Raised again, the position walks up to cell 1000, which still holds the impulse.
    delay.setParameter(Delay::kTime, 0.5f);
    while (delay.position() != 1000u) {
        ASSERT_EQ(delay.process(0.0f), 0.0f);
    }
    EXPECT_FLOAT_EQ(delay.process(0.0f), 0.67f);
}

TEST(DelayTest, ParameterChangeKeepsLineAndPosition) {
    Delay delay;
    delay.setParameter(Delay::kTime, 0.01f);
    delay.process(1.0f);
    for (int n = 1; n < 300; ++n) {
        delay.process(0.0f);
    }
    delay.setParameter(Delay::kAttenuation, 0.5f);
    delay.setParameter(Delay::kTime, 0.01f);
    EXPECT_EQ(delay.position(), 300u);
    for (int n = 300; n < 440; ++n) {
        delay.process(0.0f);
    }
    // The cell kept the raw impulse and the new feedback applies on reading: 1 * (1 - 0.5) = 0.5.
    EXPECT_EQ(delay.process(0.0f), 0.5f);  // the impulse, now with the new feedback

    // The shared check, run on a 0.05 s line over 5000 samples on each side of the parameter
    // changes.
    Testing::expectParameterChangesKeepAudioState(
        [] {
            auto made = std::make_unique<Delay>();
            made->setParameter(Delay::kTime, 0.05f);
            return made;
        },
        5000);
}

}  // namespace
}  // namespace Vorn::Effects
