/*
 * Tests the Filter effect's defaults, the coefficients it derives from its settings, its
 * per-sample output and the five outputs it stores. Each test builds a Filter, sets parameters
 * with setParameter, and reads coefficients and outputs back through accessors. Expected values
 * are worked in the test itself, usually in double and then rounded to float, and are compared
 * exactly. The later tests drive process with input and check edge cases: a zero cutoff freezing
 * the low-pass, tiny values flushed from the state, decay to exact silence, and parameter changes
 * that leave the stored outputs alone.
 */
#include "effects/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "tests/effects/effect_test_support.h"

namespace Vorn::Effects {
namespace {

using Testing::testSignal;

TEST(FilterTest, DefaultCoefficients) {
    Filter filter;
    EXPECT_EQ(filter.parameter(Filter::kLow), 1.0f);
    for (std::uint32_t i : {Filter::kBand, Filter::kHigh, Filter::kNotch, Filter::kPeak}) {
        EXPECT_EQ(filter.parameter(i), 0.0f);
    }
    EXPECT_EQ(filter.parameter(Filter::kCutoff), 0.05f);
    EXPECT_EQ(filter.parameter(Filter::kResonance), 0.3f);
    EXPECT_EQ(filter.parameter(Filter::kDrive), 0.1f);

    // The cutoff setting scales 22050 Hz, so 0.05 × 22050 = 1102.5.
    EXPECT_EQ(filter.cutoffHz(), 1102.5f);
    // 2 sin(pi × 1102.5 / 44100) = 2 sin(0.0785398) = 0.1569182.
    EXPECT_FLOAT_EQ(filter.frequencyCoefficient(), 0.1569182f);
    // The stability limit 2/f - f/2 (about 12.67) lies above 2, so q is 2(1 - 0.3^0.25).
    EXPECT_FLOAT_EQ(filter.dampingCoefficient(), 0.5198344f);
    // The drive setting times 0.1, so 0.1 × 0.1 = 0.01.
    EXPECT_FLOAT_EQ(filter.driveCoefficient(), 0.01f);

    for (float (Filter::*output)() const :
         {&Filter::lowOutput, &Filter::bandOutput, &Filter::highOutput, &Filter::notchOutput,
          &Filter::peakOutput}) {
        EXPECT_EQ((filter.*output)(), 0.0f);
    }
}

// pi and 0.1 enter as the float values widened, not as the decimals: over a sweep of settings
// the coefficients match that rounding exactly, and for some settings the decimals would differ.
TEST(FilterTest, CoefficientsUseSinglePrecisionPiAndTenth) {
    // Both constants are rounded to float first and then widened, so the expected coefficients
    // below carry the float rounding.
    const double piFloat = static_cast<double>(3.14159274f);
    const double tenthFloat = static_cast<double>(0.1f);
    int differFromDecimalPi = 0;
    int differFromDecimalTenth = 0;
    Filter filter;
    for (int i = 1; i <= 200; ++i) {
        const float setting = static_cast<float>(i) / 400.0f;  // up to 0.5
        filter.setParameter(Filter::kCutoff, setting);
        filter.setParameter(Filter::kDrive, setting);
        // The cutoff in hertz is rounded to float before it is divided by the rate, which is the
        // rounding the exact assertions below require.
        const double ratio = static_cast<float>(setting * 22050.0) / 44100.0;
        auto frequency = [ratio](double pi) {
            // The angle is rounded to float before sin, and the sine is rounded again before
            // doubling; each rounding has to match for ASSERT_EQ to hold.
            const float angle = static_cast<float>(ratio * pi);
            return static_cast<float>(2.0 *
                                      static_cast<float>(std::sin(static_cast<double>(angle))));
        };
        ASSERT_EQ(filter.frequencyCoefficient(), frequency(piFloat)) << setting;
        ASSERT_EQ(filter.driveCoefficient(), static_cast<float>(setting * tenthFloat)) << setting;
        // This counts the settings where the decimal constant would give a different float, so the
        // choice of constant is shown to matter.
        differFromDecimalPi += frequency(3.141592653589793) != frequency(piFloat);
        differFromDecimalTenth +=
            static_cast<float>(setting * 0.1) != static_cast<float>(setting * tenthFloat);
    }
    EXPECT_GT(differFromDecimalPi, 0);
    EXPECT_GT(differFromDecimalTenth, 0);
}

TEST(FilterTest, CutoffAtOrAboveHalfIsHeldAtAQuarterOfTheRate) {
    for (float cutoff : {0.5f, 0.75f, 1.0f, 3.0f}) {
        for (float resonance : {0.0f, 0.3f, 0.8f, 1.0f}) {
            Filter filter;
            filter.setParameter(Filter::kCutoff, cutoff);
            filter.setParameter(Filter::kResonance, resonance);
            SCOPED_TRACE(testing::Message() << "cutoff " << cutoff << " resonance " << resonance);
            // 2 sin(pi / 4) = sqrt 2, so the cutoff is held at 11025 Hz for any setting of a half
            // or more.
            EXPECT_FLOAT_EQ(filter.frequencyCoefficient(), 1.4142135f);
            // At this f the limit 2/f - f/2 = 1.4142 - 0.7071 = 0.7071 caps q, and the bound
            // leaves room for float rounding.
            EXPECT_LE(filter.dampingCoefficient(), 0.70710683f);
            if (resonance == 0.0f) {
                // Resonance 0 gives r = 2, which the cap brings down to about 0.7071.
                EXPECT_FLOAT_EQ(filter.dampingCoefficient(), 0.7071068f);
            }
            if (resonance == 1.0f) {
                // Resonance 1 gives r = 2(1 - 1) = 0, which is below any cap.
                EXPECT_EQ(filter.dampingCoefficient(), 0.0f);
            }
        }
    }
}

TEST(FilterTest, ResonanceEnds) {
    Filter filter;
    filter.setParameter(Filter::kResonance, 0.0f);
    EXPECT_EQ(filter.dampingCoefficient(), 2.0f);  // r = 2 and the limit is 2
    filter.setParameter(Filter::kResonance, 1.0f);
    EXPECT_EQ(filter.dampingCoefficient(), 0.0f);
}

TEST(FilterTest, CutoffZeroFreezesTheLowPass) {
    Filter filter;
    for (int n = 0; n < 2000; ++n) {
        filter.process(testSignal(n));
    }
    // The cutoff is set only after a run, so the integrators hold state that a frozen cutoff must
    // keep.
    filter.setParameter(Filter::kCutoff, 0.0f);
    EXPECT_EQ(filter.frequencyCoefficient(), 0.0f);
    EXPECT_EQ(filter.cutoffHz(), 0.0f);
    EXPECT_FLOAT_EQ(filter.dampingCoefficient(), 0.5198344f);  // q = r, the limit being 2

    const float held = filter.lowOutput();
    // A zero low output would let the freezing check below pass trivially.
    ASSERT_NE(held, 0.0f);
    for (int n = 0; n < 500; ++n) {
        // With the default weights the output is the low-pass output, which no longer moves.
        EXPECT_EQ(filter.process(testSignal(n) * 0.5f + 0.25f), held);
        EXPECT_EQ(filter.lowOutput(), held);
    }

    // With f at 0, the resonance end still maps to the full damping of 2.
    filter.setParameter(Filter::kResonance, 0.0f);
    EXPECT_EQ(filter.dampingCoefficient(), 2.0f);
}

// The first sample after construction, worked by hand from zero state with input 1: the first
// iteration gives notch 1, low 0, high 1, band f, peak -1; the second starts from there.
TEST(FilterTest, FirstSampleRunsTwoIterationsAndMixesTheirOutputs) {
    struct Outputs {
        float notch, low, high, band, peak;
    };
    const std::pair<std::uint32_t, float Outputs::*> weights[] = {
        {Filter::kLow, &Outputs::low},   {Filter::kBand, &Outputs::band},
        {Filter::kHigh, &Outputs::high}, {Filter::kNotch, &Outputs::notch},
        {Filter::kPeak, &Outputs::peak},
    };
    for (const auto& [weight, output] : weights) {
        Filter filter;
        filter.setParameter(Filter::kLow, 0.0f);
        filter.setParameter(weight, 1.0f);
        filter.setParameter(Filter::kCutoff, 0.2f);
        filter.setParameter(Filter::kDrive, 0.9f);
        // The coefficients are widened to double, so each expected output is worked in double and
        // rounded once to float, the precision the exact checks demand.
        const double f = filter.frequencyCoefficient();
        const double q = filter.dampingCoefficient();
        const double drive = filter.driveCoefficient();

        // The first iteration from zero state with input 1, in the struct's order.
        const Outputs first{1.0f, 0.0f, 1.0f, static_cast<float>(f), -1.0f};
        Outputs second{};
        // In the second iteration, notch = 1 - q × band, where band = f from the first.
        second.notch = static_cast<float>(1.0 - q * f);
        second.low = static_cast<float>(f * f);
        second.high = static_cast<float>(static_cast<double>(second.notch) - second.low);
        // The drive term subtracts drive × band cubed, and band is f here, so it is drive × f³.
        second.band = static_cast<float>((second.high * f + f) - drive * f * f * f);
        second.peak = static_cast<float>(static_cast<double>(second.low) - second.high);
        // The output averages the two iterations' weighted outputs, with the first half rounded to
        // float before the sum.
        const float half = static_cast<float>(first.*output * 0.5);
        const float expected = static_cast<float>(second.*output * 0.5 + half);

        // Each pass sets one weight to 1 and leaves the rest at 0, so each pass checks one stored
        // output through the mix.
        EXPECT_EQ(filter.process(1.0f), expected) << "weight " << weight;
        EXPECT_EQ(filter.notchOutput(), second.notch);
        EXPECT_EQ(filter.lowOutput(), second.low);
        EXPECT_EQ(filter.highOutput(), second.high);
        EXPECT_EQ(filter.bandOutput(), second.band);
        EXPECT_EQ(filter.peakOutput(), second.peak);
    }
}

TEST(FilterTest, TinyOutputIsReturnedWhileTheStateIsFlushed) {
    Filter filter;
    // A 1e-6 input gives an output between 0 and 1e-5, yet every stored output reads 0: the state
    // is flushed while the returned sample is not.
    const float out = filter.process(1e-6f);
    EXPECT_GT(out, 0.0f);
    EXPECT_LT(out, 1e-5f);
    EXPECT_EQ(filter.lowOutput(), 0.0f);
    EXPECT_EQ(filter.bandOutput(), 0.0f);
    EXPECT_EQ(filter.highOutput(), 0.0f);
    EXPECT_EQ(filter.notchOutput(), 0.0f);
    EXPECT_EQ(filter.peakOutput(), 0.0f);
}

TEST(FilterTest, DecaysToExactSilence) {
    Filter filter;
    filter.setParameter(Filter::kCutoff, 0.15f);
    filter.setParameter(Filter::kResonance, 0.25f);
    filter.setParameter(Filter::kDrive, 0.25f);
    for (int n = 0; n < 44100; ++n) {
        filter.process(testSignal(n));
    }
    ASSERT_NE(filter.lowOutput(), 0.0f);

    int silentAfter = -1;
    // The loop stops at the first sample where both integrators are exactly zero; -1 means they
    // never got there.
    for (int n = 0; n < 44100 && silentAfter < 0; ++n) {
        filter.process(0.0f);
        if (filter.lowOutput() == 0.0f && filter.bandOutput() == 0.0f) {
            silentAfter = n;
        }
    }
    ASSERT_GE(silentAfter, 0) << "the integrators never reached exact zero";
    // Once at rest, 4410 samples of zero input (0.1 s at 44100 Hz) must each give exactly 0.
    for (int n = 0; n < 4410; ++n) {
        ASSERT_EQ(filter.process(0.0f), 0.0f);
    }
}

TEST(FilterTest, ParameterChangeKeepsTheOutputs) {
    Filter filter;
    for (int n = 0; n < 1000; ++n) {
        filter.process(testSignal(n));
    }
    // A snapshot of the five stored outputs, compared exactly after three parameter changes.
    const float before[] = {filter.lowOutput(), filter.bandOutput(), filter.highOutput(),
                            filter.notchOutput(), filter.peakOutput()};
    filter.setParameter(Filter::kCutoff, 0.4f);
    filter.setParameter(Filter::kResonance, 0.9f);
    filter.setParameter(Filter::kHigh, 0.5f);
    const float after[] = {filter.lowOutput(), filter.bandOutput(), filter.highOutput(),
                           filter.notchOutput(), filter.peakOutput()};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(after[i], before[i]) << "output " << i;
    }
    // 0.4 × 22050 = 8820, which shows the new cutoff did take effect.
    EXPECT_FLOAT_EQ(filter.cutoffHz(), 8820.0f);

    // The shared helper gets a factory for fresh filters and a count of 3000.
    Testing::expectParameterChangesKeepAudioState([] { return std::make_unique<Filter>(); }, 3000);
}

}  // namespace
}  // namespace Vorn::Effects
