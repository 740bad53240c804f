#include "synth/sampler.h"

#include <cmath>

#include "base/constants.h"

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

void Sampler::addBlock(std::uint32_t count, float* sums) {
    if (!(glideProgress >= 1.0f)) {
        for (std::uint32_t f = 0; f < count; ++f) {
            stepGlide();
            sums[f] = static_cast<float>(static_cast<double>(render()) + sums[f]);
        }
        return;
    }
    // Progress at or past 1: the first step sets it to 1, and every later step computes the
    // same frequency from the same values and leaves it at 1.
    stepGlide();
    if (loop_) {
        addStages<true>(count, sums);
    } else {
        addStages<false>(count, sums);
    }
}

template <bool Loop>
void Sampler::addStages(std::uint32_t count, float* sums) {
    // The quotients' inputs hold through the block.
    const double step = readStep();
    const float sustain = values[kSustainLevel];
    std::uint32_t f = 0;
    while (f < count) {
        switch (envelopeState) {
            case EnvelopeState::Idle:
                // Adds +0 from here on, which changes no sum (see Track::sumVoicesBlock).
                return;
            case EnvelopeState::Attack: {
                const double rise = attackSlope();
                f = addStage<Loop>(f, count, sums, step,
                                   [&](float& level) { return attackStep(level, rise); });
                break;
            }
            case EnvelopeState::Decay: {
                const double fall = decaySlope(sustain);
                f = addStage<Loop>(f, count, sums, step,
                                   [&](float& level) { return decayStep(level, fall, sustain); });
                break;
            }
            case EnvelopeState::Sustain:
                // The gate changes only between blocks.
                f = addStage<Loop>(f, count, sums, step, [&](float&) { return sustainStep(); });
                break;
            case EnvelopeState::Release: {
                const double fall = releaseSlope(sustain);
                f = addStage<Loop>(f, count, sums, step,
                                   [&](float& level) { return releaseStep(level, fall); });
                break;
            }
        }
    }
}

// render's frames with Loop for loop_ and the step read once. The position and the level
// live in locals through the loop: the sums could otherwise alias them.
template <bool Loop, typename StepEnvelope>
std::uint32_t Sampler::addStage(std::uint32_t first, std::uint32_t count, float* sums, double step,
                                StepEnvelope stepEnvelope) {
    const std::uint32_t length = sample_->length;
    const double gain = velocityGain;
    float pos = position;
    float level = envelopeLevel;
    std::uint32_t f = first;
    for (; f < count; ++f) {
        const auto index = static_cast<std::uint32_t>(static_cast<std::int32_t>(pos));
        if (index >= length) {
            f = count;
            break;
        }
        const float out = readAndAdvance<Loop>(pos, index, level, step);
        const bool sameStage = stepEnvelope(level);
        const float sample = static_cast<float>(gain * out);
        sums[f] = static_cast<float>(static_cast<double>(sample) + sums[f]);
        if (!sameStage) {
            ++f;
            break;
        }
    }
    position = pos;
    envelopeLevel = level;
    return f;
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
