#include "effects/chorus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/effects/effect_test_support.h"
#include "tests/lanes_widths.h"

namespace Vorn::Effects {
namespace {

using Testing::testSignal;

TEST(ChorusTest, Defaults) {
    Chorus chorus;
    EXPECT_EQ(chorus.parameter(Chorus::kDelayTime), 15.0f);
    EXPECT_EQ(chorus.parameter(Chorus::kDepth), 0.75f);
    EXPECT_EQ(chorus.parameter(Chorus::kRate), 2.25f);
    EXPECT_EQ(chorus.parameter(Chorus::kDry), 1.0f);
    EXPECT_EQ(chorus.parameter(Chorus::kWet), 0.55f);

    EXPECT_EQ(chorus.length(), 661);
    EXPECT_EQ(chorus.depthSamples(), 33.0f);
    EXPECT_EQ(chorus.tapOffset(0), 165.25f);
    EXPECT_EQ(chorus.tapOffset(1), 330.5f);
    EXPECT_EQ(chorus.tapOffset(2), 495.75f);
    EXPECT_EQ(chorus.tapRate(0), 1.125f);
    EXPECT_EQ(chorus.tapRate(1), 2.25f);
    EXPECT_EQ(chorus.tapRate(2), 4.5f);
    EXPECT_EQ(chorus.phase(0), -0.5f);
    EXPECT_EQ(chorus.phase(1), 0.0f);
    EXPECT_EQ(chorus.phase(2), 0.5f);
    EXPECT_EQ(chorus.writeIndex(), 0);
}

TEST(ChorusTest, MillisecondsUseSinglePrecision44Point1) {
    Chorus chorus;
    chorus.setParameter(Chorus::kDelayTime, 30.0f);
    EXPECT_EQ(chorus.length(), 1322);  // 30 x 44.0999985 falls just short of 1323
    chorus.setParameter(Chorus::kDepth, 1.0f);
    EXPECT_EQ(chorus.depthSamples(), 44.0f);
    EXPECT_EQ(chorus.tapOffset(0), 330.5f);
    EXPECT_EQ(chorus.tapOffset(2), 991.5f);
}

// With no sweep the taps sit 165, 330 and 495 cells ahead of the write index, so an impulse
// comes back from tap 3, 2 and 1 after 166, 331 and 496 samples: a tap reads before the write.
TEST(ChorusTest, FixedTapsHearAnImpulseAtTheirDelays) {
    Chorus chorus;
    chorus.setParameter(Chorus::kDepth, 0.0f);
    chorus.setParameter(Chorus::kDry, 0.0f);
    chorus.setParameter(Chorus::kWet, 1.0f);
    EXPECT_EQ(chorus.process(1.0f), 0.0f);
    for (int n = 1; n < 2 * 661; ++n) {
        const float out = chorus.process(0.0f);
        if (n == 166 || n == 331 || n == 496) {
            EXPECT_FLOAT_EQ(out, 1.0f / 3.0f) << "sample " << n;
        } else {
            ASSERT_EQ(out, 0.0f) << "sample " << n;  // the line keeps no echo of its own
        }
    }
}

// A two-sample line puts tap 1 on the write index itself (offset 0.5) and taps 2 and 3 one
// cell ahead: read before the write, they hear the inputs of two and one samples ago.
TEST(ChorusTest, TapAtTheWriteIndexHearsTheSampleOneLineAgo) {
    Chorus chorus;
    chorus.setParameter(Chorus::kDelayTime, 0.05f);
    chorus.setParameter(Chorus::kDepth, 0.0f);
    chorus.setParameter(Chorus::kDry, 0.0f);
    chorus.setParameter(Chorus::kWet, 1.0f);
    ASSERT_EQ(chorus.length(), 2);
    const float inputs[] = {3.0f, 6.0f, 9.0f, 12.0f, 0.0f, 0.0f};
    const float expected[] = {0.0f, 2.0f, 5.0f, 8.0f, 11.0f, 4.0f};  // (x[n-2] + 2 x[n-1]) / 3
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(chorus.process(inputs[n]), expected[n]) << "sample " << n;
    }
}

TEST(ChorusTest, TapsReadZerosUntilTheLineHasFilled) {
    Chorus chorus;
    chorus.setParameter(Chorus::kDry, 0.0f);
    chorus.setParameter(Chorus::kWet, 1.0f);
    // Every tap starts ahead of the write index, on cells not yet written; tap 3, the farthest
    // ahead at 495.75 + 33, is the first to come round to written cells, after 661 - 528.
    for (int n = 0; n < 133; ++n) {
        ASSERT_EQ(chorus.process(1.0f), 0.0f) << "sample " << n;
    }
    for (int n = 133; n < 661; ++n) {
        const float out = chorus.process(1.0f);
        const float thirds = out * 3.0f;
        ASSERT_EQ(thirds, std::round(thirds)) << "sample " << n;
    }
    for (int n = 661; n < 3000; ++n) {
        ASSERT_EQ(chorus.process(1.0f), 1.0f) << "sample " << n;
    }
}

TEST(ChorusTest, EqualDryAndWetGiveTheMeanOfInputAndTaps) {
    Chorus chorus;
    chorus.setParameter(Chorus::kWet, 1.0f);
    chorus.setParameter(Chorus::kDepth, 1.0f);
    EXPECT_EQ(chorus.process(0.8f), 0.4f);  // the taps still read zeros
    for (int n = 1; n < 1000; ++n) {
        chorus.process(0.8f);
    }
    EXPECT_FLOAT_EQ(chorus.process(0.8f), 0.8f);
}

TEST(ChorusTest, PhasesWrapByTwoAndStayInRange) {
    Chorus chorus;
    float previous = chorus.phase(2);
    int wraps = 0;
    for (int n = 0; n < 44100; ++n) {
        chorus.process(testSignal(n));
        for (std::uint32_t k = 0; k < Chorus::kTapCount; ++k) {
            ASSERT_GE(chorus.phase(k), -1.0f);
            ASSERT_LT(chorus.phase(k), 1.0f);
        }
        if (chorus.phase(2) < previous) {
            ++wraps;
            EXPECT_LT(chorus.phase(2), -0.999f);
        }
        previous = chorus.phase(2);
    }
    // Tap 3 runs at 4.5 Hz and starts half a cycle before its first wrap.
    EXPECT_EQ(wraps, 5);

    // Steps of exactly 0.25, 0.5 and 0.125: a phase that lands on 1 continues at -1.
    Chorus exact;
    exact.setParameter(Chorus::kRate, 5512.5f);
    exact.process(0.0f);
    EXPECT_EQ(exact.phase(0), -0.375f);
    EXPECT_EQ(exact.phase(1), 0.25f);
    EXPECT_EQ(exact.phase(2), -1.0f);
}

TEST(ChorusTest, ShorterLineKeepsWriteIndexUntilTheNextSample) {
    Chorus chorus;
    for (int n = 0; n < 600; ++n) {
        chorus.process(testSignal(n));
    }
    chorus.setParameter(Chorus::kDelayTime, 5.0f);
    EXPECT_EQ(chorus.length(), 220);
    EXPECT_EQ(chorus.writeIndex(), 600);
    const float out = chorus.process(0.5f);
    EXPECT_TRUE(std::isfinite(out));
    EXPECT_EQ(chorus.writeIndex(), 601 % 220);
}

TEST(ChorusTest, ParameterChangeKeepsLineIndexAndPhases) {
    Chorus chorus;
    for (int n = 0; n < 777; ++n) {
        chorus.process(testSignal(n));
    }
    const float phases[] = {chorus.phase(0), chorus.phase(1), chorus.phase(2)};
    chorus.setParameter(Chorus::kRate, 0.3f);
    chorus.setParameter(Chorus::kDepth, 1.0f);
    chorus.setParameter(Chorus::kDelayTime, 20.0f);
    EXPECT_EQ(chorus.writeIndex(), 777 - 661);
    for (std::uint32_t k = 0; k < Chorus::kTapCount; ++k) {
        EXPECT_EQ(chorus.phase(k), phases[k]);
    }

    Testing::expectParameterChangesKeepAudioState([] { return std::make_unique<Chorus>(); }, 3000);
}

// Settings beyond the line are held at its ends, so every read and write stays inside it.
TEST(ChorusTest, OutOfRangeSettingsStayInsideTheLine) {
    Chorus chorus;
    chorus.setParameter(Chorus::kDelayTime, 100.0f);
    EXPECT_EQ(chorus.length(), Chorus::kLineSamples);
    chorus.setParameter(Chorus::kDepth, 50.0f);
    EXPECT_EQ(chorus.depthSamples(), 330.0f);  // a quarter of 1323, in whole samples
    for (int n = 0; n < 3000; ++n) {
        ASSERT_TRUE(std::isfinite(chorus.process(testSignal(n))));
    }
    chorus.setParameter(Chorus::kDelayTime, 0.0f);
    EXPECT_EQ(chorus.length(), 1);
    EXPECT_EQ(chorus.depthSamples(), 0.0f);
    chorus.setParameter(Chorus::kDelayTime, -3.0f);
    EXPECT_EQ(chorus.length(), 1);
    for (int n = 0; n < 100; ++n) {
        ASSERT_TRUE(std::isfinite(chorus.process(testSignal(n))));
    }
    chorus.setParameter(Chorus::kDry, 0.0f);
    chorus.setParameter(Chorus::kWet, 0.0f);
    EXPECT_EQ(chorus.process(0.7f), 0.0f);
}

// The block path's sine stands in for std::sin only where it cannot change a read offset.
TEST(ChorusTest, ApproximateSineStaysWithinItsBoundOverTheSweep) {
    constexpr double kBound = 1e-12;
    // Every angle a phase in [-1, 1) can give, sampled densely, and the tiny ones near 0; an
    // odd count, so the last one goes alone.
    std::vector<float> angles;
    for (std::int32_t n = -1000000; n <= 1000000; ++n) {
        const float phase = static_cast<float>(n) / 1000000.0f;
        angles.push_back(static_cast<float>(phase * static_cast<double>(kPi)));
        angles.push_back(static_cast<float>(n) * 1e-12f);
    }
    angles.push_back(3.1f);
    std::vector<double> sines(angles.size());
    Detail::approximateSines(angles.data(), sines.data(),
                             static_cast<std::uint32_t>(angles.size()));
    double worst = 0.0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        worst = std::max(worst, std::fabs(sines[i] - std::sin(static_cast<double>(angles[i]))));
    }
    EXPECT_LT(worst, kBound);
    const float outside[] = {4.0f, -3.3f, 1.0f};
    double outsideSines[3];
    Detail::approximateSines(outside, outsideSines, 3);
    EXPECT_TRUE(std::isnan(outsideSines[0]));
    EXPECT_TRUE(std::isnan(outsideSines[1]));
    EXPECT_NEAR(outsideSines[2], std::sin(1.0), kBound);
}

// Read offsets against the float sine's, over sweeps and over sums placed within a hair of a
// whole number, where only the exact sine can tell which way the truncation goes. Each run of
// phases fills the lanes and leaves a tail, the phase near the boundary in every lane by turns,
// in both widths of lanes by turns.
TEST(ChorusTest, TapOffsetsFromTheApproximateSineMatchTheFloatSine) {
    const Vorn::Testing::StartUpWidthAfterwards restore;
    constexpr std::uint32_t kRun = 11;
    const auto floatSine = [](float phase) {
        const float angle = static_cast<float>(phase * static_cast<double>(kPi));
        return static_cast<float>(std::sin(static_cast<double>(angle)));
    };
    std::uint32_t nearBoundary = 0;
    for (std::int32_t n = -20000; n < 20000; ++n) {
        Vorn::Testing::useWidthOfRound(static_cast<std::uint32_t>(n));
        const float phase = static_cast<float>(n) / 20000.0f + 1.3e-6f;
        const auto at = static_cast<std::uint32_t>(n + 20000) % kRun;
        // The run's neighbours lie a little along the sweep from it each.
        std::vector<float> phases(kRun);
        for (std::uint32_t i = 0; i < kRun; ++i) {
            phases[i] = phase + 3.1e-4f * (static_cast<float>(i) - static_cast<float>(at));
        }
        phases[at] = phase;
        const float sine = floatSine(phase);
        const double depth = static_cast<double>((n & 63) + (n % 5 == 0 ? 0 : 1));
        std::vector<float> tapOffsets = {165.25f, 330.0f, 495.75f, 12.5f};
        // Tap offsets that put the exact sum just below, on and just above a whole number.
        const float onBoundary = static_cast<float>(200.0 - sine * depth);
        tapOffsets.push_back(onBoundary);
        tapOffsets.push_back(std::nextafter(onBoundary, 0.0f));
        tapOffsets.push_back(std::nextafter(onBoundary, 1000.0f));
        for (const float tapOffset : tapOffsets) {
            std::vector<std::int32_t> offsets(kRun + 1, -1);
            Detail::tapOffsets(phases.data(), offsets.data(), kRun, depth, tapOffset);
            for (std::uint32_t i = 0; i < kRun; ++i) {
                const auto expected =
                    static_cast<std::int32_t>(floatSine(phases[i]) * depth + tapOffset);
                ASSERT_EQ(offsets[i], expected)
                    << "phase " << phases[i] << " depth " << depth << " tap offset " << tapOffset;
            }
            ASSERT_EQ(offsets[kRun], -1) << "written past the run";
            const double sum = sine * depth + tapOffset;
            nearBoundary += std::fabs(sum - std::round(sum)) < 1e-6 ? 1 : 0;
        }
    }
    EXPECT_GT(nearBoundary, 1000u);
}

// Blocks of every length up to the longest, on one chorus, each block's output appended.
std::vector<float> processBlocks(Chorus& chorus, ChorusSweepShelf* shelf, bool writing) {
    std::optional<ChorusSweepShelf::Use> use;
    if (shelf != nullptr) {
        use.emplace(*shelf, writing);
    }
    std::vector<float> output;
    std::int32_t at = 0;
    for (std::uint32_t count = 1; count <= kMaxBlockFrames; count += 7) {
        std::vector<float> block(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            block[i] = testSignal(at + static_cast<std::int32_t>(i));
        }
        chorus.processBlock(block.data(), count);
        output.insert(output.end(), block.begin(), block.end());
        at += static_cast<std::int32_t>(count);
    }
    return output;
}

// Each on a thread of its own, whose memo of the last sweep starts empty: a chorus that reads the
// sweeps another left on a shelf sounds as one that computes its own, and a chorus that sweeps
// otherwise finds none there that fit and computes its own.
TEST(ChorusTest, SweepsLeftOnAShelfGiveTheSameBits) {
    const auto onThread = [](auto body) { std::thread(body).join(); };
    ChorusSweepShelf shelf;
    std::vector<float> written;
    onThread([&] {
        Chorus chorus;
        written = processBlocks(chorus, &shelf, true);
    });
    std::vector<float> alone;
    onThread([&] {
        Chorus chorus;
        alone = processBlocks(chorus, nullptr, false);
    });
    std::vector<float> read;
    onThread([&] {
        Chorus chorus;
        read = processBlocks(chorus, &shelf, false);
    });
    EXPECT_EQ(written, alone);
    EXPECT_EQ(read, alone);

    std::vector<float> otherAlone;
    std::vector<float> otherRead;
    for (const bool fromShelf : {false, true}) {
        onThread([&] {
            Chorus chorus;
            chorus.setParameter(Chorus::kRate, 3.5f);
            (fromShelf ? otherRead : otherAlone) =
                processBlocks(chorus, fromShelf ? &shelf : nullptr, false);
        });
    }
    EXPECT_EQ(otherRead, otherAlone);
    EXPECT_NE(otherAlone, alone);
}

}  // namespace
}  // namespace Vorn::Effects
