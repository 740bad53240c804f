// Feedback echo: a comb filter over a line of at most one second. The output is the input plus
// the attenuated output of one delay time earlier, and it is written back into the line.
#pragma once

#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "effects/effect.h"

namespace Vorn::Effects {

class Delay : public Effect {
public:
    static constexpr std::uint32_t kTime = 0;         // seconds, 0 to 1
    static constexpr std::uint32_t kAttenuation = 1;  // the feedback factor is 1 - attenuation
    static constexpr std::uint32_t kParameterCount = 2;

    // One second of line at the sample rate: the longest delay time.
    static constexpr std::uint32_t kLineSamples = kSampleRate;

    Delay();

    float process(float input) override;
    void processBlock(float* samples, std::uint32_t count) override;

    // Where the position wraps back to 0: the delay time in whole samples, read from the
    // current time parameter (there is no stored length) and kept within the line.
    std::uint32_t wrapPoint() const;
    std::uint32_t position() const { return position_; }

private:
    // processBlock in lanes L (see base/lanes.h).
    template <typename L>
    void processBlockIn(float* samples, std::uint32_t count);

    std::unique_ptr<float[]> buffer_ = std::make_unique<float[]>(kLineSamples);
    std::uint32_t position_ = 0;  // the cell the next sample reads and then overwrites
};

}  // namespace Vorn::Effects
