// The pad wavetable: a harmonic spectrum whose partials are widened into Gaussian bands, given
// random phases and turned into one seamless 2^18-value loop by a single Fourier transform.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "samples/fft.h"
#include "samples/random.h"
#include "samples/table_memory.h"

namespace Vorn {

inline constexpr std::uint32_t kPadTableLength = kFftLength;
// One amplitude and one phase per transform bin below the Nyquist bin.
inline constexpr std::uint32_t kPadBinCount = kPadTableLength / 2;
inline constexpr std::uint32_t kPadHarmonicCount = 512;
// The spectrum is built on 55 Hz; played with base frequency 110 and the sampler's step of
// 2 * frequency / baseFrequency, a note of frequency f sounds its fundamental at f.
inline constexpr double kPadFundamentalHz = 55.0;
inline constexpr float kPadBaseFrequencyHz = 110.0f;
// Width of every harmonic's band, in cents of its frequency.
inline constexpr float kPadBandwidthCents = 35.0f;

// a[0] = 0; a[i] = 1/i (as a float) for odd i and twice that for even i.
std::array<float, kPadHarmonicCount> padHarmonicAmplitudes();

struct PadBandwidth {
    float ratio = 1.0f;   // 2^(cents / 1200)
    double baseHz = 0.0;  // (ratio - 1) * 55: the band width of the fundamental
};
PadBandwidth padBandwidth(float bandwidthCents);

// Band width of harmonic i in Hz divided by twice the sampling rate.
float padHarmonicWidth(std::uint32_t harmonic, double baseHz);
// Frequency of harmonic i (55 i Hz) as a fraction of the sampling rate.
float padHarmonicCentre(std::uint32_t harmonic);

// The amplitude spectrum: every harmonic's Gaussian band summed, in harmonic order, into
// kPadBinCount bins. The plain version evaluates every bin of every harmonic; the fast one only
// the bins that can receive a non-zero value, with the same bits.
std::vector<float> padAmplitudeSpectrum(float bandwidthCents);
std::vector<float> padAmplitudeSpectrumPlain(float bandwidthCents);

// Draws kPadBinCount phases in [0, 2 pi] from random, bin 0 first.
std::vector<float> drawPadPhases(Random& random);

// The packed spectrum of kPadTableLength values: cosine parts float(cos p_j) a_j in 0..N/2-1,
// sine parts float(sin p_j) a_j in N-1..N/2+1, 0 at N/2. The plain version takes every sine and
// cosine from the library; the fast one sums them in lanes where that gives the same bits.
void packPadSpectrum(const float* amplitudes, const float* phases, float* packed);
void packPadSpectrumPlain(const float* amplitudes, const float* phases, float* packed);

// The time signal before normalisation: the real part of the forward transform of the packed
// spectrum (cosine parts in 0..N/2-1, sine parts mirrored in N-1..N/2+1). Both inputs hold
// kPadBinCount values; the result holds kPadTableLength.
std::unique_ptr<float[]> spectrumToSignal(const float* amplitudes, const float* phases);
std::unique_ptr<float[]> spectrumToSignalPlain(const float* amplitudes, const float* phases);

// Divides kPadTableLength values by their largest magnitude times 1.4142; a peak below 0.00001
// counts as 0.00001, so silence stays silence.
void normalisePadTable(float* values);

// The whole table of kPadTableLength values, peak about 0.7071. Draws kPadBinCount values from
// random. The plain version runs every step in its reference form. The fast one runs alongside,
// when given, on this thread before it draws, while a second thread starts on the spectrum: work
// that draws from random first (the noise table), or anything else to overlap with it. The
// table and its scratch buffer take their room in region where it has some.
TableData buildPadWavetable(float bandwidthCents, Random& random,
                            const std::function<void()>& alongside = {},
                            const std::shared_ptr<TableRegion>& region = nullptr);
std::unique_ptr<float[]> buildPadWavetablePlain(float bandwidthCents, Random& random);

}  // namespace Vorn
