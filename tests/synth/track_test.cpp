/*
 * Checks one track rendered a frame at a time: its defaults inside a fresh synthesizer, the
 * velocity curve, how note-ons pick a voice slot and note-offs release one, pitch and glide, the
 * pan law, how volume scales what is added into the sums, the order of the effect chain, and that
 * notes and rendering allocate nothing. Two probes make the results visible. ProbeInstrument
 * renders a constant while its gate is open and counts its renders, starts and releases in each
 * voice's own clone. AffineEffect scales and offsets each sample, so a chain's order shows in the
 * output value.
 */
#include "synth/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "samples/sample_bank.h"
#include "synth/sampler.h"
#include "synth/synthesizer.h"
#include "tests/allocation_counter.h"

namespace Vorn {
namespace {

// An instrument that records its calls and renders a constant while its gate is open.
class ProbeInstrument : public Instrument {
public:
    // Level scales the velocity gain while the gate is open.
    explicit ProbeInstrument(float level = 1.0f) : level(level) {}
    float render() override {
        ++renders;
        return gate ? level * velocityGain : 0.0f;
    }
    // The private copy constructor copies only the base and the level. The counters fall back to
    // their initializers of 0, so each voice's clone counts only its own calls.
    std::unique_ptr<Instrument> clone() const override {
        return std::unique_ptr<Instrument>(new ProbeInstrument(*this));
    }
    void start() override { ++starts; }
    void release() override { ++releases; }

    float level;
    int renders = 0;
    int starts = 0;
    int releases = 0;

private:
    ProbeInstrument(const ProbeInstrument& p) : Instrument(p), level(p.level) {}
};

// An effect that tags the sample so the order of the chain shows in the result.
class AffineEffect : public Effect {
public:
    AffineEffect(float scale, float offset) : Effect(0), scale(scale), offset(offset) {}
    // Counts its calls, so tests can see whether the chain ran.
    float process(float x) override {
        ++calls;
        return x * scale + offset;
    }
    float scale;
    float offset;
    int calls = 0;
};

// This is valid only while the track's instrument is a ProbeInstrument.
ProbeInstrument& probe(Track& track, std::uint32_t slot) {
    return *static_cast<ProbeInstrument*>(track.instrument(slot));
}

TEST(TrackTest, DefaultsAndFreshSynthesizer) {
    Synthesizer synth;
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        // Every track defaults to volume 1 and centre pan 0.5, and has no instrument.
        EXPECT_EQ(synth.track(t).parameter(Track::kVolume), 1.0f);
        EXPECT_EQ(synth.track(t).parameter(Track::kPan), 0.5f);
        EXPECT_FALSE(synth.track(t).hasInstrument());
    }
    float left = 0.0f, right = 0.0f;
    synth.render(left, right);
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);
}

TEST(TrackTest, VelocityGain) {
    EXPECT_EQ(Track::velocityToGain(127), 1.0f);
    // Not linear: velocity 64 gives about 0.254, not 64 / 127.
    EXPECT_FLOAT_EQ(Track::velocityToGain(64), 0.2539525f);
    EXPECT_EQ(Track::velocityToGain(0), 0.0f);
}

TEST(TrackTest, NineNoteOnsBeforeAFrameWrapToSlotZero) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    // With no frame rendered between them, all voices keep kNoteOnAge, so the ninth note-on goes
    // back to slot 0.
    for (int n = 0; n < 9; ++n) {
        track.noteOn(40 + n, 100);
    }
    EXPECT_EQ(track.voice(0).note, 48);  // the ninth restarted slot 0
    for (std::uint32_t slot = 1; slot < kVoicesPerTrack; ++slot) {
        EXPECT_EQ(track.voice(slot).note, 40 + static_cast<int>(slot));
        EXPECT_EQ(track.voice(slot).age, Track::kNoteOnAge);
    }
    // Slot 0's clone was started twice, for notes 40 and 48.
    EXPECT_EQ(probe(track, 0).starts, 2);
}

TEST(TrackTest, FreshVoicesAreTakenInSlotOrderThenOldestFirst) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n < 8; ++n) {
        track.noteOn(50 + n, 100);
        // Ten frames between note-ons give each slot a different age, with slot 0 the oldest.
        for (int frame = 0; frame < 10; ++frame) {
            track.render(l, r);
        }
    }
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        EXPECT_EQ(track.voice(slot).note, 50 + static_cast<int>(slot));
    }
    // Slot 0 is oldest even though it still holds its note; a released but later voice is not.
    track.noteOff(53);
    // Slot 3 is released but younger, so note 70 still takes slot 0, and note 71 then takes slot
    // 1.
    track.noteOn(70, 100);
    EXPECT_EQ(track.voice(0).note, 70);
    track.noteOn(71, 100);
    EXPECT_EQ(track.voice(1).note, 71);
}

TEST(TrackTest, NoteOffReleasesEveryVoiceHoldingTheNote) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    track.noteOn(60, 100);
    track.noteOn(60, 100);
    track.noteOn(62, 100);

    track.noteOff(61);  // nobody holds it
    EXPECT_TRUE(track.instrument(0)->gate);
    EXPECT_EQ(probe(track, 0).releases, 0);

    track.noteOff(60);
    EXPECT_FALSE(track.instrument(0)->gate);
    EXPECT_FALSE(track.instrument(1)->gate);
    EXPECT_TRUE(track.instrument(2)->gate);
    // Release clears the note to 0, which is what lets noteOff(0) reach released voices later.
    EXPECT_EQ(track.voice(0).note, 0);
    EXPECT_EQ(track.voice(1).note, 0);
    EXPECT_EQ(track.voice(0).age, Track::kNoteOnAge);  // age is untouched
    EXPECT_EQ(probe(track, 1).releases, 1);

    // Note 0 marks a voice without a note, so noteOff(0) reaches all idle and released voices.
    track.noteOff(0);
    // noteOff(0) reaches slots 0 and 1, now released, and idle slots like 7. Slot 2, still holding
    // 62, is not released.
    EXPECT_EQ(probe(track, 0).releases, 2);
    EXPECT_EQ(probe(track, 7).releases, 1);
    EXPECT_EQ(probe(track, 2).releases, 0);
}

TEST(TrackTest, EqualTemperedPitch) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    struct Case {
        int note;
        float transpose;
        float hz;
    };
    const std::vector<Case> cases = {
        {69, 0, 440.0f}, {57, 0, 220.0f}, {81, 0, 880.0f}, {60, 0, 261.62555f}, {57, 12, 440.0f}};
    for (const Case& c : cases) {
        track.instrument(0)->setParameter(Instrument::kTranspose, c.transpose);
        track.noteOn(c.note, 127);
        EXPECT_FLOAT_EQ(track.instrument(0)->targetFrequency, c.hz) << c.note;
        // One repeat and six fillers make eight note-ons per case, so slot 0 takes the next case's
        // note.
        track.noteOn(c.note, 127);  // fill the other slots so slot 0 comes round again
        for (int n = 0; n < 6; ++n) {
            track.noteOn(1, 1);
        }
    }
}

TEST(TrackTest, GlideOffPlaysTheTargetFromTheFirstFrame) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    track.noteOn(69, 127);
    float l = 0.0f, r = 0.0f;
    track.render(l, r);
    EXPECT_EQ(track.instrument(0)->currentFrequency, 440.0f);
    // With glide off, the first frame already plays the target at full progress.
    EXPECT_EQ(track.instrument(0)->glideProgress, 1.0f);
}

TEST(TrackTest, PanLaw) {
    struct Case {
        float pan;
        float left;
        float right;
    };
    for (const Case& c : {Case{0.0f, 1.0f, 0.0f}, Case{0.5f, 0.70710677f, 0.70710677f},
                          Case{1.0f, -4.371139e-8f, 1.0f}}) {
        Track track;
        track.setInstrument(std::make_unique<ProbeInstrument>(1.0f));
        track.setParameter(Track::kPan, c.pan);
        track.noteOn(60, 127);
        float l = 0.0f, r = 0.0f;
        track.render(l, r);
        EXPECT_FLOAT_EQ(l, c.left) << c.pan;
        EXPECT_FLOAT_EQ(r, c.right) << c.pan;
    }
}

TEST(TrackTest, RenderAddsIntoTheSumsScaledByVolume) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>(0.5f));
    track.setParameter(Track::kPan, 0.0f);
    track.setParameter(Track::kVolume, 0.5f);
    track.noteOn(60, 127);
    track.noteOn(62, 127);
    float l = 1.0f, r = 2.0f;
    track.render(l, r);
    // Pan 0 sends all of it left, so the right sum keeps its starting 2.
    EXPECT_FLOAT_EQ(l, 1.5f);  // 1 + (0.5 + 0.5) * 0.5
    EXPECT_FLOAT_EQ(r, 2.0f);
}

TEST(TrackTest, EffectChainRunsInSlotOrderSkippingEmptySlots) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>(1.0f));
    track.setParameter(Track::kPan, 0.0f);
    auto first = std::make_unique<AffineEffect>(2.0f, 0.0f);
    auto third = std::make_unique<AffineEffect>(1.0f, 3.0f);
    track.setEffect(0, std::move(first));
    track.setEffect(2, std::move(third));
    track.noteOn(60, 127);
    float l = 0.0f, r = 0.0f;
    track.render(l, r);
    // The empty slot 1 is skipped: 1 * 2 + 3 = 5.
    EXPECT_FLOAT_EQ(l, 5.0f);  // (1 * 2) + 3; the reverse order would give 8
}

TEST(TrackTest, VolumeZeroSilencesWhileVoicesAndEffectsRun) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    auto effect = std::make_unique<AffineEffect>(1.0f, 0.0f);
    AffineEffect* effectProbe = effect.get();
    track.setEffect(0, std::move(effect));
    track.setParameter(Track::kVolume, 0.0f);
    track.noteOn(60, 127);
    float l = 0.0f, r = 0.0f;
    track.render(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // At volume zero the effect and the voice still run once per frame. Only the output is scaled
    // to zero.
    EXPECT_EQ(effectProbe->calls, 1);
    EXPECT_EQ(probe(track, 0).renders, 1);
}

TEST(TrackTest, WithoutInstrumentEffectsDoNotRun) {
    Track track;
    auto effect = std::make_unique<AffineEffect>(1.0f, 1.0f);
    AffineEffect* effectProbe = effect.get();
    track.setEffect(0, std::move(effect));
    // Notes on a track without an instrument are accepted and render nothing.
    track.noteOn(60, 100);
    track.noteOff(60);
    float l = 0.0f, r = 0.0f;
    track.render(l, r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(effectProbe->calls, 0);
}

TEST(TrackTest, CountersRunDownEveryFrameFromZero) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>());
    track.noteOn(60, 100);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 3; ++i) {
        track.render(l, r);
    }
    // Voice ages fall by one each frame. An idle voice starts at 0 and goes negative, here to -3.
    EXPECT_EQ(track.voice(0).age, Track::kNoteOnAge - 3);
    EXPECT_EQ(track.voice(1).age, -3);
}

TEST(TrackTest, SetInstrumentReplacesPrototypeAndClones) {
    Track track;
    track.setInstrument(std::make_unique<ProbeInstrument>(0.25f));
    track.noteOn(60, 100);
    auto replacement = std::make_unique<ProbeInstrument>(0.75f);
    replacement->setParameter(Instrument::kTranspose, 5.0f);
    track.setInstrument(std::move(replacement));
    for (std::uint32_t slot = 0; slot < kVoicesPerTrack; ++slot) {
        // Replacing the instrument resets every slot's note and age to 0 and clones the
        // replacement, with its parameters, into each slot.
        EXPECT_EQ(track.voice(slot).note, 0);
        EXPECT_EQ(track.voice(slot).age, 0);
        EXPECT_EQ(probe(track, slot).level, 0.75f);
        EXPECT_EQ(track.instrument(slot)->parameter(Instrument::kTranspose), 5.0f);
    }
}

TEST(TrackTest, RenderingAndNotesAllocateNothing) {
    Sample table;
    table.baseFrequency = 1.0f;
    table.length = 64;
    // The array is value-initialized, so the sampler plays zeros. Only its allocations matter
    // here.
    table.data = std::make_unique<float[]>(64);
    Track track;
    track.setInstrument(std::make_unique<Instruments::Sampler>(&table, true));
    track.setEffect(1, std::make_unique<AffineEffect>(0.5f, 0.0f));

    {
        // This first checks that the counter sees an allocation at all, so that a zero later
        // cannot mean the counting is broken.
        Testing::AllocationScope probeScope;  // the counter itself must see allocations
        // Called directly: a compiler may leave out the allocation of a new-expression whose
        // memory nothing reads (clang does), but not a call of the allocation function.
        void* probeAllocation = ::operator new(sizeof(int));
        EXPECT_EQ(probeScope.allocations(), 1u);
        ::operator delete(probeAllocation);
    }

    Testing::AllocationScope scope;
    float l = 0.0f, r = 0.0f;
    for (int frame = 0; frame < 2000; ++frame) {
        // A note starts every 100 frames and is released 50 frames later, playing notes 40 to 59.
        if (frame % 100 == 0) {
            track.noteOn(40 + frame / 100, 90);
        }
        if (frame % 100 == 50) {
            track.noteOff(40 + frame / 100);
        }
        track.render(l, r);
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace Vorn
