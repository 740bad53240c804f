// Filters run side by side, one per lane, against each filter run alone through process: the
// same output bits sample by sample and the same five stored outputs after every block, for any
// number of filters, each with its own settings and its own input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "effects/filter.h"
#include "tests/allocation_counter.h"
#include "tests/effects/effect_test_support.h"
#include "tests/lanes_widths.h"

namespace Vorn::Effects {
namespace {

using Testing::sameBits;

struct Settings {
    float cutoff, resonance, drive;
    float low, band, high, notch, peak;
    // Outputs above this count as sound.
    float audible = 0.001f;
    // Loud input drives this one past the largest float: from there on it holds NaN, as
    // process does, beside lanes that go on sounding.
    bool overflows = false;
};

// Cutoffs from 0 (frozen integrators) to 1 (held at a quarter of the rate), resonance from full
// damping to none, no drive to a strong one, and every output mixed in, alone or together, with
// weights of either sign.
constexpr Settings kSettings[] = {
    {0.05f, 0.3f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1e-4f},  // a quiet high-pass
    {0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {0.15f, 0.9f, 8.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
    {0.35f, 0.7f, 0.5f, 0.5f, -0.7f, 0.3f, 0.25f, -1.5f},
    {0.02f, 0.95f, 0.25f, 0.0f, 2.0f, 0.0f, 0.0f, 0.0f},
    {0.2f, 0.2f, 1.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f},
    {0.1f, 1.0f, 0.5f, -1.0f, 0.0f, 0.0f, 0.75f, 0.0f},
    {0.25f, 0.6f, 3.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f},
    {0.6f, 0.7f, 2.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.001f, true},
    // low - high - peak is what the float rounding of peak = low - high left over, about 2^-24
    // of the outputs, plus traces of band and notch: every rounding of the mix's partial sums
    // shows in the bits of this residue.
    {0.1f, 0.4f, 0.2f, 1.0f, 1e-9f, -1.0f, 3e-9f, -1.0f, 1e-12f},
};
constexpr std::size_t kSettingsCount = std::size(kSettings);

void apply(Filter& filter, const Settings& s) {
    filter.setParameter(Filter::kCutoff, s.cutoff);
    filter.setParameter(Filter::kResonance, s.resonance);
    filter.setParameter(Filter::kDrive, s.drive);
    filter.setParameter(Filter::kLow, s.low);
    filter.setParameter(Filter::kBand, s.band);
    filter.setParameter(Filter::kHigh, s.high);
    filter.setParameter(Filter::kNotch, s.notch);
    filter.setParameter(Filter::kPeak, s.peak);
}

// Each lane's own input: the test signal, shifted per lane, with stretches of exact signed zeros
// long enough for damped filters to come to rest, of tiny values (some subnormal) that the
// stored outputs flush, and of loud values. The stretches fall at different times per lane, so
// resting lanes sit beside sounding ones.
float laneInput(std::size_t lane, std::int32_t n) {
    const std::int32_t shifted = n + static_cast<std::int32_t>(lane) * 7919;
    const float sound = Testing::testSignal(shifted);
    switch ((shifted / 1500) % 6) {
        case 2:
            return n % 3 == 0 ? -0.0f : 0.0f;
        case 4:
            return sound * (n % 2 == 0 ? 1e-6f : 1e-39f);
        case 5:
            return sound * 4.0f;
        default:
            return sound;
    }
}

// The five stored outputs, bit for bit.
testing::AssertionResult sameState(const Filter& a, const Filter& b) {
    const std::pair<const char*, float (Filter::*)() const> outputs[] = {
        {"low", &Filter::lowOutput},   {"band", &Filter::bandOutput},
        {"high", &Filter::highOutput}, {"notch", &Filter::notchOutput},
        {"peak", &Filter::peakOutput},
    };
    for (const auto& [name, output] : outputs) {
        if (!sameBits((a.*output)(), (b.*output)())) {
            return testing::AssertionFailure()
                   << name << " output " << (a.*output)() << " vs " << (b.*output)();
        }
    }
    return testing::AssertionSuccess();
}

// Rotated by the number of filters, so each group size meets other settings in its lanes.
const Settings& settingsOf(std::size_t filter, std::size_t count) {
    return kSettings[(filter + count) % kSettingsCount];
}

constexpr std::uint32_t blockSize(std::uint32_t round) {
    return 1 + (round * 53 + round / 7) % kMaxBlockFrames;
}

constexpr std::uint32_t kRounds = 400;
constexpr std::int32_t kSamples = [] {
    std::int32_t total = 0;
    for (std::uint32_t round = 0; round < kRounds; ++round) {
        total += static_cast<std::int32_t>(blockSize(round));
    }
    return total;
}();
constexpr std::size_t kMostFilters = 13;

TEST(FilterSideBySideTest, TestInputIsFiniteAndHasEveryKindOfStretch) {
    for (std::size_t lane = 0; lane < kMostFilters; ++lane) {
        int sounding = 0, loud = 0, tiny = 0, negativeZeros = 0, positiveZeros = 0;
        for (std::int32_t n = 0; n < kSamples; ++n) {
            const float x = laneInput(lane, n);
            ASSERT_TRUE(std::isfinite(x)) << "lane " << lane << " sample " << n;
            const float size = std::fabs(x);
            sounding += size > 0.01f;
            loud += size > 1.0f;
            tiny += size > 0.0f && size < kFlushThreshold;
            negativeZeros += x == 0.0f && std::signbit(x);
            positiveZeros += x == 0.0f && !std::signbit(x);
        }
        EXPECT_GT(sounding, kSamples / 3) << lane;
        EXPECT_GT(loud, 300) << lane;
        EXPECT_GT(tiny, 1000) << lane;
        EXPECT_GT(negativeZeros, 1000) << lane;
        EXPECT_GT(positiveZeros, 1000) << lane;
    }
}

TEST(FilterSideBySideTest, MatchesEachFilterProcessedAlone) {
    // Up to four filters fill one vector, up to eight two; beyond that they run in groups.
    for (const std::size_t count :
         std::initializer_list<std::size_t>{1, 2, 3, 4, 5, 8, 9, kMostFilters}) {
        SCOPED_TRACE(testing::Message() << count << " filters");
        std::vector<std::unique_ptr<Filter>> lanes, alone;
        std::vector<Effect*> effects;
        for (std::size_t k = 0; k < count; ++k) {
            const Settings& settings = settingsOf(k, count);
            lanes.push_back(std::make_unique<Filter>());
            alone.push_back(std::make_unique<Filter>());
            apply(*lanes.back(), settings);
            apply(*alone.back(), settings);
            effects.push_back(lanes.back().get());
        }
        std::vector<std::vector<float>> samples(count, std::vector<float>(kMaxBlockFrames));
        std::vector<float*> blocks;
        for (auto& block : samples) {
            blocks.push_back(block.data());
        }
        std::vector<int> sounded(count, 0), nans(count, 0);
        int blocksEndedAtRest = 0;

        std::int32_t n = 0;
        const Vorn::Testing::StartUpWidthAfterwards restore;
        for (std::uint32_t round = 0; round < kRounds; ++round) {
            Vorn::Testing::useWidthOfRound(round);
            // Between blocks the automation may move a cutoff, a little down and back: every call
            // reads the settings anew.
            if (round % 5 == 4) {
                const std::size_t k = round % count;
                const float cutoff =
                    settingsOf(k, count).cutoff * ((round / 5) % 2 == 0 ? 0.9f : 1.0f);
                lanes[k]->setParameter(Filter::kCutoff, cutoff);
                alone[k]->setParameter(Filter::kCutoff, cutoff);
            }
            const std::uint32_t frames = blockSize(round);
            for (std::size_t k = 0; k < count; ++k) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    samples[k][i] = laneInput(k, n + static_cast<std::int32_t>(i));
                }
            }
            const Vorn::Testing::AllocationScope allocations;
            lanes[0]->processSideBySide(effects, blocks, frames);
            ASSERT_EQ(allocations.allocations(), 0u);

            for (std::size_t k = 0; k < count; ++k) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    const float expected =
                        alone[k]->process(laneInput(k, n + static_cast<std::int32_t>(i)));
                    ASSERT_TRUE(sameBits(samples[k][i], expected))
                        << "filter " << k << " sample " << n + static_cast<std::int32_t>(i) << ": "
                        << samples[k][i] << " vs " << expected;
                    sounded[k] += std::fabs(expected) > settingsOf(k, count).audible;
                    nans[k] += std::isnan(expected);
                }
                ASSERT_TRUE(sameState(*lanes[k], *alone[k])) << "filter " << k;
                blocksEndedAtRest +=
                    sameBits(lanes[k]->lowOutput(), 0.0f) && sameBits(lanes[k]->bandOutput(), 0.0f);
            }
            n += static_cast<std::int32_t>(frames);
        }
        // The silent stretches brought filters to rest, the state the plain path shortcuts.
        EXPECT_GT(blocksEndedAtRest, 0);
        // Every filter did what its settings promise, so the comparison meant something: it
        // sounded for a good part of the run, and stayed finite unless meant to overflow.
        for (std::size_t k = 0; k < count; ++k) {
            if (settingsOf(k, count).overflows) {
                EXPECT_GT(nans[k], 0) << "filter " << k;
            } else {
                EXPECT_GT(sounded[k], n / 6) << "filter " << k;
                EXPECT_EQ(nans[k], 0) << "filter " << k;
            }
        }
    }
}

// Where the cubic drive nearly cancels the rest of the band update, the stored band is the small
// difference of two large doubles and keeps their rounding errors in its bits: there the order
// of the cube's products and of the update's sums shows, which ordinary signals almost never
// reveal. Each case is a loud impulse from rest (loud so that the small band stays above the
// flush threshold) and the two neighbouring drives between which the band after the first, or
// the second, frame changes sign, found by bisection on process alone.
TEST(FilterSideBySideTest, MatchesWhereTheDriveNearlyCancelsTheBandUpdate) {
    const auto makeFilter = [](float drive) {
        auto filter = std::make_unique<Filter>();
        filter->setParameter(Filter::kCutoff, 0.05f);
        filter->setParameter(Filter::kResonance, 0.5f);
        filter->setParameter(Filter::kDrive, drive);
        return filter;
    };
    // The band after frames 1 or 2 of an impulse: x, then silence.
    const auto bandAfter = [&](float drive, float x, int frames) {
        auto filter = makeFilter(drive);
        filter->process(x);
        if (frames == 2) {
            filter->process(0.0f);
        }
        return filter->bandOutput();
    };

    // At full drive the second frame's band overflows into a NaN, whose sign bit depends on the
    // processor (set on x86, clear on ARM); it counts as the negative side everywhere.
    const auto negative = [](float band) { return std::isnan(band) || std::signbit(band); };

    struct Case {
        float x, drive;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 256; ++k) {
        const float x = 1e11f * (1.0f + static_cast<float>(k) * 0.000777f);
        for (int frames : {1, 2}) {
            // Positive floats order as their bits do.
            std::uint32_t low = 0;
            std::uint32_t high = std::bit_cast<std::uint32_t>(1.0f);
            const bool lowSign = negative(bandAfter(0.0f, x, frames));
            ASSERT_NE(lowSign, negative(bandAfter(1.0f, x, frames))) << x;
            while (high - low > 1) {
                const std::uint32_t middle = low + (high - low) / 2;
                const float band = bandAfter(std::bit_cast<float>(middle), x, frames);
                (negative(band) == lowSign ? low : high) = middle;
            }
            cases.push_back({x, std::bit_cast<float>(low)});
            cases.push_back({x, std::bit_cast<float>(high)});
        }
    }

    int cancelled = 0;
    constexpr std::size_t kGroup = 8;
    for (std::size_t first = 0; first < cases.size(); first += kGroup) {
        std::vector<std::unique_ptr<Filter>> lanes, alone;
        std::vector<Effect*> effects;
        float samples[kGroup][1];
        float* blocks[kGroup];
        for (std::size_t k = 0; k < kGroup; ++k) {
            lanes.push_back(makeFilter(cases[first + k].drive));
            alone.push_back(makeFilter(cases[first + k].drive));
            effects.push_back(lanes.back().get());
            blocks[k] = samples[k];
        }
        // One frame per call, so the stored outputs are compared after each frame.
        for (int frame = 0; frame < 2; ++frame) {
            for (std::size_t k = 0; k < kGroup; ++k) {
                samples[k][0] = frame == 0 ? cases[first + k].x : 0.0f;
            }
            lanes[0]->processSideBySide(effects, blocks, 1);
            for (std::size_t k = 0; k < kGroup; ++k) {
                const float x = cases[first + k].x;
                const float expected = alone[k]->process(frame == 0 ? x : 0.0f);
                SCOPED_TRACE(testing::Message() << "x " << x << " drive " << cases[first + k].drive
                                                << " frame " << frame);
                ASSERT_TRUE(sameBits(samples[k][0], expected));
                ASSERT_TRUE(sameState(*lanes[k], *alone[k]));
                const float band = alone[k]->bandOutput();
                cancelled += band != 0.0f && std::fabs(band) < x * 1e-6f;
            }
        }
    }
    // The search did find drives where the band update nearly cancels, about once per case.
    EXPECT_GT(cancelled, static_cast<int>(cases.size()) * 3 / 4);
}

// A call over no frames changes nothing, not even the outputs process recomputes every sample.
TEST(FilterSideBySideTest, NoFramesLeaveTheStateAlone) {
    Filter a, b;
    for (std::int32_t n = 0; n < 300; ++n) {
        a.process(laneInput(0, n));
        b.process(laneInput(1, n));
    }
    const float before[] = {a.lowOutput(),   a.bandOutput(), a.highOutput(),
                            a.notchOutput(), a.peakOutput(), b.lowOutput()};
    Effect* effects[] = {&a, &b};
    float silence[1] = {};
    float* blocks[] = {silence, silence};
    a.processSideBySide(effects, blocks, 0);
    const float after[] = {a.lowOutput(),   a.bandOutput(), a.highOutput(),
                           a.notchOutput(), a.peakOutput(), b.lowOutput()};
    for (std::size_t i = 0; i < std::size(before); ++i) {
        EXPECT_NE(before[i], 0.0f) << i;
        EXPECT_TRUE(sameBits(before[i], after[i])) << i;
    }
}

}  // namespace
}  // namespace Vorn::Effects
