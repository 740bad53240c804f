#include "samples/fft.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/constants.h"
#include "base/lanes.h"
#include "base/side_by_side.h"

namespace Vorn {

namespace {

// The forward transform is scaled by 1/N, exact as a power of two.
constexpr double kScale = 1.0 / kFftLength;

std::uint32_t reverseBits(std::uint32_t k, std::uint32_t bits = kFftBits) {
    std::uint32_t reversed = 0;
    for (std::uint32_t bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | ((k >> bit) & 1u);
    }
    return reversed;
}

// The bit-reversed copy in tiles: an index splits into 4 high, 10 middle and 4 low bits, and its
// reverse is (reversed low, reversed middle, reversed high). For one middle value the 16 x 16
// tile reads 16 whole cache lines and writes 16 whole cache lines, instead of one scattered
// write per value. The lines of a tile lie 64 KiB apart, all in one set of the caches, more than
// its ways hold: the tile is read into a small buffer first and each line then written whole,
// rather than a value into every line by turns, which would evict each line before its next
// value.
constexpr std::uint32_t kTileBits = 4;
constexpr std::uint32_t kTileLength = 1u << kTileBits;
constexpr std::uint32_t kMiddleBits = kFftBits - 2 * kTileBits;

constexpr std::uint32_t kMiddleCount = 1u << kMiddleBits;

// The tiles of the middle values [first, end).
void bitReversedCopy(const float* in, float* out, std::uint32_t first = 0,
                     std::uint32_t end = kMiddleCount) {
    std::uint32_t reversedTile[kTileLength];
    for (std::uint32_t i = 0; i < kTileLength; ++i) {
        reversedTile[i] = reverseBits(i, kTileBits);
    }
    float tile[kTileLength][kTileLength];  // [low][reversed high]
    for (std::uint32_t middle = first; middle < end; ++middle) {
        for (std::uint32_t high = 0; high < kTileLength; ++high) {
            const float* source = in + ((high << (kFftBits - kTileBits)) | (middle << kTileBits));
            for (std::uint32_t low = 0; low < kTileLength; ++low) {
                tile[low][reversedTile[high]] = source[low];
            }
        }
        const std::uint32_t reversedMiddle = reverseBits(middle, kMiddleBits) << kTileBits;
        for (std::uint32_t low = 0; low < kTileLength; ++low) {
            float* target = out + ((reversedTile[low] << (kFftBits - kTileBits)) | reversedMiddle);
            std::copy(tile[low], tile[low] + kTileLength, target);
        }
    }
}

// Stages whose blocks fit in this many elements (64 KiB of real and imaginary parts) run chunk
// by chunk.
constexpr std::uint32_t kChunkLength = 1u << 13;
// The large stages take their twiddles this many at a time (32 KiB of cosines and of sines).
constexpr std::uint32_t kTwiddleRunLength = 1u << 12;

// sin and cos of the float pi times 2^exponent, for an exponent of 1, 0 or -1: 2 pi_f, pi_f and
// pi_f / 2 lie a tiny e away from a quarter turn, and sin and cos there are +-sin(e) and
// +-cos(e). Not every C library reduces such an argument exactly (one seen was 300 units in the
// last place off at sin(pi_f)), so e is taken from pi to 106 bits and the short series are
// summed here: sin(e) = e - e^3 / 6 and cos(e) = 1 - e^2 / 2, whose next terms lie some 10^-28
// below the result, give the nearest double.
struct SineCosine {
    double sine = 0.0;
    double cosine = 1.0;
};

SineCosine nearQuarterTurn(int exponent) {
    constexpr double kPiHigh = 0x1.921fb54442d18p+1;           // pi to 53 bits
    constexpr double kPiLow = 0x1.1a62633145c07p-53;           // the next 53 bits of pi
    const double excess = static_cast<double>(kPi) - kPiHigh;  // exact: the two are close
    const double excessHigh = excess - kPiLow;
    const double excessLow = (excess - excessHigh) - kPiLow;  // what that subtraction rounded off
    const double scale = std::ldexp(1.0, exponent);
    const double e = excessHigh * scale;
    const double sine = e + (excessLow * scale - e * e * e / 6.0);
    const double cosine = 1.0 - e * e / 2.0;
    switch (exponent) {
        case 1:  // 2 pi + e
            return {sine, cosine};
        case 0:  // pi + e
            return {-sine, -cosine};
        default:  // pi / 2 + e
            return {cosine, -sine};
    }
}

SineCosine sineCosine(double angle) {
    return {std::sin(angle), std::cos(angle)};
}

}  // namespace

FftStageStart fftStageStart(std::uint32_t block) {
    // d = 2 pi_f / block and 2d are pi_f times a power of two; blocks of 2, 4 and 8 put d or 2d
    // on a quarter turn, smaller angles are reduced exactly by every library.
    const double angleStep = static_cast<double>(kTwoPi) / block;
    const int stepExponent = 1 - std::countr_zero(block);  // d = pi_f * 2^stepExponent
    const SineCosine one =
        stepExponent >= -1 ? nearQuarterTurn(stepExponent) : sineCosine(angleStep);
    const SineCosine two =
        stepExponent >= -2 ? nearQuarterTurn(stepExponent + 1) : sineCosine(2.0 * angleStep);
    return {.sin2 = two.sine, .sin1 = one.sine, .cos2 = two.cosine, .cos1 = one.cosine};
}

namespace {

// The twiddle factors cos(n d) + i sin(n d) of the stage with half-size `half`, n = 0, 1, ...,
// by the same double-precision recurrence from the same start values that the plain transform
// runs at the start of every block: every block of a stage sees the same sequence, so one run of
// the recurrence per stage holds the very same bits. It hands them out a run at a time, so a
// large stage needs no table of its own length.
class StageTwiddles {
public:
    explicit StageTwiddles(std::uint32_t half) {
        const FftStageStart start = fftStageStart(2 * half);
        sinBefore = start.sin2;
        sinLast = start.sin1;
        cosBefore = start.cos2;
        cosLast = start.cos1;
        factor = 2.0 * cosLast;
    }

    // The next count factors, into cosines and sines (either may be nullptr to pass them by).
    void next(std::uint32_t count, double* cosines, double* sines) {
        for (std::uint32_t n = 0; n < count; ++n) {
            const double c = factor * cosLast - cosBefore;
            cosBefore = cosLast;
            cosLast = c;
            const double s = factor * sinLast - sinBefore;
            sinBefore = sinLast;
            sinLast = s;
            if (cosines != nullptr) {
                cosines[n] = c;
                sines[n] = s;
            }
        }
    }

private:
    double sinBefore;
    double sinLast;
    double cosBefore;
    double cosLast;
    double factor;
};

void stageTwiddles(std::uint32_t half, double* cosines, double* sines) {
    StageTwiddles(half).next(half, cosines, sines);
}

// Butterflies in double lanes: the same multiplications, additions and roundings to float as the
// scalar code, kDoubleLanes at a time.
template <typename Doubles>
struct ButterflyLanes {
    Doubles realLow;
    Doubles imagLow;
    Doubles realHigh;
    Doubles imagHigh;
};

template <typename Doubles>
[[gnu::always_inline]] inline ButterflyLanes<Doubles> butterflies(const ButterflyLanes<Doubles>& in,
                                                                  Doubles c, Doubles s) {
    const Doubles tr = c * in.realHigh - s * in.imagHigh;
    const Doubles ti = c * in.imagHigh + s * in.realHigh;
    return {in.realLow + tr, in.imagLow + ti, in.realLow - tr, in.imagLow - ti};
}

// The butterflies n in [nFirst, nEnd) of one stage's blocks starting in [begin, end), each
// rounded as in fftPlain, kFloatLanes at a time in lanes L as two halves of doubles. The
// twiddles hold the factors from n = nFirst on.
template <typename L>
void runStageIn(float* real, float* imag, std::uint32_t half, const double* cosines,
                const double* sines, std::uint32_t begin, std::uint32_t end, std::uint32_t nFirst,
                std::uint32_t nEnd) {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kLanes = L::kFloatLanes;
    constexpr std::uint32_t kHalf = L::kDoubleLanes;
    for (std::uint32_t start = begin; start < end; start += 2 * half) {
        float* realLow = real + start;
        float* imagLow = imag + start;
        float* realHigh = realLow + half;
        float* imagHigh = imagLow + half;
        std::uint32_t n = nFirst;
        for (; n + kLanes <= nEnd; n += kLanes) {
            const Floats rl = loadAs<Floats>(realLow + n);
            const Floats il = loadAs<Floats>(imagLow + n);
            const Floats rh = loadAs<Floats>(realHigh + n);
            const Floats ih = loadAs<Floats>(imagHigh + n);
            const ButterflyLanes<Doubles> first = butterflies<Doubles>(
                {widenLow(rl), widenLow(il), widenLow(rh), widenLow(ih)},
                loadAs<Doubles>(cosines + n - nFirst), loadAs<Doubles>(sines + n - nFirst));
            const ButterflyLanes<Doubles> second =
                butterflies<Doubles>({widenHigh(rl), widenHigh(il), widenHigh(rh), widenHigh(ih)},
                                     loadAs<Doubles>(cosines + n - nFirst + kHalf),
                                     loadAs<Doubles>(sines + n - nFirst + kHalf));
            storeFrom(realLow + n, narrow(first.realLow, second.realLow));
            storeFrom(imagLow + n, narrow(first.imagLow, second.imagLow));
            storeFrom(realHigh + n, narrow(first.realHigh, second.realHigh));
            storeFrom(imagHigh + n, narrow(first.imagHigh, second.imagHigh));
        }
        for (; n < nEnd; ++n) {
            const double c = cosines[n - nFirst];
            const double s = sines[n - nFirst];
            const double tr = c * realHigh[n] - s * imagHigh[n];
            const double ti = c * imagHigh[n] + s * realHigh[n];
            realHigh[n] = static_cast<float>(realLow[n] - tr);
            imagHigh[n] = static_cast<float>(imagLow[n] - ti);
            realLow[n] = static_cast<float>(realLow[n] + tr);
            imagLow[n] = static_cast<float>(imagLow[n] + ti);
        }
    }
}

// The stages whose blocks are shorter than a vector of floats (half < kFloatLanes) over
// [begin, end), a multiple of kFloatLanes^2 long: each run of kFloatLanes vectors is transposed,
// so that vector k holds element k of kFloatLanes consecutive groups of kFloatLanes elements
// (every such block lies within one group), the butterflies run between whole vectors with the
// stage's twiddles in every lane, and the run is transposed back. Every butterfly takes the same
// operands and roundings as in fftPlain. smallCosines and smallSines hold stage h's twiddles at
// offset h - 1.
template <typename L>
void runFirstStagesIn(float* real, float* imag, const double* smallCosines,
                      const double* smallSines, std::uint32_t begin, std::uint32_t end) {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kLanes = L::kFloatLanes;
    // Stage h's twiddles in every lane, at h - 1 (kLanes - 1 of them).
    Doubles cosines[kLanes];
    Doubles sines[kLanes];
    for (std::uint32_t i = 0; i + 1 < kLanes; ++i) {
        double repeated[2][L::kDoubleLanes];
        for (std::uint32_t l = 0; l < L::kDoubleLanes; ++l) {
            repeated[0][l] = smallCosines[i];
            repeated[1][l] = smallSines[i];
        }
        cosines[i] = loadAs<Doubles>(repeated[0]);
        sines[i] = loadAs<Doubles>(repeated[1]);
    }
    for (std::uint32_t start = begin; start < end; start += kLanes * kLanes) {
        Floats re[kLanes];
        Floats im[kLanes];
        for (std::uint32_t row = 0; row < kLanes; ++row) {
            re[row] = loadAs<Floats>(real + start + row * kLanes);
            im[row] = loadAs<Floats>(imag + start + row * kLanes);
        }
        transpose(re);
        transpose(im);
        for (std::uint32_t half = 1; half < kLanes; half *= 2) {
            for (std::uint32_t block = 0; block < kLanes; block += 2 * half) {
                for (std::uint32_t n = 0; n < half; ++n) {
                    const Doubles c = cosines[half - 1 + n];
                    const Doubles s = sines[half - 1 + n];
                    Floats& rl = re[block + n];
                    Floats& il = im[block + n];
                    Floats& rh = re[block + n + half];
                    Floats& ih = im[block + n + half];
                    const ButterflyLanes<Doubles> first = butterflies<Doubles>(
                        {widenLow(rl), widenLow(il), widenLow(rh), widenLow(ih)}, c, s);
                    const ButterflyLanes<Doubles> second = butterflies<Doubles>(
                        {widenHigh(rl), widenHigh(il), widenHigh(rh), widenHigh(ih)}, c, s);
                    rl = narrow(first.realLow, second.realLow);
                    il = narrow(first.imagLow, second.imagLow);
                    rh = narrow(first.realHigh, second.realHigh);
                    ih = narrow(first.imagHigh, second.imagHigh);
                }
            }
        }
        transpose(re);
        transpose(im);
        for (std::uint32_t row = 0; row < kLanes; ++row) {
            storeFrom(real + start + row * kLanes, re[row]);
            storeFrom(imag + start + row * kLanes, im[row]);
        }
    }
}

void runStage(float* real, float* imag, std::uint32_t half, const double* cosines,
              const double* sines, std::uint32_t begin, std::uint32_t end, std::uint32_t nFirst,
              std::uint32_t nEnd) {
    Lanes::dispatch([&](auto lanes) {
        runStageIn<decltype(lanes)>(real, imag, half, cosines, sines, begin, end, nFirst, nEnd);
    });
}

}  // namespace

void fftPlain(const float* realIn, const float* imagIn, float* realOut, float* imagOut) {
    for (std::uint32_t k = 0; k < kFftLength; ++k) {
        const std::uint32_t reversed = reverseBits(k);
        realOut[reversed] = realIn[k];
        imagOut[reversed] = imagIn != nullptr ? imagIn[k] : 0.0f;
    }

    for (std::uint32_t half = 1, block = 2; block <= kFftLength; half = block, block *= 2) {
        const FftStageStart stageStart = fftStageStart(block);
        const double sin2 = stageStart.sin2;
        const double sin1 = stageStart.sin1;
        const double cos2 = stageStart.cos2;
        const double cos1 = stageStart.cos1;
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

// Each half of the tiles on its own thread: they write different values.
void fftBitReverse(const float* in, float* out) {
    constexpr std::uint32_t kHalf = kMiddleCount / 2;
    runSideBySide([&] { bitReversedCopy(in, out, kHalf, kMiddleCount); },
                  [&] { bitReversedCopy(in, out, 0, kHalf); });
}

namespace {

// On two threads: each half of the chunks, each half of every large stage's butterflies (the
// blocks of each half of the array, or in the last stage's one block each half of its
// butterflies) and each half of the scaling, every part finished before the next begins. With
// zeroImaginary, each chunk's imaginary parts are set to 0 just before its first stage, while it
// is in cache.
void transformInPlace(float* real, float* imag, bool zeroImaginary) {
    // The small stages run chunk by chunk while a chunk stays in cache: a butterfly of a stage
    // with blocks no longer than a chunk reads and writes inside one chunk only, and butterflies
    // of one stage never touch the same element, so this order computes every value from the
    // same operands as stage by stage over the whole array.
    std::vector<double> smallCosines(kChunkLength - 1);
    std::vector<double> smallSines(kChunkLength - 1);
    for (std::uint32_t half = 1; half < kChunkLength; half *= 2) {
        // Twiddles of the stage with half-size h live at offset h - 1.
        stageTwiddles(half, &smallCosines[half - 1], &smallSines[half - 1]);
    }
    const auto chunks = [&](std::uint32_t begin, std::uint32_t end) {
        Lanes::dispatch([&](auto lanes) {
            using L = decltype(lanes);
            for (std::uint32_t chunk = begin; chunk < end; chunk += kChunkLength) {
                if (zeroImaginary) {
                    std::fill(imag + chunk, imag + chunk + kChunkLength, 0.0f);
                }
                runFirstStagesIn<L>(real, imag, smallCosines.data(), smallSines.data(), chunk,
                                    chunk + kChunkLength);
                for (std::uint32_t half = L::kFloatLanes; half < kChunkLength; half *= 2) {
                    runStageIn<L>(real, imag, half, &smallCosines[half - 1], &smallSines[half - 1],
                                  chunk, chunk + kChunkLength, 0, half);
                }
            }
        });
    };
    constexpr std::uint32_t kMiddle = kFftLength / 2;
    runSideBySide([&] { chunks(kMiddle, kFftLength); }, [&] { chunks(0, kMiddle); });

    // The large stages' twiddles run by run on each thread, each butterfly run over all the
    // thread's blocks: 64 KiB of twiddles per thread instead of a table of the stage's length,
    // which would be fresh memory to fault in at every start-up. In the last stage the second
    // half's thread runs the recurrence through the first half's factors without keeping them.
    for (std::uint32_t half = kChunkLength; half < kFftLength; half *= 2) {
        const auto part = [&](std::uint32_t which) {
            const bool byBlocks = half < kMiddle;
            const std::uint32_t begin = byBlocks ? which * kMiddle : 0;
            const std::uint32_t end = byBlocks ? begin + kMiddle : kFftLength;
            const std::uint32_t nFirst = byBlocks ? 0 : which * half / 2;
            const std::uint32_t nEnd = byBlocks ? half : nFirst + half / 2;
            StageTwiddles twiddles(half);
            twiddles.next(nFirst, nullptr, nullptr);
            std::array<double, kTwiddleRunLength> cosines;
            std::array<double, kTwiddleRunLength> sines;
            for (std::uint32_t n = nFirst; n < nEnd; n += kTwiddleRunLength) {
                const std::uint32_t runEnd = std::min(n + kTwiddleRunLength, nEnd);
                twiddles.next(runEnd - n, cosines.data(), sines.data());
                runStage(real, imag, half, cosines.data(), sines.data(), begin, end, n, runEnd);
            }
        };
        runSideBySide([&] { part(1); }, [&] { part(0); });
    }

    // float(x * 2^-18) in double equals x * 2^-18 in float: both round the same exact product
    // once, and that product can't overflow.
    constexpr float kScaleFloat = 1.0f / kFftLength;
    const auto scale = [&](float* values) {
        for (std::uint32_t k = 0; k < kFftLength; ++k) {
            values[k] *= kScaleFloat;
        }
    };
    runSideBySide([&] { scale(imag); }, [&] { scale(real); });
}

}  // namespace

void fftInPlace(float* real, float* imag) {
    transformInPlace(real, imag, false);
}

void fftRealInPlace(float* real, float* imag) {
    transformInPlace(real, imag, true);
}

void fft(const float* realIn, const float* imagIn, float* realOut, float* imagOut) {
    runSideBySide(
        [&] {
            if (imagIn != nullptr) {
                bitReversedCopy(imagIn, imagOut);
            } else {
                std::fill(imagOut, imagOut + kFftLength, 0.0f);
            }
        },
        [&] { bitReversedCopy(realIn, realOut); });
    fftInPlace(realOut, imagOut);
}

}  // namespace Vorn
