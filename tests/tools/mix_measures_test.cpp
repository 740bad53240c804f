#include "tools/mix_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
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

Score smallScore() {
    Score score;
    score.tempo = 140;
    const auto on = [](std::uint32_t tick, std::uint8_t note, std::uint8_t velocity) {
        return ScoreEvent{ScoreEvent::kNoteOn, tick, note, velocity};
    };
    const auto off = [](std::uint32_t tick, std::uint8_t note) {
        return ScoreEvent{ScoreEvent::kNoteOff, tick, note, 0};
    };
    score.tracks = {
        // A passage at 0 and its repeat at 100 with other velocities and lengths.
        {on(0, 60, 90), off(10, 60), on(20, 64, 90), off(30, 64), on(100, 60, 50), off(105, 60),
         on(120, 64, 127), off(140, 64)},
        // The repeat moves a note by a tick; then a note an octave up.
        {on(0, 60, 90), off(10, 60), on(101, 60, 90), off(110, 60), on(200, 72, 90), off(250, 72)},
        {},
    };
    return score;
}

TEST(MixMeasuresTest, ScoreMeasures) {
    const Score score = smallScore();
    EXPECT_DOUBLE_EQ(medianNote(score, 0, 0, 1000), 62.0);  // 60 60 64 64
    EXPECT_DOUBLE_EQ(medianNote(score, 1, 0, 1000), 60.0);  // 60 60 72
    EXPECT_DOUBLE_EQ(medianNote(score, 1, 200, 201), 72.0);
    EXPECT_TRUE(std::isnan(medianNote(score, 2, 0, 1000)));
    EXPECT_EQ(lastNoteEnd(score, 0), 140u);
    EXPECT_EQ(lastNoteEnd(score, 1), 250u);
    EXPECT_EQ(lastNoteEnd(score, 2), 0u);
    EXPECT_TRUE(playsTheSameNotes(score, 0, 0, 100, 100));
    EXPECT_FALSE(playsTheSameNotes(score, 1, 0, 100, 100));
    EXPECT_FALSE(playsTheSameNotes(score, 0, 0, 20, 10));   // 60 against 64
    EXPECT_TRUE(playsTheSameNotes(score, 2, 0, 100, 100));  // nothing in either
}

}  // namespace
}  // namespace Vorn
