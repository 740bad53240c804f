// The sample-playing instrument: reads one table of the bank at the note's pitch with linear
// interpolation, once or looping, shaped by a linear attack-decay-sustain-release envelope.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "samples/sample_bank.h"
#include "synth/instrument.h"

namespace Vorn::Instruments {

enum class EnvelopeState : std::int32_t {
    Idle = 0,
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4
};

class Sampler : public Instrument {
public:
    // sample: a table of the bank, never null, with baseFrequency above 0.
    Sampler(const Sample* sample, bool loop);

    float render() override;
    // count frames of the voice, each added to its sum as the track adds a voice's sample:
    // sums[f] = float(sample + sums[f]), with the glide stepped before each frame. The same bits
    // and state as count rounds of stepGlide and render, with the per-frame work that cannot
    // change within a block (the glide once it has arrived, the step per frame, the envelope's
    // state) done once per block or per envelope stage, and the table's next index found without
    // a division. No sum may be -0 (a track's never is): the +0 of a silent frame then changes
    // nothing, and such frames are skipped.
    void addBlock(std::uint32_t count, float* sums);
    std::unique_ptr<Instrument> clone() const override;
    void start() override;
    void release() override;

    float position = 0.0f;  // read position, in table entries
    EnvelopeState envelopeState = EnvelopeState::Idle;
    float envelopeLevel = 0.0f;

    // render returns 0 and changes nothing until the next note-on: the voice is idle, or its
    // read position lies past the table's end (a one-shot that has played out).
    bool silentUntilNoteOn() const {
        return envelopeState == EnvelopeState::Idle ||
               static_cast<std::uint32_t>(static_cast<std::int32_t>(position)) >= sample_->length;
    }

    const Sample* sample() const { return sample_; }
    bool loops() const { return loop_; }

private:
    Sampler(const Sampler& prototype);  // the clone: borrows the prototype's values

    void stepEnvelope();

    // The read step per frame and the envelope's slopes: render computes them every frame, the
    // block path once per block or stage, from the same values.
    double readStep() const { return (2.0 * currentFrequency) / sample_->baseFrequency; }
    double attackSlope() const { return 1.0 / (values[kAttackTime] * kSampleRateHz); }
    double decaySlope(double sustain) const {
        return (1.0 - sustain) / (values[kDecayTime] * kSampleRateHz);
    }
    double releaseSlope(double sustain) const {
        return sustain / (values[kReleaseTime] * kSampleRateHz);
    }
    // One envelope step of the stage its name gives, at its slope: false once the stage has
    // ended and the state has moved on.
    bool attackStep(float& level, double rise);
    bool decayStep(float& level, double fall, float sustain);
    bool sustainStep();
    bool releaseStep(float& level, double fall);
    // The interpolated entry at pos, whose truncation index lies inside the table, times level;
    // pos then moves on by step, around the table when Loop.
    template <bool Loop>
    float readAndAdvance(float& pos, std::uint32_t index, float level, double step) const;
    // Frames from first on while stepEnvelope returns true, that is while the envelope stays in
    // its stage; returns the frame after the last one rendered, or count once the table has run
    // out (the voice is then silent until its next note-on).
    template <bool Loop, typename StepEnvelope>
    std::uint32_t addStage(std::uint32_t first, std::uint32_t count, float* sums, double step,
                           StepEnvelope stepEnvelope);
    template <bool Loop>
    void addStages(std::uint32_t count, float* sums);

    // A release ends once the level falls to this threshold.
    static constexpr float kSilenceLevel = 0.0001f;

    const Sample* sample_ = nullptr;
    bool loop_ = false;
};

// Defined here so that a track that knows its voices are samplers can call render without a
// virtual call, inlined. The table read and the envelope step are the block path's own.
inline float Sampler::render() {
    if (envelopeState == EnvelopeState::Idle) {
        return 0.0f;
    }
    const auto index = static_cast<std::uint32_t>(static_cast<std::int32_t>(position));
    if (index >= sample_->length) {
        return 0.0f;
    }
    // The level from before this frame's envelope step.
    const float out = loop_ ? readAndAdvance<true>(position, index, envelopeLevel, readStep())
                            : readAndAdvance<false>(position, index, envelopeLevel, readStep());
    stepEnvelope();
    return static_cast<float>(static_cast<double>(velocityGain) * out);
}

// Each slope is fixed by the parameters, never by the level at which a state begins.
inline void Sampler::stepEnvelope() {
    const float sustain = values[kSustainLevel];
    switch (envelopeState) {
        case EnvelopeState::Attack:
            attackStep(envelopeLevel, attackSlope());
            break;
        case EnvelopeState::Decay:
            decayStep(envelopeLevel, decaySlope(sustain), sustain);
            break;
        case EnvelopeState::Sustain:
            sustainStep();
            break;
        case EnvelopeState::Release:
            releaseStep(envelopeLevel, releaseSlope(sustain));
            break;
        case EnvelopeState::Idle:
            break;
    }
}

inline bool Sampler::attackStep(float& level, double rise) {
    level = static_cast<float>(level + rise);
    if (level >= 1.0f) {
        level = 1.0f;
        envelopeState = EnvelopeState::Decay;
        return false;
    }
    return true;
}

inline bool Sampler::decayStep(float& level, double fall, float sustain) {
    level = static_cast<float>(level - fall);
    if (level <= sustain) {
        level = sustain;
        envelopeState = EnvelopeState::Sustain;
        return false;
    }
    return true;
}

inline bool Sampler::sustainStep() {
    if (!gate) {
        envelopeState = EnvelopeState::Release;
        return false;
    }
    return true;
}

inline bool Sampler::releaseStep(float& level, double fall) {
    level = static_cast<float>(level - fall);
    if (level <= kSilenceLevel) {
        level = 0.0f;
        envelopeState = EnvelopeState::Idle;
        return false;
    }
    return true;
}

// One frame's table read and step: with index below length, the entry after it is index + 1 or,
// at the last entry, 0 (the first when looping); a one-shot interpolates toward 0 there.
template <bool Loop>
inline float Sampler::readAndAdvance(float& pos, std::uint32_t index, float level,
                                     double step) const {
    const std::uint32_t length = sample_->length;
    const float* data = sample_->data.get();
    // Above 0 the truncated index is the floor; at 0 and below floor keeps the sign rules.
    const double whole =
        pos > 0.0f ? static_cast<double>(index) : std::floor(static_cast<double>(pos));
    const float frac = static_cast<float>(pos - whole);
    const double a = data[index];
    const std::uint32_t next = index + 1 == length ? 0 : index + 1;
    const double b = (Loop || index + 1 < length) ? data[next] : 0.0;
    const float out = static_cast<float>(((1.0 - frac) * a + b * frac) * level);

    pos = static_cast<float>(pos + step);
    if (Loop && static_cast<std::uint32_t>(static_cast<std::int32_t>(pos)) >= length) {
        pos = static_cast<float>(static_cast<double>(pos) - length);
    }
    return out;
}

}  // namespace Vorn::Instruments
