#include "synth/sampler.h"

#include <cmath>

#include "synth/constants.h"

namespace Vorn::Instruments {

namespace {
// 1 ms: short enough to click-free start and stop a note without softening it.
constexpr float kDefaultEnvelopeTimeSeconds = 0.001f;
// A release ends once the level falls to this threshold.
constexpr float kSilenceLevel = 0.0001f;
}  // namespace

Sampler::Sampler(const Sample* sample, bool loop) : sample_(sample), loop_(loop) {
    setParameter(kAttackTime, kDefaultEnvelopeTimeSeconds);
    setParameter(kDecayTime, kDefaultEnvelopeTimeSeconds);
    setParameter(kSustainLevel, 1.0f);
    setParameter(kReleaseTime, kDefaultEnvelopeTimeSeconds);
}

Sampler::Sampler(const Sampler& prototype)
    : Instrument(prototype), sample_(prototype.sample_), loop_(prototype.loop_) {}

std::unique_ptr<Instrument> Sampler::clone() const {
    return std::unique_ptr<Instrument>(new Sampler(*this));
}

void Sampler::start() {
    if (!loop_) {
        position = 0.0f;
    }
    envelopeState = EnvelopeState::Attack;
}

void Sampler::release() {
    if (envelopeState != EnvelopeState::Idle) {
        envelopeState = EnvelopeState::Release;
    }
}

float Sampler::render() {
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

void Sampler::stepEnvelope() {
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

}  // namespace Vorn::Instruments
