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

void Sampler::addBlock(std::uint32_t count, float* sums) {
    if (!(glideProgress >= 1.0f)) {
        for (std::uint32_t f = 0; f < count; ++f) {
            stepGlide();
            sums[f] = static_cast<float>(static_cast<double>(renderFast()) + sums[f]);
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
    // renderFast's remembered quotients: their inputs hold through the block.
    const double step = stepPerFrame.get(
        currentFrequency, 0.0f, [&] { return (2.0 * currentFrequency) / sample_->baseFrequency; });
    const float sustain = values[kSustainLevel];
    std::uint32_t f = 0;
    while (f < count) {
        switch (envelopeState) {
            case EnvelopeState::Idle:
                // Adds +0 from here on, which changes no sum (see Track::sumVoicesFast).
                return;
            case EnvelopeState::Attack: {
                const float time = values[kAttackTime];
                const double rise =
                    attackPerFrame.get(time, 0.0f, [&] { return 1.0 / (time * kSampleRateHz); });
                f = addStage<Loop>(f, count, sums, step, [&](float& level) {
                    level = static_cast<float>(level + rise);
                    if (level >= 1.0f) {
                        level = 1.0f;
                        envelopeState = EnvelopeState::Decay;
                        return false;
                    }
                    return true;
                });
                break;
            }
            case EnvelopeState::Decay: {
                const float time = values[kDecayTime];
                const double fall = decayPerFrame.get(
                    sustain, time, [&] { return (1.0 - sustain) / (time * kSampleRateHz); });
                f = addStage<Loop>(f, count, sums, step, [&](float& level) {
                    level = static_cast<float>(level - fall);
                    if (level <= sustain) {
                        level = sustain;
                        envelopeState = EnvelopeState::Sustain;
                        return false;
                    }
                    return true;
                });
                break;
            }
            case EnvelopeState::Sustain:
                // The gate changes only between blocks.
                f = addStage<Loop>(f, count, sums, step, [&](float&) {
                    if (!gate) {
                        envelopeState = EnvelopeState::Release;
                        return false;
                    }
                    return true;
                });
                break;
            case EnvelopeState::Release: {
                const float time = values[kReleaseTime];
                const double fall = releasePerFrame.get(
                    sustain, time, [&] { return sustain / (time * kSampleRateHz); });
                f = addStage<Loop>(f, count, sums, step, [&](float& level) {
                    level = static_cast<float>(level - fall);
                    if (level <= kSilenceLevel) {
                        level = 0.0f;
                        envelopeState = EnvelopeState::Idle;
                        return false;
                    }
                    return true;
                });
                break;
            }
        }
    }
}

// renderFast's frame with Loop for loop_ and the step read once. The position and the level
// live in locals through the loop: the sums could otherwise alias them.
template <bool Loop, typename StepEnvelope>
std::uint32_t Sampler::addStage(std::uint32_t first, std::uint32_t count, float* sums, double step,
                                StepEnvelope stepEnvelope) {
    const std::uint32_t length = sample_->length;
    const float* data = sample_->data.get();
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
