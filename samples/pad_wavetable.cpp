#include "samples/pad_wavetable.h"

#include <algorithm>
#include <cmath>

#include "samples/random.h"

namespace Vorn {

namespace {

constexpr double kSampleRateHz = 44100.0;
// Bin j of the spectrum stands for the frequency j / N of the sampling rate; exact in double.
constexpr double kBinSpacing = 1.0 / kPadTableLength;
// Beyond this exponent the Gaussian is taken as 0: exp(-14.712806) is about 4e-7, below what
// the table can hold against its peak. Compared in double at its float value.
constexpr double kProfileCutoff = static_cast<double>(14.712806f);
// pi as a float: the phases, and so the whole table, depend on this rounding.
constexpr float kPi = 3.14159274f;
// Peak of the normalised table is 1 / 1.4142 (the float), about 0.7071136.
constexpr float kPeakDivisor = 1.4142f;
// Floor of the peak so that an all-zero spectrum still divides by something.
constexpr float kMinimumPeak = 0.00001f;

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
    return padAmplitudeSpectrumPlain(bandwidthCents);
}

std::vector<float> drawPadPhases() {
    std::vector<float> phases(kPadBinCount);
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        phases[j] = static_cast<float>((nextRandom() + 1.0) * static_cast<double>(kPi));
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
    return spectrumToSignalPlain(amplitudes, phases);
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

std::unique_ptr<float[]> buildPadWavetablePlain(float bandwidthCents) {
    const std::vector<float> spectrum = padAmplitudeSpectrumPlain(bandwidthCents);
    const std::vector<float> phases = drawPadPhases();
    std::unique_ptr<float[]> table = spectrumToSignalPlain(spectrum.data(), phases.data());
    normalisePadTable(table.get());
    return table;
}

std::unique_ptr<float[]> buildPadWavetable(float bandwidthCents) {
    const std::vector<float> spectrum = padAmplitudeSpectrum(bandwidthCents);
    const std::vector<float> phases = drawPadPhases();
    std::unique_ptr<float[]> table = spectrumToSignal(spectrum.data(), phases.data());
    normalisePadTable(table.get());
    return table;
}

}  // namespace Vorn
