/*
 * Runs setupSong on a Synthesizer against a SampleBank that holds a zeroed four-entry table under
 * each id the song uses, then checks what set-up left on each track. That covers the Sampler and
 * loop flag of each voice, volumes and pans, envelope values, which effect sits in each slot, and
 * the effect parameters that were set. Further tests feed sample counts to a SongAutomation,
 * checking the curves it writes on tracks 10 and 11 and its holdsStill answers against applying it
 * frame by frame.
 */
#include "song/song.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "effects/chorus.h"
#include "effects/delay.h"
#include "effects/filter.h"
#include "effects/gain.h"
#include "effects/reverb.h"
#include "synth/sampler.h"

namespace Vorn {
namespace {

using Effects::Chorus;
using Effects::Delay;
using Effects::Filter;
using Effects::Gain;
using Effects::Reverb;
using Instruments::Sampler;

// A bank holding small stand-ins for every table the song plays, so set-up can be checked
// without building the real tables.
class SongSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setupSong must find a table under each of these ids; the rows below show which track
        // plays which.
        for (std::int32_t id : {11, 13, 14, 15, 100, 101, 102, 103, 104}) {
            bank.add(id, 1.0f, 4, std::make_unique<float[]>(4));
        }
        setupSong(synth, bank);
    }

    template <typename T>
    const T* effectAt(std::uint32_t track, std::uint32_t slot) {
        return dynamic_cast<const T*>(synth.track(track).effect(slot));
    }

    // Starts empty, so only the ids added in SetUp can be found.
    SampleBank bank{SampleBank::Empty{}};
    Synthesizer synth;
    // Const: applying it to the synthesizer never changes it, so every call works from the same
    // curves.
    const SongAutomation automation{};
};

TEST_F(SongSetupTest, InstrumentsVolumesAndPans) {
    struct Row {
        std::int32_t sampleId;
        bool loop;
        float volume;
    };
    // One row per track, tracks 0 to 12 in order: the table id, whether the sampler loops, and the
    // track volume.
    const std::vector<Row> rows = {
        {100, false, 1.25f}, {100, false, 1.0f}, {101, false, 1.5f}, {102, false, 1.0f},
        {103, false, 1.0f},  {13, true, 0.1f},   {14, true, 0.35f},  {11, true, 0.25f},
        {15, true, 0.1f},    {15, true, 0.1f},   {13, true, 0.25f},  {14, true, 0.3f},
        {104, false, 0.35f},
    };
    for (std::uint32_t t = 0; t < rows.size(); ++t) {
        Track& track = synth.track(t);
        EXPECT_EQ(track.parameter(Track::kVolume), rows[t].volume) << t;
        EXPECT_EQ(track.parameter(Track::kPan), 0.5f) << t;
        // Every voice of a track, not just the first, must point at the bank's own table and carry
        // the track's loop flag.
        for (std::uint32_t v = 0; v < kVoicesPerTrack; ++v) {
            const auto* sampler = dynamic_cast<const Sampler*>(track.instrument(v));
            ASSERT_NE(sampler, nullptr) << t;
            EXPECT_EQ(sampler->sample(), bank.find(rows[t].sampleId)) << t;
            EXPECT_EQ(sampler->loops(), rows[t].loop) << t;
        }
    }
    // Tracks 13 and up are left with no instrument, volume 1, pan 0.5 and no effect in any slot.
    for (std::uint32_t t = 13; t < kTrackCount; ++t) {
        EXPECT_FALSE(synth.track(t).hasInstrument());
        EXPECT_EQ(synth.track(t).parameter(Track::kVolume), 1.0f);
        EXPECT_EQ(synth.track(t).parameter(Track::kPan), 0.5f);
        for (std::uint32_t slot = 0; slot < kEffectSlotsPerTrack; ++slot) {
            EXPECT_EQ(synth.track(t).effect(slot), nullptr);
        }
    }
}

TEST_F(SongSetupTest, EnvelopesOfThePlucksAndPads) {
    struct Envelope {
        std::uint32_t track;
        float attack, decay, sustain, release;
    };
    // Seven tracks are checked; on each of them, glide time and transpose must also be left at 0.
    const std::vector<Envelope> envelopes = {
        {0, 0.001f, 0.001f, 1.0f, 0.001f},  {7, 0.001f, 0.08f, 0.0f, 0.001f},
        {8, 0.1f, 0.001f, 1.0f, 0.7f},      {9, 0.1f, 0.001f, 1.0f, 0.7f},
        {10, 0.001f, 0.09f, 0.0f, 0.001f},  {11, 0.001f, 0.125f, 0.0f, 0.001f},
        {12, 0.001f, 0.001f, 1.0f, 0.001f},
    };
    for (const Envelope& e : envelopes) {
        // Read through the last clone: the clones share the prototype's values.
        const Instrument* voice = synth.track(e.track).instrument(kVoicesPerTrack - 1);
        EXPECT_EQ(voice->parameter(Instrument::kAttackTime), e.attack) << e.track;
        EXPECT_EQ(voice->parameter(Instrument::kDecayTime), e.decay) << e.track;
        EXPECT_EQ(voice->parameter(Instrument::kSustainLevel), e.sustain) << e.track;
        EXPECT_EQ(voice->parameter(Instrument::kReleaseTime), e.release) << e.track;
        EXPECT_EQ(voice->parameter(Instrument::kGlideTime), 0.0f) << e.track;
        EXPECT_EQ(voice->parameter(Instrument::kTranspose), 0.0f) << e.track;
    }
}

TEST_F(SongSetupTest, EffectChainsSlotBySlot) {
    // The kind of effect in each filled slot; the first empty slot follows the last row.
    enum Kind { F, R, C, D, G };
    // Row t lists track t's effects from slot 0 on, using the letters of Kind for Filter, Reverb,
    // Chorus, Delay and Gain.
    const std::vector<std::vector<Kind>> chains = {
        {F},          {F, R}, {R},    {R},          {R},       {F, C, G}, {F, C},
        {C, F, D, R}, {F, R}, {F, R}, {F, C, D, R}, {C, R, D}, {D},
    };
    for (std::uint32_t t = 0; t < chains.size(); ++t) {
        const auto& chain = chains[t];
        for (std::uint32_t slot = 0; slot < chain.size(); ++slot) {
            const Effect* e = synth.track(t).effect(slot);
            ASSERT_NE(e, nullptr) << t << ":" << slot;
            // dynamic_cast yields null for any other class, so a slot passes only if its effect is
            // of the listed kind or derives from it.
            const bool kindMatches = (chain[slot] == F && dynamic_cast<const Filter*>(e)) ||
                                     (chain[slot] == R && dynamic_cast<const Reverb*>(e)) ||
                                     (chain[slot] == C && dynamic_cast<const Chorus*>(e)) ||
                                     (chain[slot] == D && dynamic_cast<const Delay*>(e)) ||
                                     (chain[slot] == G && dynamic_cast<const Gain*>(e));
            EXPECT_TRUE(kindMatches) << t << ":" << slot;
        }
        // Slots after the chain must stay empty, so an extra effect at the end of any chain fails.
        for (std::uint32_t slot = static_cast<std::uint32_t>(chain.size());
             slot < kEffectSlotsPerTrack; ++slot) {
            EXPECT_EQ(synth.track(t).effect(slot), nullptr) << t << ":" << slot;
        }
    }
}

TEST_F(SongSetupTest, EffectParameters) {
    struct Expected {
        std::uint32_t track, slot, index;
        float value;
    };
    // Each row names track, slot and parameter index; parameters not listed are not checked.
    const std::vector<Expected> expected = {
        {0, 0, Filter::kCutoff, 0.03f},     {0, 0, Filter::kResonance, 0.0f},
        {0, 0, Filter::kDrive, 0.0f},       {0, 0, Filter::kLow, 1.0f},
        {1, 0, Filter::kCutoff, 0.025f},    {1, 0, Filter::kResonance, 0.25f},
        {1, 1, Reverb::kDry, 0.75f},        {1, 1, Reverb::kWet, 0.75f},
        {1, 1, Reverb::kDamping, 0.25f},    {1, 1, Reverb::kRoomSize, 0.975f},
        {2, 0, Reverb::kWet, 0.2f},         {2, 0, Reverb::kRoomSize, 0.925f},
        {3, 0, Reverb::kWet, 0.25f},        {4, 0, Reverb::kDamping, 0.1f},
        {5, 0, Filter::kCutoff, 0.15f},     {5, 0, Filter::kDrive, 0.25f},
        {5, 1, Chorus::kWet, 1.0f},         {5, 1, Chorus::kDepth, 1.0f},
        {5, 1, Chorus::kDelayTime, 15.0f},  {5, 2, Gain::kGain, 3.5f},
        {6, 0, Filter::kCutoff, 0.03f},     {7, 1, Filter::kCutoff, 0.05f},
        {7, 2, Delay::kTime, 0.529f},       {7, 2, Delay::kAttenuation, 0.7f},
        {7, 3, Reverb::kRoomSize, 0.875f},  {7, 3, Reverb::kDry, 1.0f},
        {7, 3, Reverb::kWet, 0.1f},         {7, 3, Reverb::kDamping, 0.2f},
        {8, 0, Filter::kCutoff, 0.175f},    {8, 1, Reverb::kRoomSize, 0.96f},
        {9, 1, Reverb::kWet, 0.75f},        {10, 0, Filter::kCutoff, 1.0f},
        {10, 3, Reverb::kRoomSize, 0.875f}, {11, 1, Reverb::kRoomSize, 0.95f},
        {11, 1, Reverb::kWet, 0.1f},        {11, 2, Delay::kTime, 0.529f},
        {12, 0, Delay::kTime, 0.529f},      {12, 0, Delay::kAttenuation, 0.7f},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(synth.track(e.track).effect(e.slot)->parameter(e.index), e.value)
            << e.track << ":" << e.slot << "[" << e.index << "]";
    }
}

TEST_F(SongSetupTest, AutomationCurves) {
    struct Point {
        std::uint32_t sampleCount;
        float risingVolume;
        float cutoff;
        float fadingVolume;
    };
    // The rise on track 10 runs from 1'203'930 to 2'526'930 samples, the 27.3 s to 57.3 s of the
    // comments, lifting volume from 0 to 0.25 and cutoff from 0.002 to 0.252. The fade on track 11
    // runs from 5'556'600 to 5'777'100 and takes volume from 0.3 to 0, reaching 0.15 at the
    // midpoint 5'666'850.
    const std::vector<Point> points = {
        {0, 0.0f, 0.002f, 0.3f},
        {1'203'930, 0.0f, 0.002f, 0.3f},   // t is exactly float(27.3): still silent
        {2'526'930, 0.25f, 0.252f, 0.3f},  // 57.3 s: fully open
        {5'556'600, 0.25f, 0.252f, 0.3f},  // 126 s: the fade-out starts
        {5'666'850, 0.25f, 0.252f, 0.15f},
        {5'777'100, 0.25f, 0.252f, 0.0f},
        {6'311'395, 0.25f, 0.252f, 0.0f},
    };
    for (const Point& p : points) {
        // applyAll writes every automated track at once, so one call updates all three values
        // checked below.
        automation.applyAll(synth, p.sampleCount);
        EXPECT_EQ(synth.track(10).parameter(Track::kVolume), p.risingVolume) << p.sampleCount;
        EXPECT_EQ(synth.track(10).effect(0)->parameter(Filter::kCutoff), p.cutoff) << p.sampleCount;
        EXPECT_EQ(synth.track(11).parameter(Track::kVolume), p.fadingVolume) << p.sampleCount;
    }

    // One sample into the rise the volume is already above 0, though only about 1.46e-13.
    automation.applyAll(synth, 1'203'931);
    EXPECT_GT(synth.track(10).parameter(Track::kVolume), 0.0f);
    EXPECT_NEAR(synth.track(10).parameter(Track::kVolume), 1.46e-13, 0.01e-13);

    // These expectations match a volume of 0.25·b² and a cutoff of 0.002 + 0.25·b³ at b = 0.5:
    // 0.25 × 0.25 = 0.0625, and 0.002 + 0.25 × 0.125 = 0.03325.
    automation.applyAll(synth, 1'865'429);  // b is about 0.5
    EXPECT_NEAR(synth.track(10).parameter(Track::kVolume), 0.0625, 1e-5);
    EXPECT_NEAR(synth.track(10).effect(0)->parameter(Filter::kCutoff), 0.03325, 1e-5);
}

// The automated parameters of both tracks: volumes, and the rising track's cutoff.
std::array<float, 3> automatedValues(Synthesizer& synth) {
    return {synth.track(10).parameter(Track::kVolume),
            synth.track(10).effect(0)->parameter(Filter::kCutoff),
            synth.track(11).parameter(Track::kVolume)};
}

TEST_F(SongSetupTest, AutomationHoldsStillOnlyWhereItSetsNothingNew) {
    struct Range {
        std::uint32_t track;
        std::uint32_t first;
        std::uint32_t last;
        bool holdsStill;
    };
    // holdsStill(track, first, last) is expected to be true only when no frame from first to last
    // would write a new value on that track; ranges that touch any frame of a rise or fade are
    // false.
    const Range ranges[] = {
        {10, 0, 1'203'929, true},          // before the rise
        {10, 1'203'700, 1'203'929, true},  // up to the frame before the rise starts
        // The rise's first frame sits exactly at its start, still silent; taken as moving to be
        // on the safe side.
        {10, 1'203'700, 1'203'930, false},
        {10, 1'203'800, 1'204'000, false},  // into the rise
        {10, 1'500'000, 1'500'223, false},
        {10, 2'526'700, 2'527'000, false},  // out of it
        {10, 2'526'931, 6'311'395, true},   // after it
        {11, 0, 5'556'599, true},           // before the fade-out
        {11, 5'556'500, 5'556'800, false},
        {11, 5'777'000, 5'777'223, false},  // the end of the fade-out
        {11, 5'777'101, 6'311'395, true},
        {0, 0, 6'311'395, true},  // nothing automated
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(automation.holdsStill(r.track, r.first, r.last), r.holdsStill)
            << r.track << ": " << r.first << " to " << r.last;
        // Only still ranges of at most 10'001 frames are replayed frame by frame, which bounds the
        // test's run time.
        if (!r.holdsStill || r.last - r.first > 10'000) {
            continue;
        }
        // Frame by frame, nothing changes after the first.
        automation.apply(synth, r.track, r.first);
        // All three values are compared whatever the track, so applying one track's automation
        // must not move the other track's values.
        const std::array<float, 3> values = automatedValues(synth);
        for (std::uint32_t n = r.first; n <= r.last; ++n) {
            automation.apply(synth, r.track, n);
            ASSERT_EQ(automatedValues(synth), values) << r.track << ": frame " << n;
        }
    }
}

}  // namespace
}  // namespace Vorn
