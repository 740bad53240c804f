#include "samples/pad_wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "samples/random.h"
#include "tests/lanes_widths.h"

namespace Vorn {
namespace {

// The noise table draws this many values before the pad draws its phases.
constexpr int kNoiseDraws = 44100;

// A fresh generator after the noise table's draws.
Random afterNoise() {
    Random random;
    for (int i = 0; i < kNoiseDraws; ++i) {
        random.nextRandom();
    }
    return random;
}

// The value number `count` (from 1) of a fresh sequence.
float freshRandomValue(int count) {
    Random random;
    float value = 0.0f;
    for (int i = 0; i < count; ++i) {
        value = random.nextRandom();
    }
    return value;
}

TEST(PadWavetableTest, HarmonicAmplitudes) {
    const auto a = padHarmonicAmplitudes();
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(a[2], 1.0f);
    EXPECT_EQ(a[3], 0.33333334f);
    EXPECT_EQ(a[4], 0.5f);
    EXPECT_EQ(a[6], a[3]);
    EXPECT_EQ(a[510], 2.0f * static_cast<float>(1.0 / 510));
    EXPECT_EQ(a[511], static_cast<float>(1.0 / 511));
}

TEST(PadWavetableTest, BandwidthOfThirtyFiveCents) {
    const PadBandwidth bandwidth = padBandwidth(35.0f);
    EXPECT_FLOAT_EQ(bandwidth.ratio, 1.0204226f);
    EXPECT_NEAR(bandwidth.baseHz, 1.1232418, 5e-8);
    EXPECT_FLOAT_EQ(padHarmonicWidth(1, bandwidth.baseHz), 1.2735168e-05f);
    EXPECT_FLOAT_EQ(padHarmonicCentre(1), 0.0012471655f);
    // The width grows with the harmonic number: harmonic 100 is a hundred times as wide.
    EXPECT_NEAR(padHarmonicWidth(100, bandwidth.baseHz), 100 * 1.2735168e-05, 1e-9);
}

// The fundamental's band is centred on bin 326.94 and reaches about 12.8 bins either side;
// below harmonic 2's band nothing else adds to it.
TEST(PadWavetableTest, FundamentalBandEndsAtTheCutoff) {
    const std::vector<float> spectrum = padAmplitudeSpectrum(kPadBandwidthCents);
    ASSERT_EQ(spectrum.size(), kPadBinCount);
    EXPECT_EQ(spectrum[0], 0.0f);
    for (std::uint32_t j = 0; j < 600; ++j) {
        const bool inBand = j >= 315 && j <= 339;
        if (inBand) {
            EXPECT_GT(spectrum[j], 0.0f) << j;
        } else {
            EXPECT_EQ(spectrum[j], 0.0f) << j;
        }
    }
    // Its largest value is in the bin nearest the centre, about exp(0) / w_1.
    EXPECT_GT(spectrum[327], spectrum[326]);
    EXPECT_GT(spectrum[327], spectrum[328]);
    EXPECT_NEAR(spectrum[327], 1.0 / 1.2735168e-05, 0.01 / 1.2735168e-05);
    // Harmonics above 417 lie wholly beyond the last bin; 417 still adds its lower tail.
    EXPECT_GT(spectrum[kPadBinCount - 1], 0.0f);
}

// Skipping the bins that lie beyond the cutoff, and the exponentials summed in lanes, must not
// change a single bit, also for bandwidths whose bands are very narrow or overlap all over the
// spectrum; in either width of lanes (by turns).
TEST(PadWavetableTest, FastSpectrumMatchesThePlainOneBitForBit) {
    const Testing::StartUpWidthAfterwards restore;
    std::uint32_t round = 0;
    for (const float cents : {0.5f, 35.0f, 120.0f, 1200.0f, 35.0f}) {
        Testing::useWidthOfRound(round++);
        const std::vector<float> fast = padAmplitudeSpectrum(cents);
        const std::vector<float> plain = padAmplitudeSpectrumPlain(cents);
        ASSERT_EQ(fast.size(), plain.size());
        for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[j]), std::bit_cast<std::uint32_t>(plain[j]))
                << cents << " cents, bin " << j;
        }
    }
}

TEST(PadWavetableTest, PhasesContinueAfterTheNoiseDraws) {
    Random random = afterNoise();
    const std::vector<float> phases = drawPadPhases(random);
    ASSERT_EQ(phases.size(), kPadBinCount);
    EXPECT_FLOAT_EQ(phases[0], 0.9075532f);
    for (float phase : phases) {
        ASSERT_GE(phase, 0.0f);
        ASSERT_LE(phase, 2.0f * 3.14159274f);
    }
    const float nextAfterPhases = random.nextRandom();
    EXPECT_EQ(nextAfterPhases, freshRandomValue(kNoiseDraws + kPadBinCount + 1));
}

// The summed sines and cosines must give the library's floats bit for bit, in either width of
// lanes: on drawn phases over the whole turn and amplitudes of every scale, and on the phases
// next to multiples of pi/2 (where a sine or cosine passes 0) and at the turn's ends.
TEST(PadWavetableTest, FastPackingMatchesThePlainOneBitForBit) {
    const Testing::StartUpWidthAfterwards restore;
    std::vector<float> amplitudes(kPadBinCount);
    std::vector<float> phases(kPadBinCount);
    Random random;
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        amplitudes[j] = std::ldexp(random.nextRandom() + 1.0f, static_cast<int>(j % 40) - 20);
        phases[j] = static_cast<float>((random.nextRandom() + 1.0) * std::numbers::pi);
    }
    std::uint32_t j = 1;
    for (int quarter = 0; quarter <= 4; ++quarter) {
        const auto centre = static_cast<float>(quarter * std::numbers::pi / 2.0);
        float phase = centre;
        for (int step = 0; step < 40; ++step) {
            phase = std::nextafter(phase, 0.0f);
        }
        for (int step = 0; step < 80 && phase <= 6.2831855f; ++step, ++j) {
            phases[j] = phase;
            phase = std::nextafter(phase, 7.0f);
        }
    }
    phases[j] = 0.0f;
    phases[j + 1] = 6.2831855f;  // 2 pi as a float
    for (std::uint32_t round = 0; round < 2; ++round) {
        Testing::useWidthOfRound(round);
        std::vector<float> fast(kPadTableLength, -1.0f);
        std::vector<float> plain(kPadTableLength, -2.0f);
        packPadSpectrum(amplitudes.data(), phases.data(), fast.data());
        packPadSpectrumPlain(amplitudes.data(), phases.data(), plain.data());
        for (std::uint32_t n = 0; n < kPadTableLength; ++n) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[n]), std::bit_cast<std::uint32_t>(plain[n]))
                << "round " << round << ", value " << n;
        }
    }
}

// One bin k of amplitude 1 and phase p becomes 2^-18 (cos p + sin p) cos(2 pi k n / N); bin 0
// has no sine part.
TEST(PadWavetableTest, SpectrumToSignalFollowsTheClosedForm) {
    struct Case {
        std::uint32_t bin;
        float phase;
        bool withSine;
    };
    const std::vector<Case> cases = {{3, 0.7f, true}, {1000, 4.0f, true}, {0, 0.7f, false}};
    for (const Case& c : cases) {
        std::vector<float> amplitudes(kPadBinCount, 0.0f);
        std::vector<float> phases(kPadBinCount, 0.0f);
        amplitudes[c.bin] = 1.0f;
        phases[c.bin] = c.phase;
        const std::unique_ptr<float[]> signal = spectrumToSignal(amplitudes.data(), phases.data());
        const double weight = std::cos(c.phase) + (c.withSine ? std::sin(c.phase) : 0.0);
        for (std::uint32_t n = 0; n < kPadTableLength; n += 97) {
            const double expected = weight *
                                    std::cos(2.0 * std::numbers::pi * c.bin * n / kPadTableLength) /
                                    kPadTableLength;
            ASSERT_NEAR(signal[n], expected, 1e-6 / kPadTableLength) << c.bin << " " << n;
        }
    }
}

TEST(PadWavetableTest, NormalisationScalesThePeakToOneOverRootTwo) {
    std::vector<float> values(kPadTableLength, 0.0f);
    values[10] = 0.5f;
    values[20] = -2.0f;
    normalisePadTable(values.data());
    EXPECT_EQ(values[20], static_cast<float>(-2.0 / (2.0 * static_cast<double>(1.4142f))));
    EXPECT_EQ(values[10], static_cast<float>(0.5 / (2.0 * static_cast<double>(1.4142f))));
    EXPECT_EQ(values[0], 0.0f);

    // A peak below 0.00001 counts as 0.00001, and silence stays silence.
    std::vector<float> quiet(kPadTableLength, 0.0f);
    quiet[5] = 1e-6f;
    normalisePadTable(quiet.data());
    EXPECT_FLOAT_EQ(quiet[5], 1e-6f / (1e-5f * 1.4142f));
    std::vector<float> silence(kPadTableLength, 0.0f);
    normalisePadTable(silence.data());
    for (float v : silence) {
        ASSERT_EQ(v, 0.0f);
    }
}

// The table as the bank builds it, once for the whole suite, with its plain reference.
class PadTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Random random = afterNoise();
        fast = buildPadWavetable(kPadBandwidthCents, random).release();
        nextAfterFast = random.nextRandom();
        Random again = afterNoise();
        plain = buildPadWavetablePlain(kPadBandwidthCents, again).release();
    }
    static void TearDownTestSuite() {
        delete[] fast;
        delete[] plain;
        fast = plain = nullptr;
    }
    static float* fast;
    static float* plain;
    static float nextAfterFast;
};
float* PadTableTest::fast = nullptr;
float* PadTableTest::plain = nullptr;
float PadTableTest::nextAfterFast = 0.0f;

TEST_F(PadTableTest, PeakIsAboutOneOverRootTwo) {
    float peak = 0.0f;
    for (std::uint32_t n = 0; n < kPadTableLength; ++n) {
        peak = std::max(peak, std::fabs(fast[n]));
    }
    EXPECT_FLOAT_EQ(peak, 0.7071136f);
}

TEST_F(PadTableTest, TableIsMirrorSymmetric) {
    // Equal up to the rounding of the transform: a few float steps at the table's scale.
    for (std::uint32_t n = 1; n < kPadBinCount; ++n) {
        ASSERT_NEAR(fast[n], fast[kPadTableLength - n], 2e-6) << n;
    }
}

TEST_F(PadTableTest, DrawsOnePhasePerBin) {
    EXPECT_EQ(nextAfterFast, freshRandomValue(kNoiseDraws + kPadBinCount + 1));
}

TEST_F(PadTableTest, FastTableMatchesThePlainEvaluationBitForBit) {
    std::uint32_t mismatches = 0;
    for (std::uint32_t n = 0; n < kPadTableLength; ++n) {
        if (std::memcmp(&fast[n], &plain[n], sizeof(float)) != 0) {
            if (mismatches == 0) {
                ADD_FAILURE() << "first difference at " << n << ": " << fast[n] << " vs "
                              << plain[n];
            }
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace Vorn
