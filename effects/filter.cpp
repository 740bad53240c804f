// Resonant multimode filter: a two-integrator state-variable filter run twice per sample (double
// sampling), its damping bounded for stability, a cubic drive on the band-pass state, and a
// weighted mix of the low, band, high, notch and peak outputs.
#include "effects/filter.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "synth/constants.h"

namespace Vorn::Effects {

namespace {
// The cutoff parameter is a fraction of the Nyquist frequency.
constexpr double kNyquistHz = 22050.0;
// Each of the two iterations runs at the sample rate; the tuning is taken against the rate.
constexpr double kTuningRateHz = 44100.0;
// Beyond a quarter of the rate (f = 2 sin(pi/4)) the integrator loop stops tracking its tuning.
constexpr double kMaxCutoffRatio = 0.25;
// Without damping the state-variable loop stays stable while q < 2/f - f/2; never above 2.
constexpr double kMaxDamping = 2.0;
// 0.1 as a float, widened: the drive coefficient depends on this rounding.
constexpr double kDriveScale = static_cast<double>(0.1f);

float rounded(double value) {
    return static_cast<float>(value);
}
}  // namespace

Filter::Filter() : Effect(kParameterCount) {
    setParameter(kLow, 1.0f);
    setParameter(kHigh, 0.0f);
    setParameter(kBand, 0.0f);
    setParameter(kNotch, 0.0f);
    setParameter(kPeak, 0.0f);
    setParameter(kCutoff, 0.05f);
    setParameter(kResonance, 0.3f);
    setParameter(kDrive, 0.1f);
}

void Filter::onParametersChanged() {
    driveCoefficient_ = rounded(values[kDrive] * kDriveScale);
    cutoffHz_ = rounded(values[kCutoff] * kNyquistHz);

    double ratio = cutoffHz_ / kTuningRateHz;
    if (ratio > kMaxCutoffRatio) {
        ratio = kMaxCutoffRatio;
    }
    // A negative cutoff would give a negative f and a negative damping: an unstable loop.
    // Held at 0 instead, where the integrators simply stop.
    if (!(ratio > 0.0)) {
        ratio = 0.0;
    }
    const float angle = rounded(ratio * static_cast<double>(kPi));
    // The song's automation moves the cutoff every frame while the resonance stays: the sine
    // and the root are computed again only when their argument changes.
    if (!sineValid_ || std::bit_cast<std::uint32_t>(angle) != sineAngleBits_) {
        sine_ = rounded(std::sin(static_cast<double>(angle)));
        sineAngleBits_ = std::bit_cast<std::uint32_t>(angle);
        sineValid_ = true;
    }
    const float sine = sine_;
    frequencyCoefficient_ = rounded(2.0 * sine);
    const double f = frequencyCoefficient_;

    // At f = 0 (cutoff 0) the bound 2/f is infinite, so the damping limit is simply 2.
    double limit = kMaxDamping;
    if (f > 0.0) {
        limit = 2.0 / f - f * 0.5;
        if (limit > kMaxDamping) {
            limit = kMaxDamping;
        }
    }

    // Resonance outside [0, 1] would take the root of a negative number or make the damping
    // negative; it is held at the nearer end instead.
    double resonance = values[kResonance];
    if (!(resonance > 0.0)) {
        resonance = 0.0;
    } else if (resonance > 1.0) {
        resonance = 1.0;
    }
    if (!rootValid_ || std::bit_cast<std::uint64_t>(resonance) != rootResonanceBits_) {
        root_ = rounded(std::pow(resonance, 0.25));
        rootResonanceBits_ = std::bit_cast<std::uint64_t>(resonance);
        rootValid_ = true;
    }
    const float p = root_;
    const double r = 2.0 * (1.0 - p);
    dampingCoefficient_ = rounded(limit > r ? r : limit);
}

float Filter::process(float input) {
    const double x = input;
    const double f = frequencyCoefficient_;
    const double q = dampingCoefficient_;
    const double drive = driveCoefficient_;
    const double lowWeight = values[kLow];
    const double highWeight = values[kHigh];
    const double bandWeight = values[kBand];
    const double notchWeight = values[kNotch];
    const double peakWeight = values[kPeak];

    float low = lowOutput_;
    float band = bandOutput_;
    float high = highOutput_;
    float notch = notchOutput_;
    float peak = peakOutput_;

    // Each output is stored as a float before the next step reads it; the mix stays wide.
    auto iterate = [&]() {
        notch = rounded(x - q * band);
        low = rounded(low + f * band);
        high = rounded(static_cast<double>(notch) - low);
        const double b = band;
        band = rounded((high * f + b) - drive * b * b * b);
        peak = rounded(static_cast<double>(low) - high);
        return low * lowWeight + highWeight * high + band * bandWeight + notchWeight * notch +
               peak * peakWeight;
    };

    const double firstMix = iterate();
    const double secondMix = iterate();
    const float half = rounded(firstMix * 0.5);
    const float output = rounded(secondMix * 0.5 + half);

    // The returned sample is left as it is; only the stored outputs are flushed.
    notchOutput_ = flushToZero(notch);
    lowOutput_ = flushToZero(low);
    highOutput_ = flushToZero(high);
    bandOutput_ = flushToZero(band);
    peakOutput_ = flushToZero(peak);
    return output;
}

// At rest the input is +0 or -0 and both integrators are +0 (stored states are flushed, so a
// zero is always +0). With f and q finite and not negative (they never are) and a finite drive,
// each iteration gives notch = x - q * +0 = x, low = +0 + f * +0 = +0, high = x - +0 = x,
// band = (x * f + +0) - drive * +0 = +0 and peak = +0 - x = +0: the state stays at rest, every
// stored output is +0, and both mixes are the one formed below.
float Filter::processFast(float input) {
    const auto nonNegative = [](float value) {
        return std::isfinite(value) && !std::signbit(value);
    };
    const bool atRest = (std::bit_cast<std::uint32_t>(input) & 0x7fffffffu) == 0 &&
                        std::bit_cast<std::uint32_t>(lowOutput_) == 0 &&
                        std::bit_cast<std::uint32_t>(bandOutput_) == 0 &&
                        nonNegative(frequencyCoefficient_) && nonNegative(dampingCoefficient_) &&
                        std::isfinite(driveCoefficient_);
    if (!atRest) {
        return process(input);
    }
    const double x = input;
    const double mix = 0.0 * values[kLow] + values[kHigh] * x + 0.0 * values[kBand] +
                       values[kNotch] * x + 0.0 * values[kPeak];
    notchOutput_ = 0.0f;
    highOutput_ = 0.0f;
    peakOutput_ = 0.0f;
    const float half = rounded(mix * 0.5);
    return rounded(mix * 0.5 + half);
}

}  // namespace Vorn::Effects
