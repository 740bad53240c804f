// Feedback echo: a comb filter over a line of at most one second. The output is the input plus
// the attenuated output of one delay time earlier, and it is written back into the line.
#include "effects/delay.h"

#include <algorithm>

#include "base/lanes.h"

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

// The line as runs of cells that the block visits once each (the position advances by one and
// wraps at the same wrap point, which no parameter change moves during a block): within a run
// no cell is read after this block wrote it, so the frames are independent, and they run in
// lanes, kFloatLanes at a time, each lane with process's operations (flushBelow is flushToZero in
// every lane). A position at or past the wrap point steps alone, as process steps it.
void Delay::processBlock(float* samples, std::uint32_t count) {
    Lanes::dispatch([&](auto lanes) { processBlockIn<decltype(lanes)>(samples, count); });
}

template <typename L>
void Delay::processBlockIn(float* samples, std::uint32_t count) {
    using namespace Lanes;
    using Floats = typename L::Floats;
    const std::uint32_t wrap = wrapPoint();
    const double feedback = 1.0 - values[kAttenuation];
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t run = position_ < wrap ? std::min(count - done, wrap - position_) : 1;
        float* cells = &buffer_[position_];
        float* io = samples + done;
        std::uint32_t i = 0;
        for (; i + L::kFloatLanes <= run; i += L::kFloatLanes) {
            const Floats c = loadAs<Floats>(cells + i);
            const Floats x = loadAs<Floats>(io + i);
            const Floats y = narrow(feedback * widenLow(c) + widenLow(x),
                                    feedback * widenHigh(c) + widenHigh(x));
            storeFrom(cells + i, flushBelow(y, kFlushThreshold));
            storeFrom(io + i, y);
        }
        for (; i < run; ++i) {
            const float y = static_cast<float>(feedback * cells[i] + io[i]);
            cells[i] = flushToZero(y);
            io[i] = y;
        }
        position_ += run;
        if (position_ >= wrap) {
            position_ = 0;
        }
        done += run;
    }
}

}  // namespace Vorn::Effects
