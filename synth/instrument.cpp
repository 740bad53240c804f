#include "synth/instrument.h"

#include <cmath>

#include "base/constants.h"

namespace Vorn {

Instrument::Instrument() : Parametrable(kParameterCount) {
    setParameter(kGlideTime, 0.0f);
    setParameter(kTranspose, 0.0f);
}

Instrument::Instrument(const Instrument& prototype)
    : Parametrable(Borrow{}, prototype), glideEnabled(prototype.glideEnabled) {}

void Instrument::noteOn(std::int32_t note, float gain) {
    previousFrequency = currentFrequency;
    // Each stage is rounded to a float: the exponent, the power of two and the frequency. The
    // song's pitches are these floats, so the roundings are part of how every note is tuned.
    const float octaves =
        static_cast<float>((note - 69 + static_cast<double>(values[kTranspose])) / 12.0);
    const float ratio = static_cast<float>(std::pow(2.0, static_cast<double>(octaves)));
    targetFrequency = static_cast<float>(static_cast<double>(ratio) * 440.0);
    velocityGain = gain;
    glideProgress = glideEnabled != 0 ? 0.0f : 1.0f;
    gate = true;
    start();
}

}  // namespace Vorn
