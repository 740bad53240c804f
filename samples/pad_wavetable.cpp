#include "samples/pad_wavetable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>

#include "base/constants.h"
#include "base/lanes.h"
#include "base/side_by_side.h"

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

// float(exp(-q)) for the profile, computed in lanes: exp is summed here to within about 10^-14 of
// its value. x = k ln 2 + r with |r| <= ln 2 / 2 (k ln 2 in two parts, k times the first exact, x
// less that exact by Sterbenz's lemma); e^r = (e^(r/16))^16, with e^(r/16) as its Taylor series
// to the 7th power (|r/16| < 0.0217: the remainder is below 10^-18, Horner's roundings a few
// units in the last place) squared four times (each squaring doubles the relative error and adds
// one rounding: 16 times a few units, about 10^-14), times 2^k. A double that close to the
// library's exp, itself within a unit of the true value, rounds to the same float unless it lies
// near a point halfway between two floats (Lanes::nearFloatHalfway: within at least 2^-40 of
// itself, some 90 times the sum's error; met by about one value in 2^15); for those few values
// the library's exp is taken instead.
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2High = 0x1.62e42fefa3800p-1;  // ln 2 with its low 22 bits clear
constexpr double kLn2Low = 0x1.ef35793c7673p-45;   // the rest of ln 2
constexpr double kInverseFactorials[] = {1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                                         1.0 / 6.0,    1.0 / 2.0,   1.0,         1.0};
// r is divided by 2^kSquarings, exactly, and the series' sum squared that many times.
constexpr int kSquarings = 4;
constexpr double kSquaringScale = 1.0 / (1 << kSquarings);
// The whole k that x down to -kProfileCutoff gives, from x log2(e) >= -21.3.
static_assert(kProfileCutoff * kLog2E < 22.5);

// The sum above for x in [-kProfileCutoff, 0], in lanes (D = Doubles) or for one value (double):
// the same operations in the same order either way, so the scalar check below finds exactly the
// lanes the lanes found unsure.
template <typename D>
[[gnu::always_inline]] inline D summedExp(D x) {
    constexpr double kRoundToWhole = 0x1.8p52;
    const D k = (x * kLog2E + kRoundToWhole) - kRoundToWhole;
    const D r = ((x - k * kLn2High) - k * kLn2Low) * kSquaringScale;
    D sum = r * kInverseFactorials[0] + kInverseFactorials[1];
    for (std::size_t i = 2; i < std::size(kInverseFactorials); ++i) {
        sum = sum * r + kInverseFactorials[i];
    }
    for (int i = 0; i < kSquarings; ++i) {
        sum = sum * sum;
    }
    return sum * Lanes::powersOfTwo(k);
}

// The lanes' test of an exponential, for one x: whether the float could differ from the library's.
bool unsureAt(double x) {
    return Lanes::nearFloatHalfway(summedExp(x));
}

// sin and cos of a phase p in [0, 2 pi] to within about 10^-15 of their values, in lanes: p = k
// pi/2 + y with a whole k in 0..4 and |y| <= pi/4 (k pi/2 in three parts, k times the first two
// exact, p less the first exact by Sterbenz's lemma, so y is within a few units of its last place
// even next to a multiple of pi/2), sin y and cos y as their Taylor series to y^15 and y^16 (the
// remainders below 10^-16 of the value), then the pair the quadrant k gives.
constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kHalfPiHigh = 0x1.921fb54400000p+0;  // pi/2 with its low 22 bits clear
constexpr double kHalfPiMiddle = 0x1.0b4611a600000p-34;
constexpr double kHalfPiLow = 0x1.3198a2e037073p-69;
constexpr double kSineTerms[] = {
    -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
    -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0,        1.0};
constexpr double kCosineTerms[] = {1.0 / 20922789888000.0,
                                   -1.0 / 87178291200.0,
                                   1.0 / 479001600.0,
                                   -1.0 / 3628800.0,
                                   1.0 / 40320.0,
                                   -1.0 / 720.0,
                                   1.0 / 24.0,
                                   -1.0 / 2.0,
                                   1.0};

template <typename D>
struct SineCosine {
    D sine;
    D cosine;
};

template <typename D>
[[gnu::always_inline]] inline SineCosine<D> summedSineCosine(D p) {
    constexpr double kRoundToWhole = 0x1.8p52;
    const D k = (p * kTwoOverPi + kRoundToWhole) - kRoundToWhole;
    const D y = ((p - k * kHalfPiHigh) - k * kHalfPiMiddle) - k * kHalfPiLow;
    const D y2 = y * y;
    D sine = y2 * kSineTerms[0] + kSineTerms[1];
    for (std::size_t i = 2; i < std::size(kSineTerms); ++i) {
        sine = sine * y2 + kSineTerms[i];
    }
    sine = sine * y;
    D cosine = y2 * kCosineTerms[0] + kCosineTerms[1];
    for (std::size_t i = 2; i < std::size(kCosineTerms); ++i) {
        cosine = cosine * y2 + kCosineTerms[i];
    }
    // Quadrant 1: (cos y, -sin y); 2: (-sin y, -cos y); 3: (-cos y, sin y); 0 and 4: (sin y,
    // cos y).
    const auto first = (k > 0.5) & (k < 1.5);
    const auto second = (k > 1.5) & (k < 2.5);
    const auto third = (k > 2.5) & (k < 3.5);
    return {Lanes::select(first, cosine,
                          Lanes::select(second, -sine, Lanes::select(third, -cosine, sine))),
            Lanes::select(first, -sine,
                          Lanes::select(second, -cosine, Lanes::select(third, sine, cosine)))};
}

// How near a point halfway between two floats a summed sine or cosine is unsure: 2^-40 of the
// value, far beyond the sums' error, and met by about one value in 2^16.
constexpr double kSummedMargin = 0x1p-40;

// Whether any value of the two halves of a vector, at least 0, is unsure: where the floats of
// each value less and plus the margin agree, their difference is +0 (the one below never exceeds
// the one above), so the differences' bits are all zero unless some value is unsure.
template <typename Floats, typename Doubles>
[[gnu::always_inline]] inline bool anyMayRoundOtherwise(Doubles low, Doubles high) {
    const Floats below = Lanes::narrow(low - low * kSummedMargin, high - high * kSummedMargin);
    const Floats above = Lanes::narrow(low + low * kSummedMargin, high + high * kSummedMargin);
    return !Lanes::allZero(Lanes::bitsOf(above - below));
}

// Rounding to nearest is symmetric about 0: the test of a value's magnitude.
template <typename Doubles>
[[gnu::always_inline]] inline Doubles magnitude(Doubles value) {
    return Lanes::select(value < 0.0, -value, value);
}

// One bin of the packed spectrum as the plain loop forms it, from the library's sin and cos.
void packBin(const float* amplitudes, const float* phases, float* packed, std::uint32_t j) {
    const float cosine = static_cast<float>(std::cos(static_cast<double>(phases[j])));
    const float sine = static_cast<float>(std::sin(static_cast<double>(phases[j])));
    packed[j] = static_cast<float>(static_cast<double>(cosine) * amplitudes[j]);
    packed[kPadTableLength - j] = static_cast<float>(static_cast<double>(sine) * amplitudes[j]);
}

// Bins [first, end) of the packed spectrum, first >= 1, in lanes L: the sines and cosines summed
// as above, and where any of a vector's could round otherwise, its bins from the library's.
template <typename L>
void packBinsInLanes(const float* amplitudes, const float* phases, float* packed,
                     std::uint32_t first, std::uint32_t end) {
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kLanes = L::kFloatLanes;
    std::uint32_t j = first;
    for (; j + kLanes <= end; j += kLanes) {
        const Floats phase = Lanes::loadAs<Floats>(phases + j);
        const SineCosine<Doubles> low = summedSineCosine(Lanes::widenLow(phase));
        const SineCosine<Doubles> high = summedSineCosine(Lanes::widenHigh(phase));
        if (anyMayRoundOtherwise<Floats>(magnitude(low.sine), magnitude(high.sine)) ||
            anyMayRoundOtherwise<Floats>(magnitude(low.cosine), magnitude(high.cosine))) {
            for (std::uint32_t l = 0; l < kLanes; ++l) {
                packBin(amplitudes, phases, packed, j + l);
            }
            continue;
        }
        const Floats amplitude = Lanes::loadAs<Floats>(amplitudes + j);
        const Floats cosine = Lanes::narrow(low.cosine, high.cosine);
        const Floats sine = Lanes::narrow(low.sine, high.sine);
        const Doubles amplitudeLow = Lanes::widenLow(amplitude);
        const Doubles amplitudeHigh = Lanes::widenHigh(amplitude);
        Lanes::storeFrom(packed + j, Lanes::narrow(Lanes::widenLow(cosine) * amplitudeLow,
                                                   Lanes::widenHigh(cosine) * amplitudeHigh));
        // The sine parts run down from N - j.
        const Floats sines = Lanes::narrow(Lanes::widenLow(sine) * amplitudeLow,
                                           Lanes::widenHigh(sine) * amplitudeHigh);
        for (std::uint32_t l = 0; l < kLanes; ++l) {
            packed[kPadTableLength - j - l] = sines[l];
        }
    }
    for (; j < end; ++j) {
        packBin(amplitudes, phases, packed, j);
    }
}

// The Gaussian profile's part of the band loop for bins [first, end) of one harmonic, in lanes
// L: q and its cut as profileExponent and the plain loop form them, float(exp(-q)) as above, and
// each profile added to its bin, all with the plain loop's operations in its order. The offset,
// u, q and the profile's division run in floats: each is a double operation on floats whose
// result is rounded to a float, and for +, -, * and / a double holds more than twice a float's
// digits plus two, so rounding first to the double and then to the float gives the float the
// operation in floats rounds to. The bins the lanes do not fill go through the scalar form.
template <typename L>
void addBandInLanes(float* spectrum, std::uint32_t first, std::uint32_t end, float centre,
                    float width, double amplitude) {
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kLanes = L::kFloatLanes;
    const auto scalarBin = [&](std::uint32_t j) {
        const float q = profileExponent(j, centre, width);
        if (q > kProfileCutoff) {
            return;
        }
        const float gaussian = static_cast<float>(std::exp(-static_cast<double>(q)));
        const float profile = static_cast<float>(static_cast<double>(gaussian) / width);
        spectrum[j] = static_cast<float>(spectrum[j] + static_cast<double>(profile) * amplitude);
    };
    Floats lane{};
    for (std::uint32_t l = 0; l < kLanes; ++l) {
        lane[l] = static_cast<float>(l);
    }
    // Bin numbers below 2^24 and their products with 2^-18 are exact in floats.
    static_assert(kPadBinCount < (1u << 24));
    constexpr auto kBinSpacingFloat = static_cast<float>(kBinSpacing);
    constexpr auto kCutoffFloat = static_cast<float>(kProfileCutoff);
    // The new sums of half a vector of floats of bins, from their q, profiles and sums before:
    // lanes beyond the cutoff keep their sums.
    const auto half = [&](Doubles q, Doubles profile, Doubles before) {
        const auto inside = q <= kProfileCutoff;
        return Lanes::select(inside, before + profile * amplitude, before);
    };
    std::uint32_t j = first;
    for (; j + kLanes <= end; j += kLanes) {
        const Floats bin = lane + static_cast<float>(j);
        const Floats u = (bin * kBinSpacingFloat - centre) / width;
        const Floats q = u * u;
        // Lanes beyond the cutoff (a few at the window's edges) take the cutoff's exponential,
        // which keeps the sum in range; their sums are kept below.
        const Floats x = -Lanes::clamp(q, 0.0f, kCutoffFloat);
        const Doubles expLow = summedExp(Lanes::widenLow(x));
        const Doubles expHigh = summedExp(Lanes::widenHigh(x));
        const bool unsureSeen = Lanes::anyNearFloatHalfway(expLow, expHigh);
        const Floats profile = Lanes::narrow(expLow, expHigh) / width;
        const Floats before = Lanes::loadAs<Floats>(spectrum + j);
        const Doubles low =
            half(Lanes::widenLow(q), Lanes::widenLow(profile), Lanes::widenLow(before));
        const Doubles high =
            half(Lanes::widenHigh(q), Lanes::widenHigh(profile), Lanes::widenHigh(before));
        Lanes::storeFrom(spectrum + j, Lanes::narrow(low, high));
        if (unsureSeen) {
            // Again lane by lane: the unsure ones have their sums from before the lanes and take
            // the library's exp.
            for (std::uint32_t l = 0; l < kLanes; ++l) {
                const float ql = profileExponent(j + l, centre, width);
                if (ql <= kProfileCutoff && unsureAt(-static_cast<double>(ql))) {
                    spectrum[j + l] = before[l];
                    scalarBin(j + l);
                }
            }
        }
    }
    for (; j < end; ++j) {
        scalarBin(j);
    }
}

// One harmonic's band: its centre and width as fractions of the sampling rate, its amplitude,
// and the bins outside of which it adds nothing.
struct Band {
    float centre = 0.0f;
    float width = 0.0f;
    double amplitude = 0.0;
    BinWindow window;
};

using Bands = std::array<Band, kPadHarmonicCount>;

// Every harmonic's band, harmonic 0 none.
Bands padBands(float bandwidthCents) {
    const std::array<float, kPadHarmonicCount> amplitudes = padHarmonicAmplitudes();
    const PadBandwidth bandwidth = padBandwidth(bandwidthCents);
    Bands bands{};
    for (std::uint32_t i = 1; i < kPadHarmonicCount; ++i) {
        Band& band = bands[i];
        band.width = padHarmonicWidth(i, bandwidth.baseHz);
        band.centre = padHarmonicCentre(i);
        band.amplitude = amplitudes[i];
        band.window = profileWindow(band.centre, band.width);
    }
    return bands;
}

// The bands of every harmonic, in harmonic order, over bins [first, end).
void addBands(float* spectrum, std::uint32_t first, std::uint32_t end, const Bands& bands) {
    for (std::uint32_t i = 1; i < kPadHarmonicCount; ++i) {
        const Band& band = bands[i];
        // The bins outside the window have q above the cutoff, so the plain loop adds +0.0 to
        // them: p is +0.0 and a[i] > 0. Every A[j] starts at +0.0 and only ever receives sums
        // with non-negative terms, so it is never -0.0, and A[j] + 0.0 == A[j] bit for bit.
        // Skipping those bins leaves every bit as it was; each bin still receives the
        // harmonics in ascending order.
        const std::uint32_t from = std::max(band.window.first, first);
        const std::uint32_t to = std::min(band.window.end, end);
        if (from < to) {
            Lanes::dispatch([&](auto lanes) {
                addBandInLanes<decltype(lanes)>(spectrum, from, to, band.centre, band.width,
                                                band.amplitude);
            });
        }
    }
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

namespace {

// The spectrum in pieces of about equal work, which both threads take in turn until none is
// left: a bin receives about as many bands as its index is large, so piece m ends at bin
// N sqrt(m / kSpectrumPieces). Each bin is filled by one thread with all its bands in harmonic
// order, whichever takes its piece. Before it takes any, this thread runs beforeShare, work of
// its own (the phases' draws), while the other one starts on the pieces.
constexpr std::uint32_t kSpectrumPieces = 64;

template <typename BeforeShare>
void fillPadAmplitudeSpectrum(float* spectrum, float bandwidthCents, BeforeShare&& beforeShare) {
    const Bands bands = padBands(bandwidthCents);
    std::array<std::uint32_t, kSpectrumPieces + 1> ends{};
    for (std::uint32_t m = 0; m <= kSpectrumPieces; ++m) {
        ends[m] = static_cast<std::uint32_t>(kPadBinCount *
                                             std::sqrt(static_cast<double>(m) / kSpectrumPieces));
    }
    ends[kSpectrumPieces] = kPadBinCount;
    std::atomic<std::uint32_t> nextPiece{0};
    const auto takePieces = [&] {
        for (std::uint32_t m = nextPiece.fetch_add(1, std::memory_order_relaxed);
             m < kSpectrumPieces; m = nextPiece.fetch_add(1, std::memory_order_relaxed)) {
            std::fill(spectrum + ends[m], spectrum + ends[m + 1], 0.0f);
            addBands(spectrum, ends[m], ends[m + 1], bands);
        }
    };
    runSideBySide(takePieces, [&] {
        beforeShare();
        takePieces();
    });
}

void fillPadAmplitudeSpectrum(float* spectrum, float bandwidthCents) {
    fillPadAmplitudeSpectrum(spectrum, bandwidthCents, [] {});
}

void drawPadPhasesInto(float* phases, Random& random) {
    random.fill({phases, kPadBinCount});
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        phases[j] = static_cast<float>((phases[j] + 1.0) * static_cast<double>(kPi));
    }
}

}  // namespace

void packPadSpectrumPlain(const float* amplitudes, const float* phases, float* packed) {
    for (std::uint32_t j = 0; j < kPadBinCount; ++j) {
        const float cosine = static_cast<float>(std::cos(static_cast<double>(phases[j])));
        packed[j] = static_cast<float>(static_cast<double>(cosine) * amplitudes[j]);
        if (j > 0) {
            const float sine = static_cast<float>(std::sin(static_cast<double>(phases[j])));
            packed[kPadTableLength - j] =
                static_cast<float>(static_cast<double>(sine) * amplitudes[j]);
        }
    }
    packed[kPadBinCount] = 0.0f;
}

// The bins in two halves on two threads.
void packPadSpectrum(const float* amplitudes, const float* phases, float* packed) {
    packed[kPadBinCount] = 0.0f;
    packed[0] = static_cast<float>(
        static_cast<double>(static_cast<float>(std::cos(static_cast<double>(phases[0])))) *
        amplitudes[0]);
    const auto bins = [&](std::uint32_t first, std::uint32_t end) {
        Lanes::dispatch([&](auto lanes) {
            packBinsInLanes<decltype(lanes)>(amplitudes, phases, packed, first, end);
        });
    };
    constexpr std::uint32_t kMiddle = kPadBinCount / 2;
    runSideBySide([&] { bins(kMiddle, kPadBinCount); }, [&] { bins(1, kMiddle); });
}

std::vector<float> padAmplitudeSpectrum(float bandwidthCents) {
    std::vector<float> spectrum(kPadBinCount);
    fillPadAmplitudeSpectrum(spectrum.data(), bandwidthCents);
    return spectrum;
}

std::vector<float> drawPadPhases(Random& random) {
    std::vector<float> phases(kPadBinCount);
    drawPadPhasesInto(phases.data(), random);
    return phases;
}

std::unique_ptr<float[]> spectrumToSignalPlain(const float* amplitudes, const float* phases) {
    auto packed = std::make_unique<float[]>(kPadTableLength);
    auto zeros = std::make_unique<float[]>(kPadTableLength);
    packPadSpectrumPlain(amplitudes, phases, packed.get());
    auto real = std::make_unique<float[]>(kPadTableLength);
    auto imag = std::make_unique<float[]>(kPadTableLength);
    fftPlain(packed.get(), zeros.get(), real.get(), imag.get());
    return real;
}

std::unique_ptr<float[]> spectrumToSignal(const float* amplitudes, const float* phases) {
    // Every value of the packed array is written; the imaginary input is none (zero).
    auto packed = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    packPadSpectrum(amplitudes, phases, packed.get());
    auto real = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    auto imag = std::make_unique_for_overwrite<float[]>(kPadTableLength);
    fft(packed.get(), nullptr, real.get(), imag.get());
    return real;
}

// Each half's peak, then each half divided, on two threads.
void normalisePadTable(float* values) {
    constexpr std::uint32_t kHalf = kPadTableLength / 2;
    // Eight running peaks over interleaved values, then the largest of them: the largest of a
    // set is the same whatever order it is looked at in (a NaN, were there one, is passed over
    // by std::max either way), and the eight need not wait for each other.
    const auto peakOf = [&](std::uint32_t first) {
        std::array<float, 8> peaks{};
        for (std::uint32_t n = first; n < first + kHalf; n += peaks.size()) {
            for (std::size_t k = 0; k < peaks.size(); ++k) {
                peaks[k] = std::max(peaks[k], std::fabs(values[n + k]));
            }
        }
        float peak = 0.0f;
        for (const float p : peaks) {
            peak = std::max(peak, p);
        }
        return peak;
    };
    float upperPeak = 0.0f;
    float lowerPeak = 0.0f;
    runSideBySide([&] { upperPeak = peakOf(kHalf); }, [&] { lowerPeak = peakOf(0); });
    const float peak = std::max({lowerPeak, upperPeak, kMinimumPeak});
    const double divisor = static_cast<double>(peak) * static_cast<double>(kPeakDivisor);
    const auto divide = [&](std::uint32_t first) {
        for (std::uint32_t n = first; n < first + kHalf; ++n) {
            values[n] = static_cast<float>(values[n] / divisor);
        }
    };
    runSideBySide([&] { divide(kHalf); }, [&] { divide(0); });
}

std::unique_ptr<float[]> buildPadWavetablePlain(float bandwidthCents, Random& random) {
    const std::vector<float> spectrum = padAmplitudeSpectrumPlain(bandwidthCents);
    const std::vector<float> phases = drawPadPhases(random);
    std::unique_ptr<float[]> table = spectrumToSignalPlain(spectrum.data(), phases.data());
    normalisePadTable(table.get());
    return table;
}

// The same steps in two buffers of the table's length, so that start-up faults in as little fresh
// memory as it can: the table's own holds the amplitudes (first half) and the phases (second
// half), then the transform's real part; the other holds the packed spectrum, then the
// transform's imaginary part.
TableData buildPadWavetable(float bandwidthCents, Random& random,
                            const std::function<void()>& alongside,
                            const std::shared_ptr<TableRegion>& region) {
    // One second thread for all the steps' halves, unless the caller keeps one.
    std::optional<SideBySideHelper> helper;
    if (SideBySideHelper::current() == nullptr) {
        helper.emplace();
    }
    TableData table = makeTable(kPadTableLength, region);
    float* amplitudes = table.get();
    float* phases = table.get() + kPadBinCount;
    // The spectrum draws nothing: the draws before the phases' (alongside's), then the phases',
    // run while the spectrum is being filled.
    fillPadAmplitudeSpectrum(amplitudes, bandwidthCents, [&] {
        if (alongside) {
            alongside();
        }
        drawPadPhasesInto(phases, random);
    });
    const TableData scratch = makeTable(kPadTableLength, region);
    packPadSpectrum(amplitudes, phases, scratch.get());
    fftBitReverse(scratch.get(), table.get());
    fftRealInPlace(table.get(), scratch.get());
    normalisePadTable(table.get());
    return table;
}

}  // namespace Vorn
