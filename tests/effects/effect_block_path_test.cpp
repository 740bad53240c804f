// Every effect's block path against its plain process: processBlock over blocks of varied size
// gives the same bits and leaves the same state, over
// sound, silence (where feedback state is flushed to zero), signed zeros and loud input.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"
#include "tests/effects/effect_test_support.h"
#include "tests/lanes_widths.h"

namespace Vorn::Effects {
namespace {

using Testing::sameBits;

// The test signal with stretches of signed zeros and of tiny and loud values.
float input(std::int32_t n) {
    switch ((n / 1000) % 7) {
        case 3:
            return n % 2 == 0 ? -0.0f : 0.0f;
        case 5:
            return Testing::testSignal(n) * 1e-6f;
        case 6:
            return Testing::testSignal(n) * 3.0f;
        default:
            return Testing::testSignal(n);
    }
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<Effect>()> make;
};

std::vector<Case> cases() {
    const auto reverb = [](float dry, float wet, float damping, float room) {
        return [=] {
            auto r = std::make_unique<Reverb>();
            r->setParameter(Reverb::kDry, dry);
            r->setParameter(Reverb::kWet, wet);
            r->setParameter(Reverb::kDamping, damping);
            r->setParameter(Reverb::kRoomSize, room);
            return std::unique_ptr<Effect>(std::move(r));
        };
    };
    const auto chorus = [](float dry, float wet) {
        return [=] {
            auto c = std::make_unique<Chorus>();
            c->setParameter(Chorus::kDry, dry);
            c->setParameter(Chorus::kWet, wet);
            c->setParameter(Chorus::kDepth, 1.0f);
            return std::unique_ptr<Effect>(std::move(c));
        };
    };
    const auto delay = [](float seconds) {
        return [=] {
            auto d = std::make_unique<Delay>();
            d->setParameter(Delay::kTime, seconds);
            return std::unique_ptr<Effect>(std::move(d));
        };
    };
    return {
        {"reverb default", [] { return std::unique_ptr<Effect>(new Reverb()); }},
        {"reverb boom", reverb(0.75f, 0.75f, 0.25f, 0.975f)},
        {"reverb no damping", reverb(1.0f, 0.5f, 0.0f, 0.5f)},
        {"reverb short loop", reverb(0.0f, 1.0f, 0.9f, 0.1f)},
        {"filter", [] { return std::unique_ptr<Effect>(new Filter()); }},
        {"chorus", [] { return std::unique_ptr<Effect>(new Chorus()); }},
        // Weights summing to a power of two (2 in the song), to a tiny one and to 0.
        {"chorus song", chorus(1.0f, 1.0f)},
        {"chorus quiet", chorus(0.125f, 0.125f)},
        {"chorus subnormal weights", chorus(1e-39f, 0.0f)},
        {"chorus silent", chorus(0.0f, 0.0f)},
        {"delay", [] { return std::unique_ptr<Effect>(new Delay()); }},
        // Lines shorter than a block, down to one cell and none.
        {"delay 88 samples", delay(0.002f)},
        {"delay one sample", delay(1.0f / 44100.0f)},
        {"delay none", delay(0.0f)},
        {"gain", [] { return std::unique_ptr<Effect>(new Gain()); }},
    };
}

TEST(EffectBlockPathTest, ProcessBlockGivesTheBitsOfProcessForEveryBlockSize) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Effect> plain = c.make();
        std::unique_ptr<Effect> block = c.make();
        ASSERT_NO_FATAL_FAILURE(
            Testing::expectBlocksMatchProcess(*plain, *block, input, 60000, 5, 7));
    }
}

// Choruses on one thread share the sines of a block when they sweep alike; one that sweeps
// otherwise, or starts elsewhere, must not use them.
TEST(EffectBlockPathTest, ChorusesSharingSinesGiveTheBitsOfProcess) {
    const auto make = [](float rate) {
        auto chorus = std::make_unique<Chorus>();
        chorus->setParameter(Chorus::kRate, rate);
        return chorus;
    };
    std::vector<std::unique_ptr<Chorus>> plain;
    std::vector<std::unique_ptr<Chorus>> block;
    for (const float rate : {2.25f, 2.25f, 3.0f, 2.25f}) {
        plain.push_back(make(rate));
        block.push_back(make(rate));
    }
    // The last one starts a few samples late: same sweep, other phases.
    for (int i = 0; i < 5; ++i) {
        plain[3]->process(0.0f);
        block[3]->process(0.0f);
    }
    std::vector<float> samples(kMaxBlockFrames);
    std::int32_t n = 0;
    for (std::uint32_t round = 0; round < 200; ++round) {
        const std::uint32_t count = 1 + (round * 71) % kMaxBlockFrames;
        for (std::size_t c = 0; c < block.size(); ++c) {
            for (std::uint32_t i = 0; i < count; ++i) {
                samples[i] = input(n + static_cast<std::int32_t>(i + 100 * c));
            }
            block[c]->processBlock(samples.data(), count);
            for (std::uint32_t i = 0; i < count; ++i) {
                const float expected =
                    plain[c]->process(input(n + static_cast<std::int32_t>(i + 100 * c)));
                ASSERT_TRUE(sameBits(expected, samples[i])) << "chorus " << c << " round " << round;
            }
        }
        n += static_cast<std::int32_t>(count);
    }
}

// Settings changed between blocks: a line shortened below its write index, lengthened again, a
// sweep deeper than the line allows, down to a line of one cell; the block path reads where
// process reads.
TEST(EffectBlockPathTest, ChorusBlocksFollowSettingsChangedBetweenBlocks) {
    struct Settings {
        float delayMs;
        float depthMs;
        float rate;
    };
    const Settings settings[] = {{15.0f, 1.0f, 2.25f}, {4.0f, 1.0f, 2.25f},  {30.0f, 3.0f, 7.0f},
                                 {0.02f, 1.0f, 2.25f}, {29.9f, 9.0f, 0.5f},  {2.0f, 0.0f, 2.25f},
                                 {15.0f, -1.0f, 3.0f}, {12.0f, 0.25f, 40.0f}};
    Chorus plain;
    Chorus block;
    const Vorn::Testing::StartUpWidthAfterwards restore;
    std::vector<float> samples(kMaxBlockFrames);
    std::int32_t n = 0;
    for (std::uint32_t round = 0; round < 400; ++round) {
        Vorn::Testing::useWidthOfRound(round);
        if (round % 5 == 0) {
            const Settings& next = settings[(round / 5) % std::size(settings)];
            for (Chorus* chorus : {&plain, &block}) {
                chorus->setParameter(Chorus::kDelayTime, next.delayMs);
                chorus->setParameter(Chorus::kDepth, next.depthMs);
                chorus->setParameter(Chorus::kRate, next.rate);
            }
        }
        const std::uint32_t count = 1 + (round * 53) % kMaxBlockFrames;
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = input(n + static_cast<std::int32_t>(i));
        }
        block.processBlock(samples.data(), count);
        for (std::uint32_t i = 0; i < count; ++i, ++n) {
            ASSERT_TRUE(sameBits(plain.process(input(n)), samples[i]))
                << "round " << round << " sample " << i;
        }
    }
}

// The coefficients depend on the current settings alone: after any sequence of changes they are
// those a fresh filter computes for the final values.
TEST(EffectBlockPathTest, FilterCoefficientsDoNotDependOnEarlierSettings) {
    Filter moved;
    for (int n = 0; n < 3000; ++n) {
        const float cutoff = static_cast<float>(n % 97) / 96.0f - 0.05f;
        const float resonance = static_cast<float>(n % 13) / 11.0f - 0.05f;
        moved.setParameter(Filter::kCutoff, cutoff);
        if (n % 3 == 0) {
            moved.setParameter(Filter::kResonance, resonance);
        }
        Filter fresh;
        fresh.setParameter(Filter::kCutoff, moved.parameter(Filter::kCutoff));
        fresh.setParameter(Filter::kResonance, moved.parameter(Filter::kResonance));
        ASSERT_TRUE(sameBits(fresh.frequencyCoefficient(), moved.frequencyCoefficient())) << n;
        ASSERT_TRUE(sameBits(fresh.dampingCoefficient(), moved.dampingCoefficient())) << n;
    }
}

}  // namespace
}  // namespace Vorn::Effects

namespace Vorn::Effects {
namespace {

// A delay whose time shortens and lengthens between blocks, leaving its position beyond the new
// wrap point at times: the block path follows process.
TEST(EffectBlockPathTest, DelayBlocksFollowTimeChanges) {
    Delay plain;
    Delay block;
    std::vector<float> samples(kMaxBlockFrames);
    std::int32_t n = 0;
    for (std::uint32_t round = 0; round < 400; ++round) {
        if (round % 5 == 0) {
            const float seconds = static_cast<float>((round * 7919) % 600) / 44100.0f;
            plain.setParameter(Delay::kTime, seconds);
            block.setParameter(Delay::kTime, seconds);
        }
        const std::uint32_t count = 1 + (round * 53) % kMaxBlockFrames;
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = input(n + static_cast<std::int32_t>(i));
        }
        block.processBlock(samples.data(), count);
        for (std::uint32_t i = 0; i < count; ++i, ++n) {
            const float expected = plain.process(input(n));
            ASSERT_TRUE(sameBits(expected, samples[i])) << "sample " << n;
        }
        ASSERT_EQ(plain.position(), block.position()) << "round " << round;
    }
}

}  // namespace
}  // namespace Vorn::Effects

namespace Vorn::Effects {
namespace {

// At cutoff 0 the integrators never move, so a filter rests while its notch, high and peak
// outputs still hold the last sound. A block of zeros then gives process's outputs and clears
// those three as process does.
TEST(EffectBlockPathTest, FilterBlockOfZerosAtRestMatchesProcess) {
    Filter plain;
    Filter block;
    for (Filter* f : {&plain, &block}) {
        f->setParameter(Filter::kCutoff, 0.0f);
        f->setParameter(Filter::kHigh, 0.5f);
        f->setParameter(Filter::kNotch, -0.25f);
        f->process(0.75f);
    }
    ASSERT_TRUE(block.atRest());
    ASSERT_NE(block.notchOutput(), 0.0f);
    std::vector<float> samples = {0.0f, -0.0f, -0.0f, 0.0f};
    block.processBlock(samples.data(), static_cast<std::uint32_t>(samples.size()));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float expected = plain.process(i == 0 || i == 3 ? 0.0f : -0.0f);
        EXPECT_TRUE(sameBits(expected, samples[i])) << i;
    }
    for (const auto& [a, b] : {std::pair{plain.notchOutput(), block.notchOutput()},
                               std::pair{plain.highOutput(), block.highOutput()},
                               std::pair{plain.peakOutput(), block.peakOutput()}}) {
        EXPECT_TRUE(sameBits(a, b));
    }
}

}  // namespace
}  // namespace Vorn::Effects
