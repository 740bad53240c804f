#include "tools/loudness_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace Vorn {
namespace {

// Stereo frames of a sine on the chosen channels, then silence or a second level.
std::vector<float> sine(double rateHz, double hz, double amplitude, double seconds, bool left,
                        bool right) {
    const auto frames = static_cast<std::size_t>(seconds * rateHz);
    std::vector<float> out(frames * 2, 0.0f);
    for (std::size_t n = 0; n < frames; ++n) {
        const auto x = static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rateHz));
        out[2 * n] = left ? x : 0.0f;
        out[2 * n + 1] = right ? x : 0.0f;
    }
    return out;
}

double gated(const LoudnessMeter& meter) {
    return gatedLoudness(meter.chunks(), meter.chunksPerBlock(), meter.chunksPerHop());
}

// The standard gives its filters as coefficients at 48 kHz; ours come from the analog
// prototypes, so they must land on the same values there.
TEST(LoudnessMeterTest, KWeightingAt48kHzHasTheStandardsCoefficients) {
    const KWeighting k(48000.0);
    const Biquad& shelf = k.shelfStage();
    const Biquad& highPass = k.highPassStage();
    constexpr double kTolerance = 1e-9;
    EXPECT_NEAR(shelf.b0, 1.53512485958697, kTolerance);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, kTolerance);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, kTolerance);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, kTolerance);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, kTolerance);
    EXPECT_EQ(highPass.b0, 1.0);
    EXPECT_EQ(highPass.b1, -2.0);
    EXPECT_EQ(highPass.b2, 1.0);
    EXPECT_NEAR(highPass.a1, -1.99004745483398, kTolerance);
    EXPECT_NEAR(highPass.a2, 0.99007225036621, kTolerance);
}

// The reference levels: a full-scale 997 Hz sine on both channels reads 0 LUFS, a -20 dBFS
// sine on one channel -23 LUFS, at both rates, gated and not.
TEST(LoudnessMeterTest, ReferenceSinesReadTheirLevels) {
    struct Case {
        double rateHz;
        std::uint32_t chunkFrames;
        double amplitude;
        bool bothChannels;
        double lufs;
    };
    const Case cases[] = {
        {44100.0, 98, 1.0, true, 0.0},
        {44100.0, 98, 0.1, false, -23.0},
        {48000.0, 480, 1.0, true, 0.0},
        {48000.0, 480, 0.1, false, -23.0},
    };
    for (const Case& c : cases) {
        LoudnessMeter meter(c.rateHz, c.chunkFrames);
        const std::vector<float> frames =
            sine(c.rateHz, 997.0, c.amplitude, 5.0, true, c.bothChannels);
        meter.addInterleaved(frames.data(), frames.size() / 2);
        EXPECT_NEAR(gated(meter), c.lufs, 0.03) << c.rateHz << ' ' << c.amplitude;
        EXPECT_NEAR(ungatedLoudness(meter.chunks()), c.lufs, 0.03)
            << c.rateHz << ' ' << c.amplitude;
    }
}

// Silence after a tone is gated out absolutely, a quiet passage 20 LU down relatively; without
// gating both pull the reading down.
TEST(LoudnessMeterTest, GatesLeaveOutSilenceAndQuietPassages) {
    for (const double secondAmplitude : {0.0, 0.01}) {
        LoudnessMeter meter(44100.0, 98);
        const std::vector<float> loud = sine(44100.0, 997.0, 0.1, 10.0, true, false);
        const std::vector<float> quiet = sine(44100.0, 997.0, secondAmplitude, 10.0, true, false);
        meter.addInterleaved(loud.data(), loud.size() / 2);
        meter.addInterleaved(quiet.data(), quiet.size() / 2);
        // The two or three blocks across the step pass the gates and pull it down a little.
        EXPECT_NEAR(gated(meter), -23.0, 0.15) << secondAmplitude;
        const double halfPower =
            -23.0 + 10.0 * std::log10((1.0 + secondAmplitude * secondAmplitude / 0.01) / 2.0);
        EXPECT_NEAR(ungatedLoudness(meter.chunks()), halfPower, 0.05) << secondAmplitude;
    }
    LoudnessMeter silent(44100.0, 98);
    const std::vector<float> nothing(44100 * 2, 0.0f);
    silent.addInterleaved(nothing.data(), 44100);
    EXPECT_EQ(gated(silent), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ungatedLoudness(silent.chunks()), -std::numeric_limits<double>::infinity());
}

// A part that plays half the time, measured over the blocks where the whole mix is heard,
// reads 3 dB under its loudness on its own gates, which leave its silence out.
TEST(LoudnessMeterTest, APartOverTheMixsBlocks) {
    LoudnessMeter mix(44100.0, 98);
    LoudnessMeter part(44100.0, 98);
    const std::vector<float> tone = sine(44100.0, 997.0, 0.1, 10.0, true, false);
    const std::vector<float> nothing(tone.size(), 0.0f);
    mix.addInterleaved(tone.data(), tone.size() / 2);
    mix.addInterleaved(tone.data(), tone.size() / 2);
    part.addInterleaved(tone.data(), tone.size() / 2);
    part.addInterleaved(nothing.data(), nothing.size() / 2);
    const std::vector<bool> heard =
        gatedBlocks(mix.chunks(), mix.chunksPerBlock(), mix.chunksPerHop());
    EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](bool b) { return b; }));
    EXPECT_NEAR(gated(part), -23.0, 0.15);
    EXPECT_NEAR(
        loudnessOverBlocks(part.chunks(), heard, part.chunksPerBlock(), part.chunksPerHop()), -26.0,
        0.1);
    EXPECT_EQ(loudnessOverBlocks(part.chunks(), std::vector<bool>(heard.size(), false),
                                 part.chunksPerBlock(), part.chunksPerHop()),
              -std::numeric_limits<double>::infinity());
}

TEST(LoudnessMeterTest, ChunksCountWholeChunksOnly) {
    LoudnessMeter meter(44100.0, 98);
    EXPECT_EQ(meter.chunksPerHop(), 45u);
    EXPECT_EQ(meter.chunksPerBlock(), 180u);
    const std::vector<float> frames(2 * 250, 0.5f);
    meter.addInterleaved(frames.data(), 250);
    ASSERT_EQ(meter.chunks().size(), 2u);
    EXPECT_EQ(meter.chunks()[1].frames, 98u);
    EXPECT_THROW(LoudnessMeter(44100.0, 100), std::invalid_argument);
}

TEST(LoudnessMeterTest, MeanRemovedPowerTakesEachChannelsMeanAway) {
    // Left: ten values of 1 then ten of 3 (mean 2, power with the mean removed 1); right: ten
    // values of -2 then ten of 2 (mean 0, power 4).
    LoudnessChunk a;
    a.sum[0] = 10.0;
    a.squares[0] = 10.0;
    a.sum[1] = -20.0;
    a.squares[1] = 40.0;
    a.frames = 10;
    LoudnessChunk b;
    b.sum[0] = 30.0;
    b.squares[0] = 90.0;
    b.sum[1] = 20.0;
    b.squares[1] = 40.0;
    b.frames = 10;
    const LoudnessChunk both[] = {a, b};
    EXPECT_DOUBLE_EQ(meanRemovedPower(both), 5.0);
    EXPECT_DOUBLE_EQ(meanRemovedPower(std::span<const LoudnessChunk>()), 0.0);
}

}  // namespace
}  // namespace Vorn
