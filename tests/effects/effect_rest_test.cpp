// The block paths skip the work of an effect at rest (silent input, every state cell exactly
// 0): over bursts, long silences of signed zeros, decays down to the flush and resumption after
// rest they must still give the bits of plain process and leave the same state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/constants.h"
#include "effects/filter.h"
#include "effects/reverb.h"
#include "tests/effects/effect_test_support.h"

namespace Vorn::Effects {
namespace {

using Testing::sameBits;

// A short burst, then a silence long enough for every tail to flush, in stretches of +0 and -0.
float burstsAndSilence(std::int32_t n) {
    constexpr std::int32_t kPeriod = 150000;
    const std::int32_t at = n % kPeriod;
    if (at < 8000) {
        return Testing::testSignal(n) * ((n / kPeriod) % 2 == 0 ? 1.0f : 3.0f);
    }
    return (at / 2500) % 3 == 1 ? -0.0f : 0.0f;
}

struct Case {
    const char* name;
    std::function<std::unique_ptr<Effect>()> make;
};

struct Setting {
    std::uint32_t index;
    float value;
};

std::function<std::unique_ptr<Effect>()> filter(std::vector<Setting> settings) {
    return [=] {
        auto f = std::make_unique<Filter>();
        for (const Setting& s : settings) {
            f->setParameter(s.index, s.value);
        }
        return std::unique_ptr<Effect>(std::move(f));
    };
}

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
    return {
        {"reverb default", [] { return std::unique_ptr<Effect>(new Reverb()); }},
        {"reverb long tail", reverb(0.75f, 0.75f, 0.25f, 0.975f)},
        // Negative weights flip the sign of a zero output; damping above the room size makes
        // the comb's delayed gain negative; negative damping and a zero room are never at rest.
        {"reverb negative weights", reverb(-1.0f, -0.5f, 0.2f, 0.84f)},
        {"reverb damping above room", reverb(1.0f, 0.3f, 0.9f, 0.5f)},
        {"reverb negative damping", reverb(1.0f, 0.3f, -0.2f, 0.84f)},
        {"reverb zero room", reverb(1.0f, 0.3f, 0.2f, 0.0f)},
        {"filter default", [] { return std::unique_ptr<Effect>(new Filter()); }},
        // All weights negative: +0 input gives -0 and -0 gives +0. Mixed signs, a negative
        // drive, full resonance (no damping) and cutoff 0 (f = 0) are the edges of the rest
        // arithmetic.
        {"filter negative weights", filter({{Filter::kLow, -1.0f},
                                            {Filter::kBand, -0.5f},
                                            {Filter::kHigh, -0.5f},
                                            {Filter::kNotch, -0.75f},
                                            {Filter::kPeak, -0.25f}})},
        {"filter mixed weights", filter({{Filter::kHigh, -0.5f},
                                         {Filter::kNotch, 0.25f},
                                         {Filter::kPeak, -1.0f},
                                         {Filter::kBand, 0.5f}})},
        {"filter negative drive", filter({{Filter::kDrive, -3.0f}, {Filter::kCutoff, 0.3f}})},
        {"filter no damping", filter({{Filter::kResonance, 1.0f}, {Filter::kNotch, -1.0f}})},
        {"filter closed", filter({{Filter::kCutoff, 0.0f}, {Filter::kHigh, 1.0f}})},
    };
}

// Positions and filter states, where the effect shows them.
void expectSameState(const Effect& plain, const Effect& block) {
    const auto* a = dynamic_cast<const Reverb*>(&plain);
    const auto* b = dynamic_cast<const Reverb*>(&block);
    if (a != nullptr && b != nullptr) {
        for (std::uint32_t k = 0; k < Reverb::kCombCount; ++k) {
            EXPECT_EQ(a->comb(k).position(), b->comb(k).position()) << "comb " << k;
            EXPECT_TRUE(sameBits(a->comb(k).filterState(), b->comb(k).filterState()))
                << "comb " << k;
        }
        for (std::uint32_t k = 0; k < Reverb::kAllpassCount; ++k) {
            EXPECT_EQ(a->allpass(k).position(), b->allpass(k).position()) << "allpass " << k;
        }
    }
    const auto* c = dynamic_cast<const Filter*>(&plain);
    const auto* d = dynamic_cast<const Filter*>(&block);
    if (c != nullptr && d != nullptr) {
        EXPECT_TRUE(sameBits(c->lowOutput(), d->lowOutput()));
        EXPECT_TRUE(sameBits(c->bandOutput(), d->bandOutput()));
        EXPECT_TRUE(sameBits(c->highOutput(), d->highOutput()));
        EXPECT_TRUE(sameBits(c->notchOutput(), d->notchOutput()));
        EXPECT_TRUE(sameBits(c->peakOutput(), d->peakOutput()));
    }
}

// Blocks of every size through stretches of rest; now and then a few plain calls on the block
// effect too, which the skip must notice. The output after each silence is the resumption.
TEST(EffectRestTest, BlocksThroughRestGiveTheBitsAndStateOfProcess) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Effect> plain = c.make();
        std::unique_ptr<Effect> block = c.make();
        ASSERT_NO_FATAL_FAILURE(
            Testing::expectBlocksMatchProcess(*plain, *block, burstsAndSilence, 460000, 997, 3));
        expectSameState(*plain, *block);
    }
}

// Rest from the start (new lines hold zeros), a stretch long enough to skip, then sound: the
// thousands of samples after it show any cell, state or position the skip got wrong.
TEST(EffectRestTest, SoundAfterRestFromTheStartMatchesProcess) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Effect> plain = c.make();
        std::unique_ptr<Effect> block = c.make();
        std::vector<float> samples(kMaxBlockFrames);
        std::int32_t n = 0;
        const auto signal = [](std::int32_t m) {
            return m < 50000 ? (m % 3 == 0 ? -0.0f : 0.0f) : Testing::testSignal(m);
        };
        while (n < 60000) {
            for (std::uint32_t i = 0; i < kMaxBlockFrames; ++i) {
                samples[i] = signal(n + static_cast<std::int32_t>(i));
            }
            block->processBlock(samples.data(), kMaxBlockFrames);
            for (std::uint32_t i = 0; i < kMaxBlockFrames; ++i, ++n) {
                ASSERT_TRUE(sameBits(plain->process(signal(n)), samples[i])) << "sample " << n;
            }
        }
        expectSameState(*plain, *block);
    }
}

}  // namespace
}  // namespace Vorn::Effects
