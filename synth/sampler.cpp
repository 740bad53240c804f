#include "synth/sampler.h"

#include <cmath>

#include "synth/constants.h"

namespace Vorn::Instruments {

namespace {
// 1 ms: short enough to click-free start and stop a note without softening it.
constexpr float kDefaultEnvelopeTimeSeconds = 0.001f;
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

}  // namespace Vorn::Instruments
