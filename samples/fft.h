// Complex Fourier transform of fixed length 2^18 for the pad wavetable: iterative radix-2
// decimation in time, twiddles from a double-precision recurrence, every stored value a float.
#pragma once

#include <cstdint>

namespace Vorn {

inline constexpr std::uint32_t kFftBits = 18;
inline constexpr std::uint32_t kFftLength = 1u << kFftBits;

// The start values of a stage's twiddle recurrence: sin and cos of the angle step d and of 2d,
// with d = 2 pi / block (2 pi taken as a float), each the double nearest the true value.
struct FftStageStart {
    double sin2 = 0.0;  // sin(2d)
    double sin1 = 0.0;  // sin(d)
    double cos2 = 1.0;  // cos(2d)
    double cos1 = 1.0;  // cos(d)
};
FftStageStart fftStageStart(std::uint32_t block);

// realOut[m] + i imagOut[m] = 2^-18 * sum over k of (realIn[k] + i imagIn[k]) e^(-2 pi i k m / N).
// Every array holds kFftLength floats; imagIn may be nullptr, which counts as all zero. The
// inputs are only read and must not overlap the outputs.
void fft(const float* realIn, const float* imagIn, float* realOut, float* imagOut);

// The transform in its two steps, for callers that lay out their buffers themselves: out[k] =
// in[reverse of k's 18 bits] (in and out must not overlap), then the butterflies and the scaling
// in place on arrays already in that order. fftBitReverse of both inputs, then fftInPlace, is
// fft.
void fftBitReverse(const float* in, float* out);
void fftInPlace(float* real, float* imag);
// fftInPlace with an imaginary input of zeros: imag's values are not read, only overwritten.
void fftRealInPlace(float* real, float* imag);

// The same transform, evaluated one butterfly at a time exactly in the order that defines its
// rounding. fft() must produce the same bits; kept as the reference it is tested against.
void fftPlain(const float* realIn, const float* imagIn, float* realOut, float* imagOut);

}  // namespace Vorn
