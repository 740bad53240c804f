#include "tools/mix_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace Vorn {
namespace {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kChunkFrames = 98;  // half a tick of the song
constexpr std::size_t kChunksPerBeat = 192;
constexpr std::size_t kChunksPerSixteenth = 48;

double sineAt(double hz, std::size_t n) {
    return std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate);
}

// Eight beats with a 1 kHz tone for a sixteenth on each beat and on each off-beat eighth.
TEST(MixMeasuresTest, OffBeatLiftIsTheLevelDifference) {
    struct Case {
        double onBeat;
        double offBeat;
        double liftDb;
    };
    const Case cases[] = {{0.5, 1.0, 6.02}, {0.3, 0.3, 0.0}, {1.0, 0.1, -20.0}};
    for (const Case& c : cases) {
        LoudnessMeter meter(kRate, kChunkFrames);
        const std::size_t beatFrames = kChunksPerBeat * kChunkFrames;
        const std::size_t sixteenthFrames = kChunksPerSixteenth * kChunkFrames;
        for (std::size_t n = 0; n < 8 * beatFrames; ++n) {
            const std::size_t inBeat = n % beatFrames;
            double level = 0.0;
            if (inBeat < sixteenthFrames) {
                level = c.onBeat;
            } else if (inBeat >= beatFrames / 2 && inBeat < beatFrames / 2 + sixteenthFrames) {
                level = c.offBeat;
            }
            const double x = level * sineAt(1000.0, n);
            meter.addFrame(x, x);
        }
        EXPECT_NEAR(offBeatLiftDb(meter.chunks(), kChunksPerBeat, kChunksPerSixteenth), c.liftDb,
                    0.1)
            << c.onBeat << ' ' << c.offBeat;
    }
    LoudnessMeter silent(kRate, kChunkFrames);
    for (std::size_t n = 0; n < 2 * kChunksPerBeat * kChunkFrames; ++n) {
        silent.addFrame(0.0, 0.0);
    }
    EXPECT_TRUE(std::isnan(offBeatLiftDb(silent.chunks(), kChunksPerBeat, kChunksPerSixteenth)));
}

// A 50 Hz body of 0.3 s with a 3 kHz click over its first 10 ms: the click's share of the
// whole energy, and next to nothing without it.
TEST(MixMeasuresTest, AttackAboveACutoffCountsOnlyTheHighBand) {
    std::vector<double> sound(13230);
    for (std::size_t n = 0; n < sound.size(); ++n) {
        sound[n] = sineAt(50.0, n);
    }
    EXPECT_LT(attackAboveDb(sound, kRate, 1000.0, 0.015), -60.0);
    for (std::size_t n = 0; n < 441; ++n) {
        sound[n] += sineAt(3000.0, n);
    }
    // Click energy 441 / 2 over 441 / 2 + 13230 / 2 (the two sines hardly overlap in energy).
    EXPECT_NEAR(attackAboveDb(sound, kRate, 1000.0, 0.015), 10.0 * std::log10(441.0 / 13671.0),
                0.3);
}

// Deterministic white noise: no line stands out. A sine of amplitude 0.3 over noise of power
// 1/3 stands about 22.6 dB above the noise in its bin (Hann window, 4,096 points), and is found.
TEST(MixMeasuresTest, StrongestLineFindsATone) {
    std::vector<double> noise(65536);
    std::uint32_t state = 12345;
    for (double& x : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x = static_cast<double>(state) / 2147483648.0 - 1.0;
    }
    const SpectralLine flat = strongestLine(noise, kRate, 4096);
    EXPECT_LT(flat.excessDb, 5.0);
    std::vector<double> withTone = noise;
    for (std::size_t n = 0; n < withTone.size(); ++n) {
        withTone[n] += 0.3 * sineAt(3790.0, n);
    }
    const SpectralLine line = strongestLine(withTone, kRate, 4096);
    EXPECT_NEAR(line.excessDb, 22.6, 1.5);
    EXPECT_NEAR(line.hz, 3790.0, kRate / 4096);
}

// Three tone bursts 10 ms apart: deep dips when each dies before the next, none worth the name
// when they run into each other.
TEST(MixMeasuresTest, BurstDipsSeparateDistinctBursts) {
    struct Case {
        double decaySeconds;
        double atLeastDb;
        double atMostDb;
    };
    const Case cases[] = {{0.0015, 20.0, 200.0}, {0.02, 0.0, 3.0}};
    for (const Case& c : cases) {
        std::vector<double> clap(4410, 0.0);
        for (const double start : {0.0, 0.010, 0.020}) {
            for (std::size_t n = static_cast<std::size_t>(start * kRate); n < clap.size(); ++n) {
                const double t = static_cast<double>(n) / kRate - start;
                clap[n] += std::exp(-t / c.decaySeconds) * sineAt(1200.0, n);
            }
        }
        const BurstDips dips = burstDips(clap, kRate, 3, 0.001, 0.004, 0.06);
        ASSERT_EQ(dips.bursts, 3u);
        EXPECT_GE(dips.shallowestDb, c.atLeastDb) << c.decaySeconds;
        EXPECT_LE(dips.shallowestDb, c.atMostDb) << c.decaySeconds;
        if (c.decaySeconds < 0.005) {
            // The 1 ms window peaks as it fills, about 1 ms after each onset.
            EXPECT_NEAR(dips.firstPeakSeconds[0], 0.001, 0.001);
            EXPECT_NEAR(dips.firstPeakSeconds[1], 0.011, 0.001);
            EXPECT_NEAR(dips.firstPeakSeconds[2], 0.021, 0.001);
        }
    }
    const std::vector<double> single(4410, 0.0);
    EXPECT_EQ(burstDips(single, kRate, 3, 0.001, 0.004, 0.06).bursts, 0u);
}

TEST(MixMeasuresTest, PeakAsymmetryComparesTheTwoSides) {
    const std::vector<float> lopsided = {0.1f, 0.5f, -0.25f, 0.0f};
    EXPECT_DOUBLE_EQ(peakAsymmetry(lopsided), 2.0);
    std::vector<float> sine(4410);
    for (std::size_t n = 0; n < sine.size(); ++n) {
        sine[n] = static_cast<float>(0.8 * sineAt(100.0, n));
    }
    EXPECT_NEAR(peakAsymmetry(sine), 1.0, 1e-6);
    EXPECT_TRUE(std::isnan(peakAsymmetry(std::vector<float>{0.0f, 0.3f})));
}

// Two hits of a 50 Hz body, each with an 800 Hz tone over its first 15 ms, the second at half
// the level: the band's share of the first 150 ms, lowest at the second hit.
TEST(MixMeasuresTest, AttackBandIsMeasuredHitByHit) {
    const std::size_t hitFrames = 8820;
    std::vector<float> signal(2 * hitFrames);
    const double levels[] = {1.0, 0.5};
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const std::size_t sinceHit = n % hitFrames;
        const double tone = sinceHit < 661 ? levels[n / hitFrames] * sineAt(800.0, n) : 0.0;
        signal[n] = static_cast<float>(sineAt(50.0, n) + tone);
    }
    const std::size_t hits[] = {0, hitFrames};
    // Tone energy a^2/2 over 661 frames against the body's 1/2 over 6615 frames and the tone.
    const double expected = 10.0 * std::log10(0.25 * 661.0 / (6615.0 + 0.25 * 661.0));
    EXPECT_NEAR(lowestAttackBandDb(signal, hits, kRate, 500.0, 1500.0, 0.015, 0.15), expected, 0.5);
    EXPECT_NEAR(lowestAttackBandDb(signal, std::span(hits, 1), kRate, 500.0, 1500.0, 0.015, 0.15),
                10.0 * std::log10(661.0 / (6615.0 + 661.0)), 0.5);
    EXPECT_TRUE(std::isnan(lowestAttackBandDb(signal, std::span<const std::size_t>(), kRate, 500.0,
                                              1500.0, 0.015, 0.15)));
}

TEST(MixMeasuresTest, CrestIsTheHighestOverTheHits) {
    const std::size_t window = 6615;  // 150 ms
    std::vector<float> signal(3 * window, 0.0f);
    for (std::size_t n = 0; n < window; ++n) {
        signal[n] = static_cast<float>(sineAt(441.0, n));  // whole periods: 3.01 dB
        signal[window + n] = n % 100 < 50 ? 0.5f : -0.5f;  // a square: 0 dB
    }
    signal[2 * window] = 1.0f;  // a lone click: 10 log10(6615) dB
    const std::size_t smooth[] = {0, window};
    EXPECT_NEAR(highestCrestDb(signal, smooth, kRate, 0.15), 3.0103, 0.01);
    const std::size_t all[] = {0, window, 2 * window};
    EXPECT_NEAR(highestCrestDb(signal, all, kRate, 0.15), 10.0 * std::log10(6615.0), 1e-9);
}

// The part at 1 kHz and, forty times weaker in power, at 4 kHz; the rest twice as loud at
// 1 kHz and silent at 4 kHz: the median weighted by the part's power is the 1 kHz margin.
TEST(MixMeasuresTest, MarginIsTheMedianWeightedByThePartsPower) {
    const std::size_t length = 8 * 4096;
    std::vector<float> part(length);
    std::vector<float> rest(length);
    for (std::size_t n = 0; n < length; ++n) {
        part[n] = static_cast<float>(0.2 * sineAt(1000.0, n) + 0.03 * sineAt(4000.0, n));
        rest[n] = static_cast<float>(0.4 * sineAt(1000.0, n));
    }
    EXPECT_NEAR(weightedMedianMarginDb(part, rest, kRate, 4096), -6.02, 0.05);
    // Where the rest is twice as quiet instead, the margin turns.
    for (std::size_t n = 0; n < length; ++n) {
        rest[n] = static_cast<float>(0.1 * sineAt(1000.0, n));
    }
    EXPECT_NEAR(weightedMedianMarginDb(part, rest, kRate, 4096), 6.02, 0.05);
    const std::vector<float> silent(length, 0.0f);
    EXPECT_TRUE(std::isnan(weightedMedianMarginDb(silent, rest, kRate, 4096)));
}

TEST(MixMeasuresTest, BandPowerSumsTheBinsInside) {
    const std::vector<double> spectrum(100, 1.0);
    EXPECT_DOUBLE_EQ(bandPower(spectrum, 10.0, 100.0, 200.0), 10.0);  // bins 10 to 19
    EXPECT_DOUBLE_EQ(bandPower(spectrum, 10.0, 0.0, 25.0), 2.0);      // bin 0 left out
}

}  // namespace
}  // namespace Vorn
