// Three-tap chorus: three copies read from a short line, each tap's delay swept by its own sine
// (at half, once and twice the rate, a quarter cycle apart), averaged and mixed with the input.
#include "effects/chorus.h"

#include <algorithm>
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

namespace {

// sin(x) for |x| up to a little beyond pi, within 1e-12: folded into [-pi/2, pi/2] (sin(x) =
// sin(pi - x)) and summed as its odd Taylor series to x^17, whose remainder there is below
// (pi/2)^19 / 19! < 5e-14. NaN further out, where it does not apply. In lanes of doubles V (or
// one double): the sines of a block are independent of each other.
template <typename V>
[[gnu::always_inline]] inline V approximateSine(V x) {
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
    const V pi = Lanes::splatAs<V>(kPiDouble);
    const V magnitude = Lanes::select(x < 0.0, -x, x);
    const auto inside = magnitude <= kFoldLimit;
    x = Lanes::select(x > kHalfPi, pi - x, x);
    x = Lanes::select(x < -kHalfPi, -pi - x, x);
    const V x2 = x * x;
    // Horner's steps written out, so that nothing but the arithmetic sits between them.
    V series = kCoefficients[0] * x2 + kCoefficients[1];
    series = series * x2 + kCoefficients[2];
    series = series * x2 + kCoefficients[3];
    series = series * x2 + kCoefficients[4];
    series = series * x2 + kCoefficients[5];
    series = series * x2 + kCoefficients[6];
    series = series * x2 + kCoefficients[7];
    series = series * x2 + kCoefficients[8];
    static_assert(std::size(kCoefficients) == 9);
    return Lanes::select(inside, series * x,
                         Lanes::splatAs<V>(std::numeric_limits<double>::quiet_NaN()));
}

// The angle process sweeps a tap by: the phase times pi, rounded to a float.
template <typename V>
[[gnu::always_inline]] inline V angleOf(V phase) {
    return Lanes::roundToFloat(phase * static_cast<double>(kPi));
}

// The read offset as process computes it, from the library's sine.
std::int32_t offsetFromFloatSine(float phase, double depth, double tapOffset) {
    const float angle = static_cast<float>(phase * static_cast<double>(kPi));
    const float sine = static_cast<float>(std::sin(static_cast<double>(angle)));
    return static_cast<std::int32_t>(sine * depth + tapOffset);
}

// tapOffsets in lanes L. The float sine lies within 2^-25 of the approximate one (its rounding;
// the library's own error is far smaller) plus 1e-12, so the sum sine * depth + tapOffset moves
// by less than depth * 4e-8 plus its own roundings: further than that margin from a whole
// number, it truncates alike, to the floor of the approximate sum (it is positive). Lanes nearer
// (a few in a million) or out of range take the library's sine.
template <typename L>
void tapOffsetsIn(const float* phases, std::int32_t* offsets, std::uint32_t count, double depth,
                  double tapOffset) {
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kHalf = L::kDoubleLanes;
    const double margin = std::fabs(depth) * 4e-8 + 1e-9;
    // Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to a whole number.
    constexpr double kRoundToWhole = 0x1.8p52;
    // The offsets of kHalf phases from phases[first] on, valid of them stored.
    const auto half = [&](Doubles phase, std::uint32_t first, std::uint32_t valid) {
        const Doubles value = approximateSine(angleOf(phase)) * depth + tapOffset;
        const Doubles nearest = (value + kRoundToWhole) - kRoundToWhole;
        const Doubles whole = Lanes::select(nearest > value, nearest - 1.0, nearest);
        const auto sure = (value > margin) & (value < 1e9) & (value - whole > margin) &
                          ((whole + 1.0) - value > margin);
        for (std::uint32_t l = 0; l < valid; ++l) {
            offsets[first + l] = Lanes::laneHolds(sure, l)
                                     ? static_cast<std::int32_t>(whole[l])
                                     : offsetFromFloatSine(phases[first + l], depth, tapOffset);
        }
    };
    std::uint32_t i = 0;
    for (; i + L::kFloatLanes <= count; i += L::kFloatLanes) {
        const Floats phase = Lanes::loadAs<Floats>(phases + i);
        half(Lanes::widenLow(phase), i, kHalf);
        half(Lanes::widenHigh(phase), i + kHalf, kHalf);
    }
    if (i < count) {
        // The last phases padded with zeros, whose offsets are not stored.
        float rest[L::kFloatLanes] = {};
        std::copy(phases + i, phases + count, rest);
        const Floats phase = Lanes::loadAs<Floats>(rest);
        const std::uint32_t left = count - i;
        half(Lanes::widenLow(phase), i, std::min(left, kHalf));
        if (left > kHalf) {
            half(Lanes::widenHigh(phase), i + kHalf, left - kHalf);
        }
    }
}

}  // namespace

void approximateSines(const float* angles, double* sines, std::uint32_t count) {
    using Lanes::Doubles;
    std::uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        Lanes::store(sines + i, approximateSine(Doubles{angles[i], angles[i + 1]}));
    }
    if (i < count) {
        sines[i] = approximateSine(Doubles{angles[i], 0.0})[0];
    }
}

void tapOffsets(const float* phases, std::int32_t* offsets, std::uint32_t count, double depth,
                double tapOffset) {
    Lanes::dispatch([&](auto lanes) {
        tapOffsetsIn<decltype(lanes)>(phases, offsets, count, depth, tapOffset);
    });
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
// A stretch of frames over which a tap reads at one offset: from its first frame up to the next
// run's (or the block's end).
struct TapRun {
    std::uint32_t first;
    std::int32_t offset;
};

// The taps' read offsets over a block, tap by tap, and as runs of equal offsets (a tap's offset
// moves by far less than one per frame, so a block holds one run or a few); the least and the
// greatest of them; and the phases after its last frame.
struct Sweep {
    // Only the block's frames and runs are read: left uninitialised, so that no sweep clears them
    // (measured: 67 million fewer instructions over the song, callgrind of vorn -q -o).
    std::array<std::array<std::int32_t, kMaxBlockFrames>, Chorus::kTapCount> offsets;
    std::array<std::array<TapRun, kMaxBlockFrames>, Chorus::kTapCount> runs;
    std::array<std::uint32_t, Chorus::kTapCount> runCounts = {};
    std::int32_t leastOffset = 0;
    std::int32_t greatestOffset = 0;
    std::array<float, Chorus::kTapCount> endPhases = {};
};

// The sweep a chorus on this thread computed last, with what it came from: the frame count, the
// phases it started from, their steps, the depth and the tap offsets. A chorus that starts a
// block there steps through the same phases and reads at the same offsets; the song's choruses
// sweep alike, so one sweep serves them all. Measured: without it the whole song's render takes
// 41% more instructions (21.0 against 14.8 billion, one thread, callgrind).
using SweepMemo =
    Memo<Sweep, std::uint32_t, std::array<float, Chorus::kTapCount>,
         std::array<double, Chorus::kTapCount>, double, std::array<float, Chorus::kTapCount>>;
thread_local SweepMemo lastSweep;

// What a sweep is computed from, as bits: the frame count, the phases, their steps, the depth
// and the tap offsets, as the memo compares them.
using SweepKey = SweepMemo::Key;

// This thread's shelf, if any, and whether it writes there.
thread_local ChorusSweepShelf::Stock* shelfInUse = nullptr;
thread_local bool writingShelf = false;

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

// Below this many frames a stretch costs more in runs than it saves.
constexpr std::int64_t kShortestSpan = 16;

// sums[i] + cells[i] in double for count frames, kFloatLanes at a time in lanes L.
template <typename L>
void addCells(double* sums, const float* cells, std::uint32_t count) {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    constexpr std::uint32_t kHalf = L::kDoubleLanes;
    std::uint32_t i = 0;
    for (; i + L::kFloatLanes <= count; i += L::kFloatLanes) {
        const Floats x = loadAs<Floats>(cells + i);
        storeFrom(sums + i, loadAs<Doubles>(sums + i) + widenLow(x));
        storeFrom(sums + i + kHalf, loadAs<Doubles>(sums + i + kHalf) + widenHigh(x));
    }
    for (; i < count; ++i) {
        sums[i] += cells[i];
    }
}

// The taps' sums of count frames as process forms them, ((0 + tap 0) + tap 1) + tap 2, and the
// inputs written into the line from write on; returns the next write index. write lies in the
// line, every offset of the sweep is at least 0 and at most length - span. Stretch by stretch of
// span frames (which read only cells written before the stretch), tap after tap, each run of
// equal offsets reads consecutive cells, around the line's end at most once; then the stretch's
// inputs go into the line.
template <typename L>
std::int32_t sumTapsByRuns(const Sweep& sweep, float* line, std::int32_t length, std::int32_t write,
                           const float* samples, double* sums, std::uint32_t count,
                           std::uint32_t span) {
    std::fill(sums, sums + count, 0.0);
    // count frames of cells from start on, which may pass the line's end once.
    const auto add = [&](double* to, std::int32_t start, std::uint32_t frames) {
        const auto first = std::min(frames, static_cast<std::uint32_t>(length - start));
        addCells<L>(to, line + start, first);
        addCells<L>(to + first, line, frames - first);
    };
    for (std::uint32_t first = 0; first < count; first += span) {
        const std::uint32_t end = std::min(count, first + span);
        for (std::uint32_t k = 0; k < Chorus::kTapCount; ++k) {
            const TapRun* runs = sweep.runs[k].data();
            const std::uint32_t runCount = sweep.runCounts[k];
            for (std::uint32_t r = 0; r < runCount; ++r) {
                const std::uint32_t from = std::max(runs[r].first, first);
                const std::uint32_t to =
                    std::min(r + 1 < runCount ? runs[r + 1].first : count, end);
                if (from >= to) {
                    continue;
                }
                // Frame f reads cell write + (f - first) + offset, which lies below 2 length.
                std::int32_t start =
                    write + static_cast<std::int32_t>(from - first) + runs[r].offset;
                start = start >= length ? start - length : start;
                add(sums + from, start, to - from);
            }
        }
        const std::uint32_t frames = end - first;
        const auto before = std::min(frames, static_cast<std::uint32_t>(length - write));
        std::copy(samples + first, samples + first + before, line + write);
        std::copy(samples + first + before, samples + end, line);
        write += static_cast<std::int32_t>(frames);
        write = write >= length ? write - length : write;
    }
    return write;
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

// Room for the sweeps of a chunk of ticks' blocks: a writer with more keeps the rest to itself.
struct ChorusSweepShelf::Stock {
    static constexpr std::uint32_t kCapacity = 128;
    std::array<SweepKey, kCapacity> keys;
    std::array<Sweep, kCapacity> sweeps;
    std::uint32_t count = 0;
    std::uint32_t nextRead = 0;  // where the reader looks first: the sweeps come in block order

    const Sweep* find(const SweepKey& key) {
        for (std::uint32_t n = 0; n < count; ++n) {
            const std::uint32_t i = (nextRead + n) % count;
            if (keys[i] == key) {
                nextRead = i + 1;
                return &sweeps[i];
            }
        }
        return nullptr;
    }
};

// Default-initialised: only the sweeps a writer puts there are ever read.
ChorusSweepShelf::ChorusSweepShelf() : stock(std::make_unique_for_overwrite<Stock>()) {
    clear();
}

ChorusSweepShelf::~ChorusSweepShelf() = default;

void ChorusSweepShelf::clear() {
    stock->count = 0;
    stock->nextRead = 0;
}

ChorusSweepShelf::Use::Use(ChorusSweepShelf& shelf, bool writing) {
    shelfInUse = shelf.stock.get();
    writingShelf = writing;
}

ChorusSweepShelf::Use::~Use() {
    shelfInUse = nullptr;
}

// process's line, with the block's read offsets computed once per thread for every chorus that
// sweeps alike: where the offsets leave room, the taps' sums stretch by stretch from runs of
// consecutive cells in lanes (see sumTapsByRuns), else frame by frame (a tap may read what this
// block wrote); then the mix, which depends on the frame alone, in lanes. Measured with the
// offsets in lanes and the sums by runs, the choruses' share of the whole song's render fell
// from 5.12 to 2.84 billion instructions (callgrind of vorn -q -o).
void Chorus::processBlock(float* samples, std::uint32_t count) {
    if (count == 0) {
        return;
    }
    const double depth = depthSamples_;
    // The phases frame by frame (each waits on the one before), then each tap's offsets in lanes.
    const auto sweep = [&] {
        Sweep result;
        std::array<float, kTapCount> phase = phase_;
        std::array<std::array<float, kMaxBlockFrames>, kTapCount> phases;
        for (std::uint32_t i = 0; i < count; ++i) {
            for (std::uint32_t k = 0; k < kTapCount; ++k) {
                phases[k][i] = phase[k];
                phase[k] = nextPhase(phase[k], phaseStep_[k]);
            }
        }
        result.leastOffset = std::numeric_limits<std::int32_t>::max();
        result.greatestOffset = std::numeric_limits<std::int32_t>::min();
        for (std::uint32_t k = 0; k < kTapCount; ++k) {
            std::int32_t* offsets = result.offsets[k].data();
            Detail::tapOffsets(phases[k].data(), offsets, count, depth, tapOffset_[k]);
            const auto [least, greatest] = std::minmax_element(offsets, offsets + count);
            result.leastOffset = std::min(result.leastOffset, *least);
            result.greatestOffset = std::max(result.greatestOffset, *greatest);
            std::uint32_t runs = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (i == 0 || offsets[i] != offsets[i - 1]) {
                    result.runs[k][runs++] = {i, offsets[i]};
                }
            }
            result.runCounts[k] = runs;
        }
        result.endPhases = phase;
        return result;
    };
    // Off the shelf where another thread left it; on it for another thread where this one writes.
    const auto sweepOrShelved = [&] {
        ChorusSweepShelf::Stock* shelf = shelfInUse;
        if (shelf == nullptr) {
            return sweep();
        }
        const SweepKey key = SweepMemo::keyOf(count, phase_, phaseStep_, depth, tapOffset_);
        if (!writingShelf) {
            const Sweep* shelved = shelf->find(key);
            return shelved != nullptr ? *shelved : sweep();
        }
        if (shelf->count == ChorusSweepShelf::Stock::kCapacity) {
            return sweep();
        }
        shelf->keys[shelf->count] = key;
        shelf->sweeps[shelf->count] = sweep();
        return shelf->sweeps[shelf->count++];
    };
    const Sweep& shared =
        lastSweep.get(count, phase_, phaseStep_, depth, tapOffset_, sweepOrShelved);

    const std::int32_t length = length_;
    float* line = buffer_.get();
    const std::int32_t write = writeIndex_;
    double tapSums[kMaxBlockFrames];
    // No tap reads a cell written fewer than span frames before: each stretch of span frames
    // reads only cells written before it.
    const std::int64_t span = std::int64_t{length} - shared.greatestOffset;
    if (write >= 0 && write < length && shared.leastOffset >= 0 && span >= kShortestSpan) {
        Lanes::dispatch([&](auto lanes) {
            using L = decltype(lanes);
            writeIndex_ = sumTapsByRuns<L>(shared, line, length, write, samples, tapSums, count,
                                           static_cast<std::uint32_t>(span));
            mixBlock<L>(samples, tapSums, count);
        });
    } else {
        // Frame by frame: the taps' sum of each frame (a tap may read what this block wrote),
        // then the input into the line.
        const auto& offsets = shared.offsets;
        const auto cell = [&](std::int32_t index) { return line[wrapIndex(index, length)]; };
        std::int32_t at = write;
        for (std::uint32_t i = 0; i < count; ++i) {
            tapSums[i] = ((0.0 + cell(at + offsets[0][i])) + cell(at + offsets[1][i])) +
                         cell(at + offsets[2][i]);
            line[at] = samples[i];
            at = wrapIndex(at + 1, length);
        }
        writeIndex_ = at;
        Lanes::dispatch([&](auto lanes) { mixBlock<decltype(lanes)>(samples, tapSums, count); });
    }
    // The same steps from the same phases, taken once for every chorus that sweeps alike.
    phase_ = shared.endPhases;
}

}  // namespace Vorn::Effects
