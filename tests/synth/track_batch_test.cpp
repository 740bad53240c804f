// Tracks rendered together through a batch, their filters side by side, against
// twins rendering the same blocks alone: the same bits, block after block.
#include "synth/track_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"
#include "samples/sample_bank.h"
#include "synth/sampler.h"
#include "synth/track.h"
#include "tests/lanes_widths.h"
#include "tests/synth/track_block.h"

namespace Vorn {
namespace {

using Effects::Chorus;
using Effects::Delay;
using Effects::Filter;
using Effects::Gain;
using Effects::Reverb;

// Resonance is fixed at 0.25, so the filters in the chains differ only in their cutoff.
std::unique_ptr<Effect> filter(float cutoff) {
    auto f = std::make_unique<Filter>();
    f->setParameter(Filter::kCutoff, cutoff);
    f->setParameter(Filter::kResonance, 0.25f);
    return f;
}

// Wet is fixed at 0.75, so the reverbs differ only in room size.
std::unique_ptr<Effect> reverb(float room) {
    auto r = std::make_unique<Reverb>();
    r->setParameter(Reverb::kRoomSize, room);
    r->setParameter(Reverb::kWet, 0.75f);
    return r;
}

// Chains like the song's: filters and reverbs at different slots, with effects that run alone
// before, between and after them, and gaps between slots.
using Chain = std::vector<std::pair<std::uint32_t, std::function<std::unique_ptr<Effect>()>>>;
// Each slot holds a factory, not an effect, because every chain is built twice, once for each
// twin, and each twin needs effects with their own state. The slot-3 delay alone and the empty
// chain give tracks that have no filter or reverb at all.
std::vector<Chain> chains() {
    const auto chorus = [] { return std::make_unique<Chorus>(); };
    const auto delay = [] { return std::make_unique<Delay>(); };
    const auto gain = [] { return std::make_unique<Gain>(); };
    return {
        {{0, [] { return filter(0.03f); }}},
        {{0, [] { return filter(0.025f); }}, {1, [] { return reverb(0.975f); }}},
        {{0, [] { return reverb(0.925f); }}},
        {{0, [] { return filter(0.15f); }}, {1, chorus}, {2, gain}},
        {{0, chorus},
         {1, [] { return filter(0.05f); }},
         {2, delay},
         {3, [] { return reverb(0.875f); }}},
        {{0, [] { return filter(0.175f); }}, {5, [] { return reverb(0.96f); }}},
        {{0, chorus}, {1, [] { return reverb(0.95f); }}, {2, delay}},
        {{3, delay}},
        {},
    };
}

// Compares bit patterns, so +0 and -0 count as different, which == would treat as equal.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(TrackBatchTest, TracksRenderedTogetherGiveTheBitsOfEachAlone) {
    Random random;
    const SampleBank bank(random);
    const std::vector<Chain> table = chains();
    // Nine tracks, one per chain.
    const std::size_t n = table.size();
    std::vector<std::unique_ptr<Track>> together;
    std::vector<std::unique_ptr<Track>> alone;
    for (std::size_t t = 0; t < n; ++t) {
        // Both twins are built in the same pass from the same factories, so they start in
        // identical states.
        for (auto* tracks : {&together, &alone}) {
            auto track = std::make_unique<Track>();
            track->setInstrument(std::make_unique<Instruments::Sampler>(
                bank.find(t % 2 == 0 ? kSawId : kSquareId), true));
            for (const auto& [slot, make] : table[t]) {
                track->setEffect(slot, make());
            }
            // Track 0 pans to 0 and track 8 to 0.8, so each track ends in the sums with different
            // gains.
            track->setParameter(Track::kPan, 0.1f * static_cast<float>(t));
            tracks->push_back(std::move(track));
        }
    }

    TrackBatch batch;
    // Each buffer holds left in its first half and right from offset count. Twice kMaxBlockFrames
    // leaves room for any count.
    std::vector<std::vector<float>> expected(n, std::vector<float>(2 * kMaxBlockFrames));
    std::vector<std::vector<float>> actual(n, std::vector<float>(2 * kMaxBlockFrames));
    bool sounding = false;
    const Testing::StartUpWidthAfterwards restore;
    for (std::uint32_t round = 0; round < 150; ++round) {
        Testing::useWidthOfRound(round);
        // Count always lies between 1 and kMaxBlockFrames. Round 0 renders a single frame, and
        // other rounds step by 61 modulo the maximum.
        const std::uint32_t count = 1 + (round * 61) % kMaxBlockFrames;
        for (std::size_t t = 0; t < n; ++t) {
            // Notes come and go at different times on each track; some tracks fall silent
            // long enough for their reverbs to come to rest.
            const auto note = static_cast<std::int32_t>(40 + (round + 3 * t) % 30);
            // Track t starts a note in rounds where round + t is a multiple of 40, so the tracks
            // start notes in different rounds.
            if ((round + t) % 40 == 0) {
                together[t]->noteOn(note, 100);
                alone[t]->noteOn(note, 100);
            } else if ((round + t) % 40 == 12) {
                together[t]->noteOff(note - 12);
                alone[t]->noteOff(note - 12);
                for (std::int32_t k = 40; k < 70; ++k) {
                    together[t]->noteOff(k);
                    alone[t]->noteOff(k);
                }
            }
            // Both buffers are zeroed each round because rendering adds into the sums.
            std::fill(expected[t].begin(), expected[t].end(), 0.0f);
            std::fill(actual[t].begin(), actual[t].end(), 0.0f);
            // The alone twin goes through a batch that holds only itself.
            Testing::renderBlock(*alone[t], count, expected[t].data(), expected[t].data() + count);
            // Every track's voices run before runEffects, and the batch collects each track's
            // beginBlock result so its effect stages can run side by side.
            batch.add(*together[t], together[t]->beginBlock(count));
        }
        // This one call runs the effects of all nine tracks.
        batch.runEffects(count);
        for (std::size_t t = 0; t < n; ++t) {
            // endBlock comes only after runEffects, and pans the processed block into this track's
            // sums.
            together[t]->endBlock(count, actual[t].data(), actual[t].data() + count);
            for (std::uint32_t i = 0; i < 2 * count; ++i) {
                // The finiteness check comes first, so a NaN on both sides cannot pass the bit
                // comparison.
                ASSERT_TRUE(std::isfinite(expected[t][i]));
                ASSERT_TRUE(sameBits(expected[t][i], actual[t][i]))
                    << "track " << t << " round " << round << " value " << i;
                // This guards against a pass that compared nothing but silence.
                sounding = sounding || expected[t][i] != 0.0f;
            }
        }
    }
    EXPECT_TRUE(sounding);
}

}  // namespace
}  // namespace Vorn

namespace Vorn {
namespace {

// The stages in order, each naming the tracks it runs: every track's effects up to its filter or
// reverb, then the filters together, then what follows them up to the reverbs, then the reverbs
// together, then the rest.
TEST(TrackBatchTest, StagesRunAloneThenFiltersAndReverbsTogetherAndNameTheirTracks) {
    Random random;
    const SampleBank bank(random);
    std::vector<std::unique_ptr<Track>> tracks;
    // Three tracks share the saw, so only their effect chains differ.
    for (int t = 0; t < 3; ++t) {
        tracks.push_back(std::make_unique<Track>());
        tracks.back()->setInstrument(
            std::make_unique<Instruments::Sampler>(bank.find(kSawId), true));
    }
    // Track 0 has a filter at slot 0 and a reverb at slot 1. Track 1 has only a reverb at slot 2.
    // Track 2 has a chorus at slot 0 and a filter at slot 3.
    tracks[0]->setEffect(0, filter(0.1f));
    tracks[0]->setEffect(1, reverb(0.9f));
    tracks[1]->setEffect(2, reverb(0.8f));
    tracks[2]->setEffect(0, std::make_unique<Chorus>());
    tracks[2]->setEffect(3, filter(0.2f));

    TrackBatch batch;
    for (auto& track : tracks) {
        // The order of adding sets each track's bit: track 0 is 0b001, track 1 is 0b010 and track
        // 2 is 0b100.
        batch.add(*track, track->beginBlock(kMaxBlockFrames));
    }
    std::vector<std::uint32_t> stages;
    int run = 0;
    // In this overload each stage arrives with the mask of the tracks it runs. The work happens
    // only when the callback calls stage().
    batch.runEffects(kMaxBlockFrames, [&](std::uint32_t entries, auto&& stage) {
        stages.push_back(entries);
        stage();
        ++run;
    });
    // Worked through: three lone stages run each track up to its first filter or reverb, and track
    // 0 gets one even though it has nothing there. Then 0b101 runs the filters of tracks 0 and 2,
    // three lone stages run up to the reverbs, and 0b011 runs the reverbs of tracks 0 and 1. Three
    // lone stages run the rest.
    EXPECT_EQ(stages, (std::vector<std::uint32_t>{0b001, 0b010, 0b100, 0b101, 0b001, 0b010, 0b100,
                                                  0b011, 0b001, 0b010, 0b100}));
    // Eleven stages in all; each track gets a lone stage in every lone phase, even an empty one.
    EXPECT_EQ(run, 11);
}

}  // namespace
}  // namespace Vorn
