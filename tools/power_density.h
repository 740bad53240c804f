// Power spectra for the mix report: a radix-2 transform in double precision and Welch's average
// of Hann-windowed segments.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace Vorn {

// A periodic Hann window of length values.
std::vector<double> hannWindow(std::size_t length);

// The third-octave bands centred on 1 kHz * 2^(n/3) from 25 Hz to 20 kHz, as [low, high) edges.
struct Band {
    double lowHz = 0.0;
    double highHz = 0.0;
};
std::vector<Band> thirdOctaveBands();

// In place, forward (e^-i), unscaled; the length must be a power of two.
void transform(std::vector<std::complex<double>>& values);

// Mean of the squared magnitudes of Hann-windowed segments of segmentLength values (a power of
// two), overlapping by half: segmentLength / 2 + 1 bins from 0 Hz up to half the rate, bin k at
// k * rate / segmentLength. The last partial segment is left out; a signal shorter than one
// segment is zero-padded.
std::vector<double> averagedPowerSpectrum(std::span<const double> signal,
                                          std::size_t segmentLength);

// The share of a span's AC power (its mean removed) that lies below cutoffHz, from the power
// spectrum of the whole span zero-padded to a power of two. Channels add their powers.
double shareOfPowerBelow(std::span<const std::vector<double>> channels, double cutoffHz,
                         double rateHz);

}  // namespace Vorn
