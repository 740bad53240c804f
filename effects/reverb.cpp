// Schroeder reverberator: eight damped feedback combs in parallel, their mean through four
// allpasses in series, mixed with the dry input and clamped to [-1, 1].
#include "effects/reverb.h"

namespace Vorn::Effects {

namespace {
// (position + 1) mod length for a position inside the line, without a division per sample.
std::int32_t nextPosition(std::int32_t position, std::int32_t length) {
    ++position;
    return position == length ? 0 : position;
}
}  // namespace

Comb::Comb(std::int32_t lengthSamples)
    : length_(lengthSamples), buffer_(std::make_unique<float[]>(lengthSamples)) {}

float Comb::process(float input) {
    const float delayed = buffer_[position_];
    // The low-pass is weighted by feedback - damp, not 1 - damp: its gain at 0 Hz is
    // (feedback - damp) / (1 - damp).
    filterState_ = static_cast<float>((static_cast<double>(feedback) - damp) * delayed +
                                      static_cast<double>(filterState_) * damp);
    const float y = static_cast<float>(static_cast<double>(filterState_) * feedback + input);
    buffer_[position_] = y;
    position_ = nextPosition(position_, length_);
    // Flushed just before it is read, so the loop only ever sees exact zeros in a dying tail.
    buffer_[position_] = flushToZero(buffer_[position_]);
    return y;
}

Allpass::Allpass(std::int32_t lengthSamples, float feedback)
    : length_(lengthSamples),
      feedback_(feedback),
      buffer_(std::make_unique<float[]>(lengthSamples)) {}

float Allpass::process(float input) {
    const double delayed = buffer_[position_];
    const float w = static_cast<float>(delayed * feedback_ + input);
    const float y = static_cast<float>(delayed - static_cast<double>(feedback_) * w);
    buffer_[position_] = w;
    position_ = nextPosition(position_, length_);
    buffer_[position_] = flushToZero(buffer_[position_]);
    return y;
}

Reverb::Reverb() : Effect(kParameterCount) {
    setParameter(kDry, 1.0f);
    setParameter(kWet, 0.1f);
    setParameter(kDamping, 0.2f);
    setParameter(kRoomSize, 0.84f);
}

void Reverb::onParametersChanged() {
    for (Comb& comb : combs_) {
        comb.feedback = values[kRoomSize];
        comb.damp = values[kDamping];
    }
}

float Reverb::process(float input) {
    // Every comb hears the same input; the running sum is stored as a float after each add.
    float sum = 0.0f;
    for (Comb& comb : combs_) {
        sum = static_cast<float>(static_cast<double>(comb.process(input)) + sum);
    }
    // The mean of the eight combs.
    float diffused = static_cast<float>(sum * 0.125);
    for (Allpass& allpass : allpasses_) {
        diffused = allpass.process(diffused);
    }
    const float y = static_cast<float>(static_cast<double>(diffused) * values[kWet] +
                                       static_cast<double>(values[kDry]) * input);
    if (y < -1.0f) {
        return -1.0f;
    }
    if (y > 1.0f) {
        return 1.0f;
    }
    return y;
}

}  // namespace Vorn::Effects
