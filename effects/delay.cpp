// Feedback echo: a comb filter over a line of at most one second. The output is the input plus
// the attenuated output of one delay time earlier, and it is written back into the line.
#include "effects/delay.h"

namespace Vorn::Effects {

Delay::Delay() : Effect(kParameterCount) {
    setParameter(kTime, 0.5f);
    setParameter(kAttenuation, 0.33f);
}

std::uint32_t Delay::wrapPoint() const {
    const double samples = values[kTime] * kSampleRateHz;
    // Times outside [0, 1] s are held at the ends so the position never leaves the line.
    if (!(samples > 0.0)) {
        return 0;
    }
    if (samples >= kLineSamples) {
        return kLineSamples;
    }
    return static_cast<std::uint32_t>(samples);  // truncated toward zero
}

float Delay::process(float input) {
    float& cell = buffer_[position_];
    const float y = static_cast<float>((1.0 - values[kAttenuation]) * cell + input);
    // The line keeps 0 for a tiny output so it leaves no echo; the caller still gets y itself.
    cell = flushToZero(y);

    // Read at every sample, so a change of time takes effect at once. Below one sample of
    // delay the position stays at 0: a one-sample loop.
    ++position_;
    if (position_ >= wrapPoint()) {
        position_ = 0;
    }
    return y;
}

}  // namespace Vorn::Effects
