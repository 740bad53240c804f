/*
 * Drives Sampler frame by frame, setting its public state directly. Covers the envelope's stages
 * and frame counts, linear reading between table entries, one-shot tables that end in silence and
 * looping ones that wrap to entry 0, and the restart and release rules. Also checks that addBlock
 * adds into a buffer exactly the bits that stepGlide and render give one frame at a time.
 */
#include "synth/sampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vorn::Instruments {
namespace {

Sample makeSample(const std::vector<float>& values, float baseFrequency = 4.0f) {
    Sample sample;
    sample.baseFrequency = baseFrequency;
    sample.length = static_cast<std::uint32_t>(values.size());
    sample.data = std::make_unique<float[]>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        sample.data[i] = values[i];
    }
    return sample;
}

// Puts the envelope at full level in Sustain, so outputs show the table reading alone.
void startAtFullLevel(Sampler& sampler, float frequencyHz) {
    // These fields are set after noteOn, so they replace whatever noteOn left, and render reads
    // the table at frequencyHz with a level of 1.
    sampler.noteOn(69, 1.0f);
    sampler.currentFrequency = frequencyHz;
    sampler.envelopeState = EnvelopeState::Sustain;
    sampler.envelopeLevel = 1.0f;
}

TEST(SamplerTest, NewAndClonedSamplersAreIdle) {
    const Sample table = makeSample({1, 1, 1, 1});
    Sampler sampler(&table, false);
    EXPECT_EQ(sampler.parameter(Instrument::kAttackTime), 0.001f);
    EXPECT_EQ(sampler.parameter(Instrument::kSustainLevel), 1.0f);
    auto clone = sampler.clone();
    for (Instrument* s : {static_cast<Instrument*>(&sampler), clone.get()}) {
        auto* voice = static_cast<Sampler*>(s);
        voice->currentFrequency = 1.0f;
        EXPECT_EQ(voice->render(), 0.0f);
        EXPECT_EQ(voice->position, 0.0f);
        EXPECT_EQ(voice->envelopeState, EnvelopeState::Idle);
    }
    EXPECT_EQ(static_cast<Sampler*>(clone.get())->sample(), &table);
    EXPECT_EQ(clone->parameter(Instrument::kAttackTime), 0.001f);
}

TEST(SamplerTest, DefaultEnvelopeFrameCounts) {
    const Sample table = makeSample(std::vector<float>(1000, 1.0f), 1.0f);
    Sampler sampler(&table, true);
    sampler.noteOn(69, 1.0f);
    // Frequency 0 keeps the read position on entry 0, whose value is 1, so each output is the
    // envelope level alone.
    sampler.currentFrequency = 0.0f;

    EXPECT_EQ(sampler.render(), 0.0f);  // the level is still 0 when the first sample is read
    // Starts at 1 to count the silent first frame; with the default attack time of 0.001, the
    // attack takes 45 frames.
    int attackFrames = 1;
    while (sampler.envelopeState == EnvelopeState::Attack) {
        sampler.render();
        ++attackFrames;
    }
    EXPECT_EQ(attackFrames, 45);
    EXPECT_EQ(sampler.envelopeLevel, 1.0f);
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Decay);
    sampler.render();
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Sustain);  // sustain 1: one frame of decay

    sampler.gate = false;
    sampler.release();
    int releaseFrames = 0;
    while (sampler.envelopeState == EnvelopeState::Release) {
        sampler.render();
        ++releaseFrames;
    }
    // The default release also takes 45 frames to reach 0, after which the sampler is Idle.
    EXPECT_EQ(releaseFrames, 45);
    EXPECT_EQ(sampler.envelopeLevel, 0.0f);
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Idle);
}

TEST(SamplerTest, SustainLeavesWhenTheGateCloses) {
    const Sample table = makeSample({1, 1});
    Sampler sampler(&table, true);
    startAtFullLevel(sampler, 0.0f);
    sampler.gate = false;
    sampler.render();
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Release);
}

TEST(SamplerTest, OneShotInterpolatesTowardSilenceThenStops) {
    const Sample table = makeSample({0.0f, 1.0f, 0.5f, 0.25f});
    Sampler sampler(&table, false);
    startAtFullLevel(sampler, 1.0f);  // step 2 * 1 / 4 = half an entry per frame
    // Positions 0, 0.5, … 3.5 read between neighbouring entries; past entry 3 the next value is
    // taken as 0, so position 3.5 gives 0.125.
    const std::vector<float> expected = {0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.375f, 0.25f, 0.125f};
    for (float value : expected) {
        EXPECT_FLOAT_EQ(sampler.render(), value);
    }
    EXPECT_EQ(sampler.position, 4.0f);
    // Past the end: silent, and neither position nor envelope move.
    sampler.envelopeState = EnvelopeState::Attack;
    sampler.envelopeLevel = 0.5f;
    EXPECT_EQ(sampler.render(), 0.0f);
    EXPECT_EQ(sampler.position, 4.0f);
    EXPECT_EQ(sampler.envelopeLevel, 0.5f);
    // start() on a one-shot table rewinds to 0, unlike a looping one, which keeps its place.
    sampler.start();
    EXPECT_EQ(sampler.position, 0.0f);
}

TEST(SamplerTest, LoopingTableWrapsAndInterpolatesIntoEntryZero) {
    const Sample table = makeSample({1.0f, 0.0f, 0.0f, 0.0f});
    Sampler sampler(&table, true);
    startAtFullLevel(sampler, 3.0f);          // step 1.5 entries per frame
    EXPECT_FLOAT_EQ(sampler.render(), 1.0f);  // position 0
    EXPECT_FLOAT_EQ(sampler.render(), 0.0f);  // position 1.5
    EXPECT_FLOAT_EQ(sampler.render(), 0.0f);  // position 3: reads 3 -> 0 with frac 0
    EXPECT_FLOAT_EQ(sampler.position, 0.5f);  // 4.5 - 4
    // At 0.5 the reading lies halfway between entry 0, which is 1, and entry 1, which is 0.
    EXPECT_FLOAT_EQ(sampler.render(), 0.5f);
    sampler.position = 3.5f;
    EXPECT_FLOAT_EQ(sampler.render(), 0.5f);  // halfway from entry 3 toward entry 0
}

TEST(SamplerTest, RestartedLoopKeepsPositionAndLevel) {
    const Sample table = makeSample({0.0f, 1.0f, 0.0f, 1.0f});
    Sampler sampler(&table, true);
    startAtFullLevel(sampler, 1.0f);
    sampler.render();
    sampler.render();
    sampler.envelopeLevel = 0.6f;
    // Restarting a looping sampler after two half-entry steps leaves position 1 and the lowered
    // level, and only moves the envelope back to Attack.
    sampler.start();
    EXPECT_EQ(sampler.position, 1.0f);
    EXPECT_EQ(sampler.envelopeLevel, 0.6f);
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Attack);
}

TEST(SamplerTest, ZeroSustainHoldsItsLevelThroughRelease) {
    const Sample table = makeSample(std::vector<float>(16, 1.0f), 1.0f);
    Sampler sampler(&table, true);
    sampler.setParameter(Instrument::kDecayTime, 0.125f);
    sampler.setParameter(Instrument::kSustainLevel, 0.0f);
    sampler.noteOn(69, 1.0f);
    sampler.currentFrequency = 0.0f;
    // At sustain 0 the level is still falling after 4704 frames; release() then holds it where it
    // was for 10000 frames.
    for (int frame = 0; frame < 4704; ++frame) {
        sampler.render();
    }
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Decay);
    EXPECT_NEAR(sampler.envelopeLevel, 0.155, 0.001);
    const float held = sampler.envelopeLevel;
    sampler.gate = false;
    sampler.release();
    for (int frame = 0; frame < 10000; ++frame) {
        sampler.render();
    }
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Release);
    EXPECT_EQ(sampler.envelopeLevel, held);
}

TEST(SamplerTest, ReleaseTransitions) {
    const Sample table = makeSample({1, 1});
    Sampler sampler(&table, true);
    // release() on an Idle sampler does nothing; only after start() does it enter Release.
    sampler.release();
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Idle);
    sampler.start();
    sampler.release();
    EXPECT_EQ(sampler.envelopeState, EnvelopeState::Release);
}

TEST(SamplerTest, ZeroVelocityIsSilentButRuns) {
    const Sample table = makeSample({1, 1, 1, 1});
    Sampler sampler(&table, true);
    sampler.noteOn(69, 0.0f);
    sampler.currentFrequency = 1.0f;
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(sampler.render(), 0.0f);
    }
    // Velocity 0 only scales the output: the envelope still climbs and the read position still
    // moves.
    EXPECT_GT(sampler.envelopeLevel, 0.2f);
    EXPECT_EQ(sampler.position, 1.0f);  // 10 frames of half an entry, wrapped once
}

}  // namespace
}  // namespace Vorn::Instruments

namespace Vorn::Instruments {
namespace {

// Compares bit patterns, so +0 and -0 count as different, which EXPECT_EQ on floats would not.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// addBlock against stepGlide and render frame by frame, over blocks of varied length in
// which the envelope passes through every stage, the gate closes between blocks, a one-shot
// table runs out and a glide is under way. Sums start from varied values, never -0 (as in a
// track).
TEST(SamplerTest, AddBlockGivesTheBitsOfRenderingFrameByFrame) {
    // A ramp from -1 to 1 in steps of 1/14 that repeats every 29 entries, with one -0 entry to
    // carry a signed zero through the reading.
    std::vector<float> values(700);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(static_cast<int>(i % 29) - 14) / 14.0f;
    }
    values[3] = -0.0f;
    const Sample table = makeSample(values, 440.0f);
    struct Case {
        bool loop;
        float glideSeconds;  // 0: no glide
        float sustain;
    };
    // Covers looping and one-shot tables, with and without glide, and sustain levels of 0.5, 0 and
    // 1, so each envelope path is taken.
    for (const Case c : {Case{true, 0.0f, 0.5f}, Case{false, 0.0f, 0.5f}, Case{true, 0.002f, 0.0f},
                         Case{false, 0.004f, 1.0f}}) {
        Sampler reference(&table, c.loop);
        Sampler block(&table, c.loop);
        for (Sampler* s : {&reference, &block}) {
            s->setParameter(Instrument::kAttackTime, 0.0007f);
            s->setParameter(Instrument::kDecayTime, 0.0011f);
            s->setParameter(Instrument::kSustainLevel, c.sustain);
            s->setParameter(Instrument::kReleaseTime, 0.0013f);
            s->setParameter(Instrument::kGlideTime, c.glideSeconds);
            s->glideEnabled = c.glideSeconds > 0.0f ? 1 : 0;
        }
        // Each frame's sum starts from one of these, picked by absolute frame index so the pattern
        // carries on across blocks.
        const float starts[] = {0.0f, -0.25f, 0.5f, -1e-30f};
        std::uint32_t frame = 0;
        bool sounding = false;
        for (std::uint32_t round = 0; round < 120; ++round) {
            // A note starts every tenth round and the gate closes six rounds later, always at a
            // block boundary.
            if (round % 10 == 0) {
                reference.noteOn(40 + static_cast<std::int32_t>(round % 37), 0.8f);
                block.noteOn(40 + static_cast<std::int32_t>(round % 37), 0.8f);
            } else if (round % 10 == 6) {
                reference.gate = false;
                block.gate = false;
            }
            // Block lengths run from 1 to 224 frames; for example, round 1 gives 38 and round 2
            // gives 75.
            const std::uint32_t count = 1 + (round * 37) % 224;
            std::vector<float> expected(count);
            std::vector<float> sums(count);
            for (std::uint32_t f = 0; f < count; ++f) {
                expected[f] = sums[f] = starts[(frame + f) % 4];
                reference.stepGlide();
                // The reference adds render's output in double and rounds once to float, the sum
                // that addBlock must reproduce bit for bit.
                expected[f] =
                    static_cast<float>(static_cast<double>(reference.render()) + expected[f]);
            }
            block.addBlock(count, sums.data());
            for (std::uint32_t f = 0; f < count; ++f) {
                ASSERT_TRUE(sameBits(expected[f], sums[f]))
                    << "frame " << frame + f << ": " << expected[f] << " " << sums[f];
                // Records that some frame changed its sum, so the comparisons are not passing on
                // silence alone.
                sounding = sounding || expected[f] != starts[(frame + f) % 4];
            }
            // After each block the playback state must match too, so the next block starts from
            // equal state.
            ASSERT_TRUE(sameBits(reference.position, block.position)) << "round " << round;
            ASSERT_TRUE(sameBits(reference.envelopeLevel, block.envelopeLevel));
            ASSERT_EQ(reference.envelopeState, block.envelopeState);
            ASSERT_TRUE(sameBits(reference.currentFrequency, block.currentFrequency));
            ASSERT_TRUE(sameBits(reference.glideProgress, block.glideProgress));
            frame += count;
        }
        EXPECT_TRUE(sounding);
    }
}

}  // namespace
}  // namespace Vorn::Instruments
