// One mixer channel: eight voices of one instrument (the installed prototype and seven clones
// sharing its parameters), oldest-first voice reuse, an effect chain of up to eight slots and a
// constant-power sine/cosine pan scaled by the track's volume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "base/memo.h"
#include "effects/effect.h"
#include "synth/instrument.h"
#include "synth/parametrable.h"
#include "synth/sampler.h"

namespace Vorn {

struct Voice {
    std::unique_ptr<Instrument> instrument;  // slot 0 the prototype, slots 1 to 7 its clones
    std::int32_t note = 0;                   // 0: never used, or released
    // Set to kNoteOnAge at each note-on and decreased every frame, so the smallest counter marks
    // the voice whose last note-on lies furthest back; a voice that never played goes negative.
    std::int32_t age = 0;
};

// Cache-line aligned: neighbouring tracks may render on different threads. Final: tracks are
// deleted as Tracks, and the parameter block's destructor is not virtual.
class alignas(64) Track final : public Parametrable {
public:
    static constexpr std::uint32_t kVolume = 0;  // linear factor after the effect chain
    static constexpr std::uint32_t kPan = 1;     // 0 left, 0.5 centre, 1 right
    static constexpr std::uint32_t kParameterCount = 2;

    static constexpr std::int32_t kNoteOnAge = 1'000'000'000;

    Track();

    // Takes ownership of the prototype and rebuilds all eight voices from it.
    void setInstrument(std::unique_ptr<Instrument> prototype);
    // Takes ownership; destroys the effect previously in the slot. Slots are 0 to 7.
    void setEffect(std::uint32_t slot, std::unique_ptr<Effect> effect);

    // No-ops on a track without an instrument.
    void noteOn(std::int32_t note, std::int32_t velocity);
    void noteOff(std::int32_t note);

    // Adds this frame's output of the track to the two sums.
    void render(float& left, float& right);

    // The block path over count frames, at most kMaxBlockFrames, in three stages, so that a
    // thread can run several tracks' effects side by side in between (see TrackBatch): the same
    // bits and state as count calls of render, with beforeFrame before each. beginBlock renders
    // the voices and, frame by frame, the effect slots 0 to lastPerFrameSlot (-1: none); it
    // returns the first slot still to run. beforeFrame(f) runs once for each frame f, in order,
    // before that frame renders, and may change the track's volume and pan and the parameters of
    // those slots, but no instrument. The caller then runs every later effect over
    // blockSamples(), in slot order, and endBlock pans the result and adds frame f's output to
    // the running sums left[f] and right[f] as render adds it. Only for a track with an
    // instrument.
    template <typename BeforeFrame>
    std::uint32_t beginBlock(std::uint32_t count, BeforeFrame&& beforeFrame,
                             std::int32_t lastPerFrameSlot);
    // beginBlock for a block during which nothing changes the parameters of the track or of
    // its effects.
    std::uint32_t beginBlock(std::uint32_t count);
    float* blockSamples() { return blockSums.data(); }
    void endBlock(std::uint32_t count, float* left, float* right);

    bool hasInstrument() const { return voices[0].instrument != nullptr; }
    const Voice& voice(std::uint32_t slot) const { return voices[slot]; }
    Instrument* instrument(std::uint32_t slot) { return voices[slot].instrument.get(); }
    Effect* effect(std::uint32_t slot) { return effects[slot].get(); }
    const Effect* effect(std::uint32_t slot) const { return effects[slot].get(); }

    // Velocity 0 to 127 as a gain: (v / 127)^2, each step rounded to a float.
    static float velocityToGain(std::int32_t velocity);

private:
    // One frame's steps: the voices' sum, then effect slots [first, end) through process.
    float sumVoices();
    float runEffects(float sum, std::uint32_t firstSlot, std::uint32_t endSlot);
    // The voices' sums for count frames, voice by voice when every voice is a sampler.
    void sumVoicesBlock(std::uint32_t count, float* sums);

    std::array<Voice, kVoicesPerTrack> voices;
    std::array<std::unique_ptr<Effect>, kEffectSlotsPerTrack> effects;

    // Set when every voice is exactly a Sampler: the block path then runs it directly.
    std::array<Instruments::Sampler*, kVoicesPerTrack> samplers = {};
    // The pan law's factors, as render computes them from pan.
    struct PanLaw {
        float cosine = 0.0f;
        float sine = 0.0f;
    };
    PanLaw panLaw();
    // The pan of the block's sums into the running sums in lanes L (see base/lanes.h), with
    // volume and pan holding through the block.
    template <typename L>
    void panBlock(std::uint32_t count, float* left, float* right, double cosine, double sine,
                  double volume) const;
    // The block path asks for them once per block, and per frame where the automation moves.
    // Measured: without it the whole song's render takes 1.4% more instructions (15.04 against
    // 14.83 billion, one thread, callgrind).
    Memo<PanLaw, float> panLawMemo;

    // The block path's frames between its stages.
    std::array<float, kMaxBlockFrames> blockSums = {};
    std::array<float, kMaxBlockFrames> blockCosines = {};
    std::array<float, kMaxBlockFrames> blockSines = {};
    std::array<float, kMaxBlockFrames> blockVolumes = {};
    // Whether the block's volume and pan were taken per frame, or hold for the whole block.
    bool panPerFrame = false;
};

template <typename BeforeFrame>
std::uint32_t Track::beginBlock(std::uint32_t count, BeforeFrame&& beforeFrame,
                                std::int32_t lastPerFrameSlot) {
    const auto perFrameEnd = static_cast<std::uint32_t>(lastPerFrameSlot + 1);
    // beforeFrame touches no instrument, so the voices can run first; then frame by frame the
    // automation, the slots it changes, and volume and pan as they stand when the frame's sum is
    // panned.
    sumVoicesBlock(count, blockSums.data());
    for (std::uint32_t f = 0; f < count; ++f) {
        beforeFrame(f);
        blockSums[f] = runEffects(blockSums[f], 0, perFrameEnd);
        const PanLaw law = panLaw();
        blockCosines[f] = law.cosine;
        blockSines[f] = law.sine;
        blockVolumes[f] = values[kVolume];
    }
    panPerFrame = true;
    return perFrameEnd;
}

}  // namespace Vorn
