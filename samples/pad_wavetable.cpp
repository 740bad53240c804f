#include "samples/pad_wavetable.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"

namespace Vorn {

namespace {

// Bin j of the spectrum stands for the frequency j / N of the sampling rate; exact in double.
constexpr double kBinSpacing = 1.0 / kPadTableLength;
// Beyond this exponent the Gaussian is taken as 0: exp(-14.712806) is about 4e-7, so each band
// is cut where it has fallen by about 128 dB. Compared in double at its float value.
constexpr double kProfileCutoff = static_cast<double>(14.712806f);
// Peak of the normalised table is 1 / 1.4142 (the float), about 0.7071136.
constexpr float kPeakDivisor = 1.4142f;
// Floor of the peak so that an all-zero spectrum still divides by something.
constexpr float kMinimumPeak = 0.00001f;

// u = (j / N - c) / w and q = u^2, rounded to float where the plain evaluation rounds.
float profileExponent(std::int64_t bin, float centre, float width) {
    const float offset = static_cast<float>(static_cast<double>(bin) * kBinSpacing - centre);
    const float u = static_cast<float>(static_cast<double>(offset) / width);
    return static_cast<float>(static_cast<double>(u) * u);
}

// The bins [first, end) outside of which a band adds nothing.
struct BinWindow {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// q never decreases as a bin moves away from the centre: the exact offset j / N - c is
// monotonic in j, and rounding to float, dividing by w > 0 and squaring (for |u|) all keep that
// order. So once one bin left of the centre has q above the cutoff, all bins further left do,
// and likewise on the right. The window starts from an estimate of the band's reach (sqrt of
// the cutoff times w, in bins) with a margin, then widens one bin at a time until the bin just
// outside it, on each side, is proven to lie beyond the cutoff.
BinWindow profileWindow(float centre, float width) {
    constexpr auto kBins = static_cast<std::int64_t>(kPadBinCount);
    const double centreBin = static_cast<double>(centre) * kPadTableLength;  // exact
    const double reachBins = std::sqrt(kProfileCutoff) * width * kPadTableLength;
    // Both start strictly on their side of the centre, the margin covering any rounding.
    auto left = static_cast<std::int64_t>(std::floor(centreBin - reachBins)) - 2;
    auto right = static_cast<std::int64_t>(std::ceil(centreBin + reachBins)) + 2;
    // A band centred beyond the last bin: its proof starts at the last bin, still left of it.
    left = std::min(left, kBins - 1);
    while (left >= 0 && !(profileExponent(left, centre, width) > kProfileCutoff)) {
        --left;
    }
    while (right < kBins && !(profileExponent(right, centre, width) > kProfileCutoff)) {
        ++right;
    }
    BinWindow window;
    window.first = static_cast<std::uint32_t>(std::max<std::int64_t>(left + 1, 0));
    window.end = static_cast<std::uint32_t>(std::clamp<std::int64_t>(right, left + 1, kBins));
    return window;
}

}  // namespace

std::array<float, kPadHarmonicCount> padHarmonicAmplitudes() {
    std::array<float, kPadHarmonicCount> amplitudes{};
    for (std::uint32_t i = 1; i < kPadHarmonicCount; ++i) {
        const float inverse = static_cast<float>(1.0 / i);
        // Even harmonics twice as loud: doubling the float is exact.
        amplitudes[i] = i % 2 == 1 ? inverse : 2.0f * inverse;
    }
    return amplitudes;
}

PadBandwidth padBandwidth(float bandwidthCents) {
    PadBandwidth bandwidth;
    const float octaves = static_cast<float>(bandwidthCents / 1200.0);
    bandwidth.ratio = static_cast<float>(std::pow(2.0, static_cast<double>(octaves)));
    bandwidth.baseHz = (static_cast<double>(bandwidth.ratio) - 1.0) * kPadFundamentalHz;
    return bandwidth;
}

float padHarmonicWidth(std::uint32_t harmonic, double baseHz) {
    const float widthHz = static_cast<float>(harmonic * baseHz);
    return static_cast<float>(widthHz / (2.0 * kSampleRateHz));
}

float padHarmonicCentre(std::uint32_t harmonic) {
    return static_cast<float>(harmonic * kPadFundamentalHz / kSampleRateHz);
}

std::vector<float> padAmplitudeSpectrumPlain(float bandwidthCents) {
    const std::array<float, kPadHarmonicCount> amplitudes = padHarmonicAmplitudes();
    const PadBandwidth bandwidth = padBandwidth(bandwidthCents);
    std::vector<float> spectrum(kPadBinCount, 0.0f);
    for (std::uint32_t i = 1; i < kPadHarmonicCount; ++i) {
        const float width = padHarmonicWidth(i, bandwidth.baseHz);
        const float centre = padHarmonicCentre(i);
        for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
            float u = static_cast<float>(j * kBinSpacing - centre);
            u = static_cast<float>(static_cast<double>(u) / width);
            const float q = static_cast<float>(static_cast<double>(u) * u);
            float profile = 0.0f;
            if (!(q > kProfileCutoff)) {
                const float gaussian = static_cast<float>(std::exp(-static_cast<double>(q)));
                profile = static_cast<float>(static_cast<double>(gaussian) / width);
            }
            spectrum[j] =
                static_cast<float>(spectrum[j] + static_cast<double>(profile) * amplitudes[i]);
        }
    }
    return spectrum;
}

std::vector<float> padAmplitudeSpectrum(float bandwidthCents) {
    const std::array<float, kPadHarmonicCount> amplitudes = padHarmonicAmplitudes();
    const PadBandwidth bandwidth = padBandwidth(bandwidthCents);
    std::vector<float> spectrum(kPadBinCount, 0.0f);
    for (std::uint32_t i = 1; i < kPadHarmonicCount; ++i) {
        const float width = padHarmonicWidth(i, bandwidth.baseHz);
        const float centre = padHarmonicCentre(i);
        const double amplitude = amplitudes[i];
        // The bins outside the window have q above the cutoff, so the plain loop adds +0.0 to
        // them: p is +0.0 and a[i] > 0. Every A[j] starts at +0.0 and only ever receives sums
        // with non-negative terms, so it is never -0.0, and A[j] + 0.0 == A[j] bit for bit.
        // Skipping those bins leaves every bit as it was; each bin still receives the
        // harmonics in ascending order.
        const BinWindow window = profileWindow(centre, width);
        for (std::uint32_t j = window.first; j < window.end; ++j) {
            const float q = profileExponent(j, centre, width);
            if (q > kProfileCutoff) {
                continue;  // +0.0 again, for the same reason
            }
            const float gaussian = static_cast<float>(std::exp(-static_cast<double>(q)));
            const float profile = static_cast<float>(static_cast<double>(gaussian) / width);
            spectrum[j] =
                static_cast<float>(spectrum[j] + static_cast<double>(profile) * amplitude);
        }
    }
    return spectrum;
}

std::vector<float> drawPadPhases(Random& random) {
    std::vector<float> phases(kPadBinCount);
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        phases[j] = static_cast<float>((random.nextRandom() + 1.0) * static_cast<double>(kPi));
    }
    return phases;
}

std::unique_ptr<float[]> spectrumToSignalPlain(const float* amplitudes, const float* phases) {
    auto packed = std::make_unique<float[]>(kPadTableLength);
    auto zeros = std::make_unique<float[]>(kPadTableLength);
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        const float cosine = static_cast<float>(std::cos(static_cast<double>(phases[j])));
        packed[j] = static_cast<float>(static_cast<double>(cosine) * amplitudes[j]);
        if (j > 0) {
            const float sine = static_cast<float>(std::sin(static_cast<double>(phases[j])));
            packed[kPadTableLength - j] =
                static_cast<float>(static_cast<double>(sine) * amplitudes[j]);
        }
    }
    auto real = std::make_unique<float[]>(kPadTableLength);
    auto imag = std::make_unique<float[]>(kPadTableLength);
    fftPlain(packed.get(), zeros.get(), real.get(), imag.get());
    return real;
}

std::unique_ptr<float[]> spectrumToSignal(const float* amplitudes, const float* phases) {
    // Every value of the packed array is written below; the imaginary input is none (zero).
    auto packed = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    packed[kPadBinCount] = 0.0f;
    packed[0] = static_cast<float>(
        static_cast<double>(static_cast<float>(std::cos(static_cast<double>(phases[0])))) *
        amplitudes[0]);
    for (std::uint32_t j = 1; j < kPadBinCount; ++j) {
        const float cosine = static_cast<float>(std::cos(static_cast<double>(phases[j])));
        const float sine = static_cast<float>(std::sin(static_cast<double>(phases[j])));
        packed[j] = static_cast<float>(static_cast<double>(cosine) * amplitudes[j]);
        packed[kPadTableLength - j] = static_cast<float>(static_cast<double>(sine) * amplitudes[j]);
    }
    auto real = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    auto imag = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    fft(packed.get(), nullptr, real.get(), imag.get());
    return real;
}

void normalisePadTable(float* values) {
    float peak = 0.0f;
    for (std::uint32_t n = 0; n < kPadTableLength; ++n) {
        const float magnitude = std::fabs(values[n]);
        if (magnitude > peak) {
            peak = magnitude;
        }
    }
    if (peak < kMinimumPeak) {
        peak = kMinimumPeak;
    }
    const double divisor = static_cast<double>(peak) * static_cast<double>(kPeakDivisor);
    for (std::uint32_t n = 0; n < kPadTableLength; ++n) {
        values[n] = static_cast<float>(values[n] / divisor);
    }
}

std::unique_ptr<float[]> buildPadWavetablePlain(float bandwidthCents, Random& random) {
    const std::vector<float> spectrum = padAmplitudeSpectrumPlain(bandwidthCents);
    const std::vector<float> phases = drawPadPhases(random);
    std::unique_ptr<float[]> table = spectrumToSignalPlain(spectrum.data(), phases.data());
    normalisePadTable(table.get());
    return table;
}

std::unique_ptr<float[]> buildPadWavetable(float bandwidthCents, Random& random) {
    const std::vector<float> spectrum = padAmplitudeSpectrum(bandwidthCents);
    const std::vector<float> phases = drawPadPhases(random);
    std::unique_ptr<float[]> table = spectrumToSignal(spectrum.data(), phases.data());
    normalisePadTable(table.get());
    return table;
}

}  // namespace Vorn
