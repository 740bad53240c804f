// Every effect, at its defaults and at the song's kind of settings, over seconds of varied input:
// the output stays finite and within the range its mix allows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"
#include "tests/effects/effect_test_support.h"

namespace Vorn::Effects {
namespace {

struct SmokeCase {
    std::string name;
    std::function<std::unique_ptr<Effect>()> make;
    float bound;  // the largest magnitude the output may reach for input within [-1, 1]
};

template <class E>
std::function<std::unique_ptr<Effect>()> build(std::vector<std::pair<std::uint32_t, float>> set) {
    return [set] {
        auto effect = std::make_unique<E>();
        for (const auto& [index, value] : set) {
            effect->setParameter(index, value);
        }
        return std::unique_ptr<Effect>(std::move(effect));
    };
}

TEST(EffectsSmokeTest, FiniteAndInRangeOverVariedInput) {
    const SmokeCase cases[] = {
        {"gain", build<Gain>({}), 1.0f},
        {"gain 3.5", build<Gain>({{Gain::kGain, 3.5f}}), 1.0f},
        // A resonant low-pass rings above its input; 4 leaves room for the peak at resonance.
        {"filter", build<Filter>({}), 4.0f},
        {"filter song",
         build<Filter>(
             {{Filter::kCutoff, 0.15f}, {Filter::kResonance, 0.25f}, {Filter::kDrive, 0.25f}}),
         4.0f},
        {"filter band high",
         build<Filter>({{Filter::kLow, 0.0f},
                        {Filter::kBand, 1.0f},
                        {Filter::kHigh, 0.5f},
                        {Filter::kCutoff, 0.6f}}),
         4.0f},
        // Feedback 1 - a gives at most 1 / a times the input's peak.
        {"delay", build<Delay>({}), 1.0f / 0.33f},
        {"delay song", build<Delay>({{Delay::kTime, 0.529f}, {Delay::kAttenuation, 0.7f}}),
         1.0f / 0.7f},
        // Positive weights: a convex mix of samples of the input.
        {"chorus", build<Chorus>({}), 1.0f},
        {"chorus song", build<Chorus>({{Chorus::kWet, 1.0f}, {Chorus::kDepth, 1.0f}}), 1.0f},
        {"reverb", build<Reverb>({}), 1.0f},
        {"reverb song",
         build<Reverb>({{Reverb::kDry, 1.0f},
                        {Reverb::kWet, 0.75f},
                        {Reverb::kDamping, 0.25f},
                        {Reverb::kRoomSize, 0.96f}}),
         1.0f},
    };
    for (const SmokeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Effect> effect = c.make();
        float peak = 0.0f;
        for (std::int32_t n = 0; n < 5 * 44100; ++n) {
            const float y = effect->process(Testing::testSignal(n));
            ASSERT_TRUE(std::isfinite(y)) << "sample " << n;
            peak = std::max(peak, std::fabs(y));
        }
        EXPECT_LE(peak, c.bound);
        EXPECT_GT(peak, 0.01f);
    }
}

}  // namespace
}  // namespace Vorn::Effects
