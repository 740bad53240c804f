#include "output/file/resampler.h"

#include <cmath>

namespace Vorn {

namespace {

// Cut off at 95% of the input's Nyquist frequency, as a fraction of the input rate.
constexpr double kCutoff = 0.5 * 0.95;
constexpr double kPiDouble = 3.14159265358979323846;  // the kernel is computed in double

// Blackman window over [-1, 1].
double window(double x) {
    return 0.42 + 0.5 * std::cos(kPiDouble * x) + 0.08 * std::cos(2.0 * kPiDouble * x);
}

}  // namespace

Resampler::Resampler() : kernel(std::size_t{kPhases} * kTaps) {
    constexpr double half = kTaps / 2;
    for (std::uint32_t phase = 0; phase < kPhases; ++phase) {
        // Output frame at input position base + phase / kPhases; tap t reads input frame
        // base - kTaps / 2 + 1 + t.
        const double fraction = static_cast<double>(phase) / kPhases;
        double sum = 0.0;
        for (std::uint32_t t = 0; t < kTaps; ++t) {
            const double distance = static_cast<double>(t) - (half - 1.0) - fraction;
            const double x = 2.0 * kCutoff * distance;
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPiDouble * x) / (kPiDouble * x);
            const double weight = 2.0 * kCutoff * sinc * window(distance / half);
            kernel[std::size_t{phase} * kTaps + t] = static_cast<float>(weight);
            sum += weight;
        }
        // Each phase passes a constant unchanged.
        for (std::uint32_t t = 0; t < kTaps; ++t) {
            kernel[std::size_t{phase} * kTaps + t] =
                static_cast<float>(kernel[std::size_t{phase} * kTaps + t] / sum);
        }
    }
    // Before the first frame the input is silent.
    history.assign(std::size_t{kTaps} * kChannels, 0.0f);
    firstFrame = 0;
    inputFrames = 0;
}

bool Resampler::emit(std::vector<float>& out) {
    const std::uint64_t position = outputFrames * kInputStep;
    const std::uint64_t base = position / kPhases;
    const auto phase = static_cast<std::uint32_t>(position % kPhases);
    // Taps reach from base - kTaps / 2 + 1 to base + kTaps / 2; history holds kTaps frames of
    // silence before input frame 0, numbered from firstFrame - kTaps.
    const std::uint64_t last = base + kTaps / 2;
    if (last >= inputFrames) {
        return false;
    }
    const std::uint64_t first = base + kTaps - (kTaps / 2 - 1);  // in history's numbering
    const float* weights = kernel.data() + std::size_t{phase} * kTaps;
    const float* frames = history.data() + (first - firstFrame) * kChannels;
    double left = 0.0;
    double right = 0.0;
    for (std::uint32_t t = 0; t < kTaps; ++t) {
        left += double{weights[t]} * frames[2 * t];
        right += double{weights[t]} * frames[2 * t + 1];
    }
    out.push_back(static_cast<float>(left));
    out.push_back(static_cast<float>(right));
    ++outputFrames;
    return true;
}

void Resampler::process(std::span<const float> input, std::vector<float>& out) {
    history.insert(history.end(), input.begin(), input.end());
    inputFrames += input.size() / kChannels;
    while (emit(out)) {
    }
    // Keep what the next frames still read.
    const std::uint64_t position = outputFrames * kInputStep / kPhases;
    const std::uint64_t keepFrom = position + kTaps - (kTaps / 2 - 1);
    if (keepFrom > firstFrame + 4096) {
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(
                                                             (keepFrom - firstFrame) * kChannels));
        firstFrame = keepFrom;
    }
}

void Resampler::finish(std::vector<float>& out) {
    const std::uint64_t inputSeen = inputFrames;
    const std::uint64_t owed = (inputSeen * kPhases + kInputStep - 1) / kInputStep;
    // Silence after the end lets the last frames be computed.
    const std::vector<float> silence(std::size_t{kTaps} * kChannels, 0.0f);
    while (outputFrames < owed) {
        if (!emit(out)) {
            history.insert(history.end(), silence.begin(), silence.end());
            inputFrames += kTaps;
        }
    }
}

}  // namespace Vorn
