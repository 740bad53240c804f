// Three-tap chorus: three copies read from a short line, each tap's delay swept by its own sine
// (at half, once and twice the rate, a quarter cycle apart), averaged and mixed with the input.
#include "effects/chorus.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "base/constants.h"
#include "base/lanes.h"
#include "base/memo.h"

namespace Vorn::Effects {

namespace Detail {

// sin(x) for |x| up to a little beyond pi, within 1e-12: folded into [-pi/2, pi/2] (sin(x) =
// sin(pi - x)) and summed as its odd Taylor series to x^17, whose remainder there is below
// (pi/2)^19 / 19! < 5e-14. NaN further out, where it does not apply. Two at a time in lanes:
// the sines of a block are independent of each other.
void approximateSines(const float* angles, double* sines, std::uint32_t count) {
    using Lanes::Doubles;
    constexpr double kPiDouble = 3.141592653589793;
    constexpr double kHalfPi = kPiDouble / 2.0;
    constexpr double kFoldLimit = 3.2;
    constexpr double kCoefficients[] = {1.0 / 355687428096000.0,
                                        -1.0 / 1307674368000.0,
                                        1.0 / 6227020800.0,
                                        -1.0 / 39916800.0,
                                        1.0 / 362880.0,
                                        -1.0 / 5040.0,
                                        1.0 / 120.0,
                                        -1.0 / 6.0,
                                        1.0};
    const Doubles pi = Lanes::splat(kPiDouble);
    const Doubles nan = Lanes::splat(std::numeric_limits<double>::quiet_NaN());
    const auto sine = [&](Doubles x) {
        const Doubles magnitude = Lanes::select(x < 0.0, -x, x);
        const auto inside = magnitude <= kFoldLimit;
        x = Lanes::select(x > kHalfPi, pi - x, x);
        x = Lanes::select(x < -kHalfPi, -pi - x, x);
        const Doubles x2 = x * x;
        // Horner's steps written out, so that nothing but the arithmetic sits between them.
        Doubles series = kCoefficients[0] * x2 + kCoefficients[1];
        series = series * x2 + kCoefficients[2];
        series = series * x2 + kCoefficients[3];
        series = series * x2 + kCoefficients[4];
        series = series * x2 + kCoefficients[5];
        series = series * x2 + kCoefficients[6];
        series = series * x2 + kCoefficients[7];
        series = series * x2 + kCoefficients[8];
        static_assert(std::size(kCoefficients) == 9);
        return Lanes::select(inside, series * x, nan);
    };
    std::uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        Lanes::store(sines + i, sine(Doubles{angles[i], angles[i + 1]}));
    }
    if (i < count) {
        sines[i] = sine(Doubles{angles[i], 0.0})[0];
    }
}

// The tap offset process computes, static_cast<int32_t>(sine * depth + tapOffset) with sine
// the float of std::sin at the tap's angle, read from an approximate sine where that cannot
// change the truncation. The float sine lies within 2^-25 (its rounding; the library's own error
// is far smaller) plus 1e-12 of the approximation, so the sum moves by less than depth * 4e-8
// plus its own roundings: further than that from a whole number, it truncates alike.
std::int32_t tapOffsetFor(double approximate, float phase, double depth, double tapOffset) {
    const double value = approximate * depth + tapOffset;
    const double margin = std::fabs(depth) * 4e-8 + 1e-9;
    if (value > margin && value < 1e9) {
        const auto whole = static_cast<std::int32_t>(value);
        if (value - whole > margin && (whole + 1) - value > margin) {
            return whole;
        }
    }
    const float angle = static_cast<float>(phase * static_cast<double>(kPi));
    const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    return static_cast<std::int32_t>(sine * depth + tapOffset);
}

}  // namespace Detail

namespace {
// A phase advances by 2 per cycle, so rate / 22050 per sample makes rate cycles per second.
constexpr double kPhaseStepsPerHz = kNyquistHz;

// Truncates toward zero, holding values outside [low, high] (and NaN) at the nearer end.
double truncateWithin(double value, double low, double high) {
    if (!(value > low)) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return std::trunc(value);
}
// The taps' read offsets over a block, and the phases after its last frame.
struct Sweep {
    std::array<std::array<std::int32_t, Chorus::kTapCount>, kMaxBlockFrames> offsets = {};
    std::array<float, Chorus::kTapCount> endPhases = {};
};

// The sweep a chorus on this thread computed last, with what it came from: the frame count, the
// phases it started from, their steps, the depth and the tap offsets. A chorus that starts a
// block there steps through the same phases and reads at the same offsets; the song's choruses
// sweep alike, so one sweep serves them all. Measured: without it the whole song's render takes
// 41% more instructions (21.0 against 14.8 billion, one thread, callgrind).
thread_local Memo<Sweep, std::uint32_t, std::array<float, Chorus::kTapCount>,
                  std::array<double, Chorus::kTapCount>, double,
                  std::array<float, Chorus::kTapCount>>
    lastSweep;

// A tap's phase one sample on, as process steps it: a cycle spans 2, wrapped into [-1, 1).
float nextPhase(float phase, double step) {
    const auto next = static_cast<float>(phase + step);
    return next >= 1.0f ? static_cast<float>(next - 2.0) : next;
}

// (index % length) for the plain path's index: one subtraction covers the usual range.
std::int32_t wrapIndex(std::int32_t index, std::int32_t length) {
    if (index >= 0 && index < length) {
        return index;
    }
    if (index >= length && index - length < length) {
        return index - length;
    }
    return index % length;
}

}  // namespace

Chorus::Chorus() : Effect(kParameterCount) {
    setParameter(kDelayTime, 15.0f);
    setParameter(kDepth, 0.75f);
    setParameter(kRate, 2.25f);
    setParameter(kDry, 1.0f);
    setParameter(kWet, 0.55f);
    writeIndex_ = 0;
}

void Chorus::onParametersChanged() {
    // The line holds between 1 and kLineSamples cells whatever the delay time asks for.
    length_ = static_cast<std::int32_t>(
        truncateWithin(values[kDelayTime] * kSamplesPerMs, 1.0, kLineSamples));
    tapOffset_[0] = static_cast<float>(length_ * 0.25);
    tapOffset_[1] = static_cast<float>(length_ * 0.5);
    tapOffset_[2] = static_cast<float>(length_ * 0.75);

    // Every read stays inside the line while the sweep is at most the first tap's offset.
    const double maxDepth = std::floor(tapOffset_[0]);
    depthSamples_ =
        static_cast<float>(truncateWithin(values[kDepth] * kSamplesPerMs, -maxDepth, maxDepth));

    const double rate = values[kRate];
    tapRate_[0] = static_cast<float>(rate * 0.5);
    tapRate_[1] = static_cast<float>(rate);
    tapRate_[2] = static_cast<float>(rate * 2.0);
    for (std::uint32_t k = 0; k < kTapCount; ++k) {
        phaseStep_[k] = tapRate_[k] / kPhaseStepsPerHz;
    }
}

float Chorus::process(float input) {
    const std::int32_t length = length_;
    const double depth = depthSamples_;

    // Taps are read before the input is written: a tap at writeIndex hears the sample written
    // length samples ago. writeIndex may lie beyond a just-shortened length; the remainder
    // brings each read back into range.
    double tapSum = 0.0;
    for (std::uint32_t k = 0; k < kTapCount; ++k) {
        const float angle = static_cast<float>(phase_[k] * static_cast<double>(kPi));
        const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
        const auto offset = static_cast<std::int32_t>(sine * depth + tapOffset_[k]);
        tapSum += buffer_[(writeIndex_ + offset) % length];
    }

    buffer_[writeIndex_] = input;
    writeIndex_ = (writeIndex_ + 1) % length;

    for (std::uint32_t k = 0; k < kTapCount; ++k) {
        phase_[k] = static_cast<float>(phase_[k] + tapRate_[k] / kPhaseStepsPerHz);
        if (phase_[k] >= 1.0f) {
            phase_[k] = static_cast<float>(phase_[k] - 2.0);
        }
    }

    const double dry = values[kDry];
    const double wet = values[kWet];
    const double weights = dry + wet;
    // Both weights summing to 0 would divide by zero; that mix is taken as silence.
    if (weights == 0.0) {
        return 0.0f;
    }
    return static_cast<float>((tapSum / 3.0 * wet + input * dry) / weights);
}

// The mix of process for count frames, each from its taps' sum and its input, kFloatLanes
// frames at a time in lanes with process's double operations in its order.
template <typename L>
void Chorus::mixBlock(float* samples, const double* tapSums, std::uint32_t count) const {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kHalf = L::kDoubleLanes;
    const double dry = values[kDry];
    const double wet = values[kWet];
    const double weights = dry + wet;
    const auto run = [&](auto divideByWeights) {
        std::uint32_t i = 0;
        for (; i + L::kFloatLanes <= count; i += L::kFloatLanes) {
            const Floats x = loadAs<Floats>(samples + i);
            const Doubles low = loadAs<Doubles>(tapSums + i);
            const Doubles high = loadAs<Doubles>(tapSums + i + kHalf);
            storeFrom(samples + i, narrow(divideByWeights(low / 3.0 * wet + widenLow(x) * dry),
                                          divideByWeights(high / 3.0 * wet + widenHigh(x) * dry)));
        }
        for (; i < count; ++i) {
            samples[i] =
                static_cast<float>(divideByWeights(tapSums[i] / 3.0 * wet + samples[i] * dry));
        }
    };
    int exponent = 0;
    const double reciprocal = 1.0 / weights;
    if (weights == 0.0) {
        // Both weights summing to 0 would divide by zero; that mix is taken as silence.
        run([](auto x) { return decltype(x){}; });
    } else if (std::fabs(std::frexp(weights, &exponent)) == 0.5 && std::isfinite(reciprocal)) {
        // A power of two (the song's weights sum to 2) has an exact reciprocal, and multiplying
        // by it rounds the same quotient as dividing: the same bits, without a division.
        run([reciprocal](auto x) { return x * reciprocal; });
    } else {
        run([weights](auto x) { return x / weights; });
    }
}

// process's line frame by frame (a tap may read what this block wrote), with the block's read
// offsets computed once per thread for every chorus that sweeps alike and the read index wrapped
// by a subtraction where that is enough; its mix, which depends on the frame alone, in lanes.
void Chorus::processBlock(float* samples, std::uint32_t count) {
    if (count == 0) {
        return;
    }
    const double depth = depthSamples_;
    // The phases frame by frame, then the sines all at once, then the offsets.
    const auto sweep = [&] {
        Sweep result;
        std::array<float, kTapCount> phase = phase_;
        // Scratch for the frames, kept per thread rather than cleared for every block.
        thread_local std::array<std::array<float, kTapCount>, kMaxBlockFrames> phases;
        thread_local std::array<std::array<float, kTapCount>, kMaxBlockFrames> angles;
        thread_local std::array<std::array<double, kTapCount>, kMaxBlockFrames> sines;
        for (std::uint32_t i = 0; i < count; ++i) {
            phases[i] = phase;
            for (std::uint32_t k = 0; k < kTapCount; ++k) {
                angles[i][k] = static_cast<float>(phase[k] * static_cast<double>(kPi));
                phase[k] = nextPhase(phase[k], phaseStep_[k]);
            }
        }
        Detail::approximateSines(angles[0].data(), sines[0].data(), count * kTapCount);
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t k = 0; k < kTapCount; ++k) {
                result.offsets[i][k] =
                    Detail::tapOffsetFor(sines[i][k], phases[i][k], depth, tapOffset_[k]);
            }
        }
        result.endPhases = phase;
        return result;
    };
    const Sweep& shared = lastSweep.get(count, phase_, phaseStep_, depth, tapOffset_, sweep);

    // Frame by frame, the taps' sum of each frame (a tap may read what this block wrote) and the
    // input into the line; then the mix of each frame from its sum and input, in lanes.
    const std::int32_t length = length_;
    float* line = buffer_.get();
    std::int32_t write = writeIndex_;
    double tapSums[kMaxBlockFrames];
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::array<std::int32_t, kTapCount>& offsets = shared.offsets[i];
        double tapSum = 0.0;
        for (std::uint32_t k = 0; k < kTapCount; ++k) {
            tapSum += line[wrapIndex(write + offsets[k], length)];
        }
        tapSums[i] = tapSum;
        line[write] = samples[i];
        write = wrapIndex(write + 1, length);
    }
    writeIndex_ = write;
    Lanes::dispatch([&](auto lanes) { mixBlock<decltype(lanes)>(samples, tapSums, count); });
    // The same steps from the same phases, taken once for every chorus that sweeps alike.
    phase_ = shared.endPhases;
}

}  // namespace Vorn::Effects
