/*
 * Checks the spectral helpers against values worked out by hand: the in-place transform against
 * the direct sum over 64 points, and a 48-point input that must throw; the averaged power
 * spectrum's peak and Hann leakage for a sine centred on bin 100; and the share of power below a
 * cutoff, which a constant offset must not move.
 */
#include "tools/power_density.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace Vorn {
namespace {

TEST(SpectrumTest, TransformAgreesWithTheDefinition) {
    std::vector<std::complex<double>> values(64);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = {std::sin(0.7 * static_cast<double>(i * i)),
                     std::cos(1.3 * static_cast<double>(i))};
    }
    // The transform works in place, so the input is kept for the direct sum below.
    const std::vector<std::complex<double>> input = values;
    transform(values);
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::complex<double> expected = 0.0;
        for (std::size_t n = 0; n < input.size(); ++n) {
            // The forward sign convention: X[k] is the sum of x[n]·e^(-2πikn/N), with N = 64.
            expected += input[n] * std::polar(1.0, -2.0 * std::numbers::pi *
                                                       static_cast<double>(k * n) / 64.0);
        }
        EXPECT_NEAR(std::abs(values[k] - expected), 0.0, 1e-10) << k;
    }
    std::vector<std::complex<double>> odd(48);
    EXPECT_THROW(transform(odd), std::invalid_argument);
}

TEST(SpectrumTest, AveragedSpectrumPeaksOnTheSinesBin) {
    constexpr double kRate = 44100.0;
    constexpr std::size_t kSegment = 4096;
    // 100 × 44100 / 4096 ≈ 1076.66 Hz sits exactly on bin 100's centre, so the peak is not split
    // between two bins.
    const double hz = 100.0 * kRate / kSegment;  // bin 100
    std::vector<double> x(20000);
    for (std::size_t n = 0; n < x.size(); ++n) {
        x[n] = std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate);
    }
    const std::vector<double> power = averagedPowerSpectrum(x, kSegment);
    // A real input of 4,096 points gives 2,049 bins, from 0 Hz to half the rate.
    ASSERT_EQ(power.size(), kSegment / 2 + 1);
    const auto peak = std::max_element(power.begin(), power.end()) - power.begin();
    EXPECT_EQ(peak, 100);
    // A Hann window spreads a bin-centred sine over three bins, 6 dB down on each side.
    EXPECT_NEAR(power[99] / power[100], 0.25, 1e-6);
    // A ratio of 1e-6 is -60 dB: ten bins away the Hann leakage must have fallen below that.
    EXPECT_LT(power[110] / power[100], 1e-6);
}

TEST(SpectrumTest, ShareBelowACutoffIgnoresTheMean) {
    constexpr double kRate = 44100.0;
    // Two seconds: whole periods of both sines, equal in power, on a large offset.
    std::vector<std::vector<double>> channels(2, std::vector<double>(88200));
    for (std::size_t n = 0; n < channels[0].size(); ++n) {
        const double t = static_cast<double>(n) / kRate;
        channels[0][n] = 0.7 + std::sin(2.0 * std::numbers::pi * 10.0 * t);
        channels[1][n] = std::sin(2.0 * std::numbers::pi * 100.0 * t);
    }
    // Each sine has power 1/2, one below 20 Hz and one above. If the 0.7 offset were counted it
    // would add 0.49, giving (0.5 + 0.49) / 1.49 ≈ 0.66 instead of 0.5.
    EXPECT_NEAR(shareOfPowerBelow(channels, 20.0, kRate), 0.5, 0.005);
    // With the mean left out, all of the first channel's power is at 10 Hz.
    EXPECT_NEAR(shareOfPowerBelow(std::span(channels).first(1), 20.0, kRate), 1.0, 0.005);
    EXPECT_NEAR(shareOfPowerBelow(std::span(channels).last(1), 20.0, kRate), 0.0, 0.005);
}

}  // namespace
}  // namespace Vorn
