/*
 * Computes spectral measures: a periodic Hann window, third-octave band edges, an in-place radix-2
 * FFT, a half-overlap averaged power spectrum and the share of power below a cutoff frequency.
 * averagedPowerSpectrum and shareOfPowerBelow both run their buffers through transform, which
 * throws unless the length is a power of two. So segmentLength must be one, while
 * shareOfPowerBelow zero-pads each channel up to one.
 */
#include "tools/power_density.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Vorn {

std::vector<double> hannWindow(std::size_t length) {
    std::vector<double> window(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Dividing by length rather than length - 1 makes the window periodic, e.g. length 4 gives
        // 0, 0.5, 1, 0.5.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                         static_cast<double>(length));
    }
    return window;
}

std::vector<Band> thirdOctaveBands() {
    std::vector<Band> bands;
    // Thirty bands with centres from about 24.8 Hz to 20.2 kHz, whose edges at a sixth-octave
    // either side meet their neighbours'.
    for (int n = -16; n <= 13; ++n) {
        const double centreHz = 1000.0 * std::pow(2.0, n / 3.0);
        bands.push_back(
            {centreHz * std::pow(2.0, -1.0 / 6.0), centreHz * std::pow(2.0, 1.0 / 6.0)});
    }
    return bands;
}

void transform(std::vector<std::complex<double>>& values) {
    const std::size_t n = values.size();
    if (!std::has_single_bit(n)) {
        throw std::invalid_argument("transform length must be a power of two");
    }
    // Bit-reversal permutation: j is kept as i with its bits reversed by adding one from the top
    // bit down, e.g. for n = 8, i = 1 pairs with j = 4; swapping only when i < j moves each pair
    // once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j |= bit;
        if (i < j) {
            std::swap(values[i], values[j]);
        }
    }
    // Butterflies merge sub-transforms of size length/2 into size length, doubling until the whole
    // buffer is done.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                // Each twiddle from the library's sine and cosine: no drift over long transforms.
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> odd = values[start + k + length / 2] * w;
                values[start + k + length / 2] = values[start + k] - odd;
                values[start + k] += odd;
            }
        }
    }
}

std::vector<double> averagedPowerSpectrum(std::span<const double> signal,
                                          std::size_t segmentLength) {
    const std::vector<double> window = hannWindow(segmentLength);
    // Only bins 0 to N/2 are kept, as a real input mirrors the rest.
    std::vector<double> power(segmentLength / 2 + 1, 0.0);
    std::size_t segments = 0;
    std::vector<std::complex<double>> buffer(segmentLength);
    // The first segment always runs, zero-padded if the signal is short, so segments is never
    // zero; later ones step by half a segment and drop a partial tail, e.g. 1000 samples at 256
    // give 6 segments.
    for (std::size_t first = 0; segments == 0 || first + segmentLength <= signal.size();
         first += segmentLength / 2) {
        for (std::size_t i = 0; i < segmentLength; ++i) {
            const double x = first + i < signal.size() ? signal[first + i] : 0.0;
            buffer[i] = x * window[i];
        }
        transform(buffer);
        for (std::size_t k = 0; k < power.size(); ++k) {
            power[k] += std::norm(buffer[k]);
        }
        ++segments;
    }
    for (double& p : power) {
        p /= static_cast<double>(segments);
    }
    return power;
}

double shareOfPowerBelow(std::span<const std::vector<double>> channels, double cutoffHz,
                         double rateHz) {
    double below = 0.0;
    double total = 0.0;
    for (const std::vector<double>& channel : channels) {
        double mean = 0.0;
        for (double x : channel) {
            mean += x;
        }
        // The max keeps an empty channel from dividing by zero.
        mean /= static_cast<double>(std::max<std::size_t>(channel.size(), 1));
        std::vector<std::complex<double>> buffer(
            std::bit_ceil(std::max<std::size_t>(channel.size(), 2)));
        for (std::size_t i = 0; i < channel.size(); ++i) {
            buffer[i] = channel[i] - mean;
        }
        transform(buffer);
        // E.g. 48000 Hz over 1024 points gives 46.875 Hz per bin.
        const double binHz = rateHz / static_cast<double>(buffer.size());
        // Bins 1 to n/2: the upper half mirrors them for a real signal. The mean is gone, so
        // bin 0 holds nothing (up to rounding).
        for (std::size_t k = 1; k <= buffer.size() / 2; ++k) {
            const double p = std::norm(buffer[k]);
            total += p;
            if (static_cast<double>(k) * binHz < cutoffHz) {
                below += p;
            }
        }
    }
    // Silent or constant input gives 0 rather than dividing by zero.
    return total > 0.0 ? below / total : 0.0;
}

}  // namespace Vorn
