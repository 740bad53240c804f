#include "samples/fft.h"

#include <cmath>

namespace Vorn {

namespace {

// 2 pi as a float, widened where used: the twiddle factors, and so every bit of the pad table,
// depend on this rounding.
constexpr float kTwoPi = 6.28318548f;
// The forward transform is scaled by 1/N, exact as a power of two.
constexpr double kScale = 1.0 / kFftLength;

std::uint32_t reverseBits(std::uint32_t k) {
    std::uint32_t reversed = 0;
    for (std::uint32_t bit = 0; bit < kFftBits; ++bit) {
        reversed = (reversed << 1) | ((k >> bit) & 1u);
    }
    return reversed;
}

}  // namespace

void fftPlain(const float* realIn, const float* imagIn, float* realOut, float* imagOut) {
    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        const std::uint32_t reversed = reverseBits(k);
        realOut[reversed] = realIn[k];
        imagOut[reversed] = imagIn != nullptr ? imagIn[k] : 0.0f;
    }

    for (std::uint32_t half = 1, block = 2; block <= kFftLength; half = block, block *= 2) {
        const double angleStep = -static_cast<double>(kTwoPi) / block;
        const double sin2 = std::sin(-2.0 * angleStep);
        const double sin1 = std::sin(-angleStep);
        const double cos2 = std::cos(-2.0 * angleStep);
        const double cos1 = std::cos(-angleStep);
        const double factor = 2.0 * cos1;
        for (std::uint32_t start = 0; start < kFftLength; start += block) {
            // cos(n d) and sin(n d) from their values at n - 1 and n - 2, never rounded to float;
            // the recurrence restarts at every block.
            double cosBefore = cos2;
            double cosLast = cos1;
            double sinBefore = sin2;
            double sinLast = sin1;
            for (std::uint32_t n = 0; n < half; ++n) {
                const double c = factor * cosLast - cosBefore;
                cosBefore = cosLast;
                cosLast = c;
                const double s = factor * sinLast - sinBefore;
                sinBefore = sinLast;
                sinLast = s;

                const std::uint32_t j = start + n;
                const std::uint32_t k = j + half;
                const double tr = c * realOut[k] - s * imagOut[k];
                const double ti = c * imagOut[k] + s * realOut[k];
                realOut[k] = static_cast<float>(realOut[j] - tr);
                imagOut[k] = static_cast<float>(imagOut[j] - ti);
                realOut[j] = static_cast<float>(realOut[j] + tr);
                imagOut[j] = static_cast<float>(imagOut[j] + ti);
            }
        }
    }

    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        realOut[k] = static_cast<float>(realOut[k] * kScale);
        imagOut[k] = static_cast<float>(imagOut[k] * kScale);
    }
}

void fft(const float* realIn, const float* imagIn, float* realOut, float* imagOut) {
    fftPlain(realIn, imagIn, realOut, imagOut);
}

}  // namespace Vorn
