#include "samples/fft.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "samples/random.h"
#include "tests/lanes_widths.h"

namespace Vorn {
namespace {

// 2^-18: the transform's scaling.
constexpr double kScale = 1.0 / kFftLength;

struct Buffers {
    std::unique_ptr<float[]> realIn = std::make_unique<float[]>(kFftLength);
    std::unique_ptr<float[]> imagIn = std::make_unique<float[]>(kFftLength);
    std::unique_ptr<float[]> realOut = std::make_unique<float[]>(kFftLength);
    std::unique_ptr<float[]> imagOut = std::make_unique<float[]>(kFftLength);
};

// Where d or 2d is a quarter turn away from the float 2 pi, the start values are the nearest
// doubles to the true sine and cosine, whatever the C library's sin and cos give there; below,
// every library the project builds with agrees, and they are its values.
TEST(FftTest, StageStartValuesAreTheNearestDoubles) {
    struct Case {
        std::uint32_t block;
        FftStageStart expected;
    };
    // With e = pi_f - pi: sin(2 pi_f) = 2e, sin(pi_f) = -e and cos(pi_f / 2) = -e / 2, less their
    // e^3 / 6 terms; cos(2 pi_f) = 1 - 2e^2 and cos(pi_f) = -(1 - e^2 / 2).
    const Case cases[] = {
        {2,
         {0x1.777a5cf72ceadp-23, -0x1.777a5cf72cec6p-24, 0x1.fffffffffff76p-1,
          -0x1.fffffffffffdep-1}},
        {4,
         {-0x1.777a5cf72cec6p-24, 0x1.ffffffffffff7p-1, -0x1.fffffffffffdep-1,
          -0x1.777a5cf72ceccp-25}},
        {8,
         {0x1.ffffffffffff7p-1, 0x1.6a09e6ecb41fep-1, -0x1.777a5cf72ceccp-25,
          0x1.6a09e5e333598p-1}},
    };
    for (const Case& c : cases) {
        const FftStageStart start = fftStageStart(c.block);
        EXPECT_EQ(start.sin2, c.expected.sin2) << c.block;
        EXPECT_EQ(start.sin1, c.expected.sin1) << c.block;
        EXPECT_EQ(start.cos2, c.expected.cos2) << c.block;
        EXPECT_EQ(start.cos1, c.expected.cos1) << c.block;
    }
    for (std::uint32_t block = 16; block <= kFftLength; block *= 2) {
        const double d = static_cast<double>(6.28318548f) / block;
        const FftStageStart start = fftStageStart(block);
        EXPECT_EQ(start.sin2, std::sin(2.0 * d)) << block;
        EXPECT_EQ(start.sin1, std::sin(d)) << block;
        EXPECT_EQ(start.cos2, std::cos(2.0 * d)) << block;
        EXPECT_EQ(start.cos1, std::cos(d)) << block;
    }
}

TEST(FftTest, ImpulseAtZeroGivesAFlatSpectrum) {
    Buffers b;
    b.realIn[0] = 1.0f;
    fft(b.realIn.get(), nullptr, b.realOut.get(), b.imagOut.get());
    for (std::uint32_t m = 0; m < kFftLength; ++m) {
        ASSERT_EQ(b.realOut[m], static_cast<float>(kScale)) << m;
        ASSERT_EQ(b.imagOut[m], 0.0f) << m;
    }
}

TEST(FftTest, ImpulseAtOneGivesOneTurnOfTheKernel) {
    Buffers b;
    b.realIn[1] = 1.0f;
    fft(b.realIn.get(), nullptr, b.realOut.get(), b.imagOut.get());
    // 2 pi enters as a float and the twiddles come from a long recurrence: a few parts in 10^7.
    constexpr double kTolerance = 1e-6 * kScale;
    for (std::uint32_t m = 0; m < kFftLength; ++m) {
        const double angle = 2.0 * std::numbers::pi * m / kFftLength;
        ASSERT_NEAR(b.realOut[m], kScale * std::cos(angle), kTolerance) << m;
        ASSERT_NEAR(b.imagOut[m], -kScale * std::sin(angle), kTolerance) << m;
    }
}

TEST(FftTest, MissingImaginaryInputCountsAsZero) {
    Buffers withZeros;
    Buffers withNone;
    Random random;
    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        withZeros.realIn[k] = withNone.realIn[k] = random.nextRandom();
    }
    fft(withZeros.realIn.get(), withZeros.imagIn.get(), withZeros.realOut.get(),
        withZeros.imagOut.get());
    fft(withNone.realIn.get(), nullptr, withNone.realOut.get(), withNone.imagOut.get());
    for (std::uint32_t m = 0; m < kFftLength; ++m) {
        ASSERT_EQ(withZeros.realOut[m], withNone.realOut[m]) << m;
        ASSERT_EQ(withZeros.imagOut[m], withNone.imagOut[m]) << m;
    }
}

// The fast transform must reproduce the butterfly-by-butterfly evaluation bit for bit, with and
// without an imaginary input, on noise that exercises every rounding, in each width of lanes.
TEST(FftTest, FastTransformMatchesThePlainOneBitForBit) {
    const Testing::StartUpWidthAfterwards restore;
    for (std::uint32_t round = 0; round < 4; ++round) {
        Testing::useWidthOfRound(round);
        const bool complexInput = round >= 2;
        Buffers fast;
        Buffers plain;
        Random random;
        for (std::uint32_t k = 0; k < kFftLength; ++k) {
            fast.realIn[k] = plain.realIn[k] = random.nextRandom();
            fast.imagIn[k] = plain.imagIn[k] = complexInput ? random.nextRandom() : 0.0f;
        }
        const float* fastImag = complexInput ? fast.imagIn.get() : nullptr;
        const float* plainImag = complexInput ? plain.imagIn.get() : nullptr;
        fft(fast.realIn.get(), fastImag, fast.realOut.get(), fast.imagOut.get());
        fftPlain(plain.realIn.get(), plainImag, plain.realOut.get(), plain.imagOut.get());
        for (std::uint32_t m = 0; m < kFftLength; ++m) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.realOut[m]),
                      std::bit_cast<std::uint32_t>(plain.realOut[m]))
                << "complex " << complexInput << " " << m;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast.imagOut[m]),
                      std::bit_cast<std::uint32_t>(plain.imagOut[m]))
                << "complex " << complexInput << " " << m;
        }
    }
}

// The steps a caller runs on its own buffers give fft's bits; with a real input the imaginary
// buffer's old values are never read.
TEST(FftTest, StepsInPlaceMatchTheTransform) {
    Buffers whole;
    Buffers steps;
    Random random;
    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        whole.realIn[k] = random.nextRandom();
        steps.imagOut[k] = std::numeric_limits<float>::quiet_NaN();
    }
    fft(whole.realIn.get(), nullptr, whole.realOut.get(), whole.imagOut.get());
    fftBitReverse(whole.realIn.get(), steps.realOut.get());
    fftRealInPlace(steps.realOut.get(), steps.imagOut.get());
    for (std::uint32_t m = 0; m < kFftLength; ++m) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(steps.realOut[m]),
                  std::bit_cast<std::uint32_t>(whole.realOut[m]))
            << m;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(steps.imagOut[m]),
                  std::bit_cast<std::uint32_t>(whole.imagOut[m]))
            << m;
    }
}

// A sum of two bins' cosines comes back as those two bins: the transform is linear and puts
// each frequency where it belongs.
TEST(FftTest, CosinesLandInTheirBins) {
    Buffers b;
    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        const double turns = static_cast<double>(k) / kFftLength;
        b.realIn[k] = static_cast<float>(0.5 * std::cos(2.0 * std::numbers::pi * 5 * turns) +
                                         0.25 * std::cos(2.0 * std::numbers::pi * 1000 * turns));
    }
    fft(b.realIn.get(), nullptr, b.realOut.get(), b.imagOut.get());
    // A cosine of amplitude a gives a/2 in its bin and in the mirrored one.
    EXPECT_NEAR(b.realOut[5], 0.25, 1e-6);
    EXPECT_NEAR(b.realOut[kFftLength - 5], 0.25, 1e-6);
    EXPECT_NEAR(b.realOut[1000], 0.125, 1e-6);
    EXPECT_NEAR(b.realOut[kFftLength - 1000], 0.125, 1e-6);
    for (std::uint32_t m : {0u, 4u, 6u, 999u, 1001u, kFftLength / 2}) {
        EXPECT_NEAR(b.realOut[m], 0.0, 1e-6) << m;
        EXPECT_NEAR(b.imagOut[m], 0.0, 1e-6) << m;
    }
}

}  // namespace
}  // namespace Vorn
