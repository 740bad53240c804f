// Resonant multimode filter: a two-integrator state-variable filter run twice per sample (double
// sampling), its damping bounded for stability, a cubic drive on the band-pass state, and a
// weighted mix of the low, band, high, notch and peak outputs.
#include "effects/filter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "base/constants.h"
#include "base/lanes.h"

namespace Vorn::Effects {

namespace {
// The cutoff parameter is a fraction of the Nyquist frequency (kNyquistHz). Each of the two
// iterations runs at the sample rate; the tuning is taken against the rate.
constexpr double kTuningRateHz = kSampleRateHz;
// Beyond a quarter of the rate (f = 2 sin(pi/4)) the integrator loop stops tracking its tuning.
constexpr double kMaxCutoffRatio = 0.25;
// Without damping the state-variable loop stays stable while q < 2/f - f/2; never above 2.
constexpr double kMaxDamping = 2.0;
// 0.1 as a float, widened: the drive coefficient depends on this rounding.
constexpr double kDriveScale = static_cast<double>(0.1f);

float rounded(double value) {
    return static_cast<float>(value);
}

// Filters side by side, one per lane of a vector of doubles. The flush threshold widened: the lanes
// hold floats widened exactly, so comparing them as doubles picks the values the float comparison
// picks.
constexpr double kLaneFlushThreshold = kFlushThreshold;
// Up to four vectors interleaved. One vector waits on its chain; two already keep the
// processor's units busy (eight filters in base lanes take twice as long as four), so four only
// saves passes.
constexpr std::size_t kMostVectors = 4;

// The state and settings of one filter (V = double), or of filters side by side, one per lane
// (V = a vector of doubles): every value a float widened to double.
template <typename V>
struct FilterState {
    V f{};
    V q{};
    V drive{};
    V lowWeight{};
    V highWeight{};
    V bandWeight{};
    V notchWeight{};
    V peakWeight{};
    V low{};
    V band{};
    V notch{};
    V high{};
    V peak{};
};

// One iteration of the state-variable loop: each output is rounded to a float before the next
// step reads it, and the mix stays wide. A difference of two such outputs is formed in floats,
// which gives the rounded double difference's bits with a shorter chain. In lanes, each lane does
// these operations in this order with these roundings, so it gets its filter's bits.
template <typename V>
[[gnu::always_inline]] inline V iterate(FilterState<V>& s, const V& x) {
    s.notch = Lanes::roundToFloat(x - s.q * s.band);
    s.low = Lanes::roundToFloat(s.low + s.f * s.band);
    s.high = Lanes::differenceOfFloats(s.notch, s.low);
    const V b = s.band;
    s.band = Lanes::roundToFloat((s.high * s.f + b) - s.drive * b * b * b);
    s.peak = Lanes::differenceOfFloats(s.low, s.high);
    return s.low * s.lowWeight + s.highWeight * s.high + s.band * s.bandWeight +
           s.notchWeight * s.notch + s.peak * s.peakWeight;
}

// One sample: two iterations, their mixes averaged (the first rounded to a float). Only the two
// integrators carry over, so only they are flushed here; the other outputs are overwritten before
// they are read and are flushed when they are stored. Values are floats widened exactly, so
// flushing them as doubles picks the same values.
template <typename V>
[[gnu::always_inline]] inline V sample(FilterState<V>& s, const V& x) {
    const V firstMix = iterate(s, x);
    const V secondMix = iterate(s, x);
    const V half = Lanes::roundToFloat(firstMix * 0.5);
    s.low = Lanes::flushBelow(s.low, kLaneFlushThreshold);
    s.band = Lanes::flushBelow(s.band, kLaneFlushThreshold);
    return secondMix * 0.5 + half;
}

// A value of one filter, or the given lane of filters side by side.
inline void setLane(double& value, std::size_t, double x) {
    value = x;
}
template <typename V>
inline void setLane(V& value, std::size_t lane, double x) {
    value[lane] = x;
}
inline double lane(double value, std::size_t) {
    return value;
}
template <typename V>
inline double lane(const V& value, std::size_t lane) {
    return value[lane];
}

// Calls body(std::integral_constant<std::size_t, v>) for v below kCount, written out, so each
// vector's state stays in registers instead of an array indexed in a loop.
template <std::size_t kCount, typename Body>
[[gnu::always_inline]] inline void forEachVector(Body&& body) {
    [&]<std::size_t... v>(std::index_sequence<v...>) {
        (body(std::integral_constant<std::size_t, v>{}), ...);
    }
    (std::make_index_sequence<kCount>{});
}
}  // namespace

Filter::Filter() : Effect(kParameterCount) {
    setParameter(kLow, 1.0f);
    setParameter(kHigh, 0.0f);
    setParameter(kBand, 0.0f);
    setParameter(kNotch, 0.0f);
    setParameter(kPeak, 0.0f);
    setParameter(kCutoff, 0.05f);
    setParameter(kResonance, 0.3f);
    setParameter(kDrive, 0.1f);
}

void Filter::onParametersChanged() {
    driveCoefficient_ = rounded(values[kDrive] * kDriveScale);
    cutoffHz_ = rounded(values[kCutoff] * kNyquistHz);

    double ratio = cutoffHz_ / kTuningRateHz;
    if (ratio > kMaxCutoffRatio) {
        ratio = kMaxCutoffRatio;
    }
    // A negative cutoff would give a negative f and a negative damping: an unstable loop.
    // Held at 0 instead, where the integrators simply stop.
    if (!(ratio > 0.0)) {
        ratio = 0.0;
    }
    const float angle = rounded(ratio * static_cast<double>(kPi));
    const float sine = rounded(std::sin(static_cast<double>(angle)));
    frequencyCoefficient_ = rounded(2.0 * sine);
    const double f = frequencyCoefficient_;

    // At f = 0 (cutoff 0) the bound 2/f is infinite, so the damping limit is simply 2.
    double limit = kMaxDamping;
    if (f > 0.0) {
        limit = 2.0 / f - f * 0.5;
        if (limit > kMaxDamping) {
            limit = kMaxDamping;
        }
    }

    // Resonance outside [0, 1] would take the root of a negative number or make the damping
    // negative; it is held at the nearer end instead.
    double resonance = values[kResonance];
    if (!(resonance > 0.0)) {
        resonance = 0.0;
    } else if (resonance > 1.0) {
        resonance = 1.0;
    }
    const float p = rounded(std::pow(resonance, 0.25));
    const double r = 2.0 * (1.0 - p);
    dampingCoefficient_ = rounded(limit > r ? r : limit);
}

template <typename State>
void Filter::loadInto(State& s, std::size_t lane) const {
    setLane(s.f, lane, frequencyCoefficient_);
    setLane(s.q, lane, dampingCoefficient_);
    setLane(s.drive, lane, driveCoefficient_);
    setLane(s.lowWeight, lane, values[kLow]);
    setLane(s.highWeight, lane, values[kHigh]);
    setLane(s.bandWeight, lane, values[kBand]);
    setLane(s.notchWeight, lane, values[kNotch]);
    setLane(s.peakWeight, lane, values[kPeak]);
    // The other outputs are overwritten before they are read.
    setLane(s.low, lane, lowOutput_);
    setLane(s.band, lane, bandOutput_);
}

// Narrowing loses nothing: every value is a float widened. The returned sample is left as it is;
// only the stored outputs are flushed.
template <typename State>
void Filter::storeFrom(const State& s, std::size_t lane) {
    notchOutput_ = flushToZero(static_cast<float>(Effects::lane(s.notch, lane)));
    lowOutput_ = flushToZero(static_cast<float>(Effects::lane(s.low, lane)));
    highOutput_ = flushToZero(static_cast<float>(Effects::lane(s.high, lane)));
    bandOutput_ = flushToZero(static_cast<float>(Effects::lane(s.band, lane)));
    peakOutput_ = flushToZero(static_cast<float>(Effects::lane(s.peak, lane)));
}

float Filter::process(float input) {
    FilterState<double> s;
    loadInto(s, 0);
    const auto output = static_cast<float>(sample(s, static_cast<double>(input)));
    storeFrom(s, 0);
    return output;
}

// At rest the input is +0 or -0 and both integrators are +0 (stored states are flushed, so a
// zero is always +0). With f and q finite and not negative (they never are) and a finite drive,
// each iteration gives notch = x - q * +0 = x, low = +0 + f * +0 = +0, high = x - +0 = x,
// band = (x * f + +0) - drive * +0 = +0 and peak = +0 - x = +0: the state stays at rest, every
// stored output is +0, and both mixes are the one formed below.
bool Filter::atRest() const {
    const auto nonNegative = [](float value) {
        return std::isfinite(value) && !std::signbit(value);
    };
    return std::bit_cast<std::uint32_t>(lowOutput_) == 0 &&
           std::bit_cast<std::uint32_t>(bandOutput_) == 0 && nonNegative(frequencyCoefficient_) &&
           nonNegative(dampingCoefficient_) && std::isfinite(driveCoefficient_);
}

float Filter::restingOutput(float input) const {
    const double x = input;
    const double mix = 0.0 * values[kLow] + values[kHigh] * x + 0.0 * values[kBand] +
                       values[kNotch] * x + 0.0 * values[kPeak];
    const float half = rounded(mix * 0.5);
    return rounded(mix * 0.5 + half);
}

// process sample by sample, called directly rather than through the class's table. A block of
// zeros into a resting filter keeps it at rest throughout: each sample's output is the resting
// output for its zero's sign.
void Filter::processBlock(float* samples, std::uint32_t count) {
    // Over no frames nothing changes, not even the stored outputs.
    if (count == 0) {
        return;
    }
    if (allZero(samples, count) && atRest()) {
        const float positive = restingOutput(0.0f);
        const float negative = restingOutput(-0.0f);
        for (std::uint32_t i = 0; i < count; ++i) {
            samples[i] = std::signbit(samples[i]) ? negative : positive;
        }
        notchOutput_ = 0.0f;
        highOutput_ = 0.0f;
        peakOutput_ = 0.0f;
        return;
    }
    // process's steps with the state held through the block: storing it after each sample and
    // loading it again for the next (the samples could alias it) would lengthen the chain.
    // Carried over, the two integrators are flushed as process flushes them, and the other
    // outputs are overwritten before they are read.
    FilterState<double> s;
    loadInto(s, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(sample(s, static_cast<double>(samples[i])));
    }
    storeFrom(s, 0);
}

template <typename L, std::size_t kVectors>
void Filter::processInLanes(std::span<Effect* const> effects, std::span<float* const> blocks,
                            std::uint32_t count) {
    using Doubles = typename L::Doubles;
    constexpr std::size_t kLanes = L::kDoubleLanes;
    constexpr std::size_t kWidth = kVectors * kLanes;
    // Lanes without a filter read and write this silence: with zero input, state, coefficients
    // and weights every value they compute is +0, so it stays silent and nothing is stored.
    float spare[kMaxBlockFrames] = {};
    float* samples[kWidth];
    FilterState<Doubles> lanes[kVectors];
    for (std::size_t k = 0; k < kWidth; ++k) {
        samples[k] = spare;
        if (k < effects.size()) {
            samples[k] = blocks[k];
            static_cast<const Filter*>(effects[k])->loadInto(lanes[k / kLanes], k % kLanes);
        }
    }

    for (std::uint32_t i = 0; i < count; ++i) {
        forEachVector<kVectors>([&](auto v) {
            float* const* lane = &samples[v * kLanes];
            Doubles x{};
            for (std::size_t l = 0; l < kLanes; ++l) {
                x[l] = lane[l][i];
            }
            const Doubles y = sample(lanes[v], x);
            for (std::size_t l = 0; l < kLanes; ++l) {
                lane[l][i] = static_cast<float>(y[l]);
            }
        });
    }

    for (std::size_t k = 0; k < std::min(effects.size(), kWidth); ++k) {
        static_cast<Filter*>(effects[k])->storeFrom(lanes[k / kLanes], k % kLanes);
    }
}

// In the base lanes even where wider ones exist: a filter's samples wait on its chain of
// roundings, and the wide lanes' conversions lengthen that chain (eight filters took about twice
// as long in two vectors of four lanes as in four vectors of two: BM_FilterSideBySide/8).
void Filter::processSideBySide(std::span<Effect* const> effects, std::span<float* const> blocks,
                               std::uint32_t count) {
    processSideBySideIn<Lanes::Base>(effects, blocks, count);
}

// Filters resting through a silent block, and a filter left alone, run their own processBlock:
// processBlock skips the arithmetic at rest, and one chain alone is shorter in scalar code (the
// flush there is a predicted branch, not a select on the chain). The rest go in lanes, up to
// kMostVectors vectors at a time.
template <typename L>
void Filter::processSideBySideIn(std::span<Effect* const> effects, std::span<float* const> blocks,
                                 std::uint32_t count) {
    // The lanes store every output at the end; over no frames there is nothing to store.
    if (count == 0) {
        return;
    }
    constexpr std::size_t kLanes = L::kDoubleLanes;
    constexpr std::size_t kGroup = kMostVectors * kLanes;
    Effect* group[kGroup];
    float* groupBlocks[kGroup];
    std::size_t size = 0;
    const auto runGroup = [&] {
        const std::span<Effect* const> e(group, size);
        const std::span<float* const> b(groupBlocks, size);
        switch ((size + kLanes - 1) / kLanes) {
            case 0:
                break;
            case 1:
                if (size == 1) {
                    group[0]->processBlock(groupBlocks[0], count);
                } else {
                    processInLanes<L, 1>(e, b, count);
                }
                break;
            case 2:
                processInLanes<L, 2>(e, b, count);
                break;
            case 3:
                processInLanes<L, 3>(e, b, count);
                break;
            default:
                processInLanes<L, 4>(e, b, count);
                break;
        }
        size = 0;
    };
    static_assert(kMostVectors == 4, "runGroup handles one to four vectors");

    for (std::size_t k = 0; k < effects.size(); ++k) {
        Filter& filter = *static_cast<Filter*>(effects[k]);
        if (allZero(blocks[k], count) && filter.atRest()) {
            filter.processBlock(blocks[k], count);
            continue;
        }
        group[size] = &filter;
        groupBlocks[size] = blocks[k];
        if (++size == kGroup) {
            runGroup();
        }
    }
    runGroup();
}

}  // namespace Vorn::Effects
