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

    // The block path's quotients, once per block or stage: the read step per frame and the
    // envelope's slopes, each as render computes it from the same values.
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
// virtual call, inlined.
inline float Sampler::render() {
    if (envelopeState == EnvelopeState::Idle) {
        return 0.0f;
    }
    const std::uint32_t length = sample_->length;
    const auto index = static_cast<std::uint32_t>(static_cast<std::int32_t>(position));
    if (index >= length) {
        return 0.0f;
    }

    const float frac = static_cast<float>(position - std::floor(static_cast<double>(position)));
    const double a = sample_->data[index];
    // A looping table interpolates from its last entry toward its first, a one-shot toward 0.
    const double b = (loop_ || index + 1 < length) ? sample_->data[(index + 1) % length] : 0.0;
    // The level from before this frame's envelope step.
    const float out = static_cast<float>(((1.0 - frac) * a + b * frac) * envelopeLevel);

    position = static_cast<float>(position + (2.0 * currentFrequency) / sample_->baseFrequency);
    if (loop_ && static_cast<std::uint32_t>(static_cast<std::int32_t>(position)) >= length) {
        position = static_cast<float>(static_cast<double>(position) - length);
    }

    stepEnvelope();
    return static_cast<float>(static_cast<double>(velocityGain) * out);
}

inline void Sampler::stepEnvelope() {
    // Each slope is fixed by the parameters, never by the level at which a state begins.
    const double level = envelopeLevel;
    const double sustain = values[kSustainLevel];
    switch (envelopeState) {
        case EnvelopeState::Attack:
            envelopeLevel = static_cast<float>(level + 1.0 / (values[kAttackTime] * kSampleRateHz));
            if (envelopeLevel >= 1.0f) {
                envelopeLevel = 1.0f;
                envelopeState = EnvelopeState::Decay;
            }
            break;
        case EnvelopeState::Decay:
            envelopeLevel =
                static_cast<float>(level - (1.0 - sustain) / (values[kDecayTime] * kSampleRateHz));
            if (envelopeLevel <= values[kSustainLevel]) {
                envelopeLevel = values[kSustainLevel];
                envelopeState = EnvelopeState::Sustain;
            }
            break;
        case EnvelopeState::Sustain:
            if (!gate) {
                envelopeState = EnvelopeState::Release;
            }
            break;
        case EnvelopeState::Release:
            envelopeLevel =
                static_cast<float>(level - sustain / (values[kReleaseTime] * kSampleRateHz));
            if (envelopeLevel <= kSilenceLevel) {
                envelopeLevel = 0.0f;
                envelopeState = EnvelopeState::Idle;
            }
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

// render's read and step: with index below length, (index + 1) % length is index + 1 or, at the
// last entry, 0.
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
