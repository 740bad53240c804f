// Schroeder reverberator: eight damped feedback combs in parallel, their mean through four
// allpasses in series, mixed with the dry input and clamped to [-1, 1].
#include "effects/reverb.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/constants.h"
#include "base/lanes.h"

namespace Vorn::Effects {

Comb::Comb(std::int32_t lengthSamples)
    : length_(lengthSamples), buffer_(std::make_unique<float[]>(lengthSamples)) {}

Allpass::Allpass(std::int32_t lengthSamples, float feedback)
    : length_(lengthSamples),
      feedback_(feedback),
      buffer_(std::make_unique<float[]>(lengthSamples)) {}

Reverb::Reverb() : Effect(kParameterCount) {
    setParameter(kDry, 1.0f);
    setParameter(kWet, 0.1f);
    setParameter(kDamping, 0.2f);
    setParameter(kRoomSize, 0.84f);
}

void Reverb::onParametersChanged() {
    for (Comb& comb : combs_) {
        comb.feedback = values[kRoomSize];
        comb.damp = values[kDamping];
    }
}

float Reverb::process(float input) {
    // The block path's count of quiet frames: this path does not watch what it writes.
    quietFrames_ = 0;
    // Every comb hears the same input; the running sum is stored as a float after each add.
    float sum = 0.0f;
    for (Comb& comb : combs_) {
        sum = static_cast<float>(static_cast<double>(comb.process(input)) + sum);
    }
    // The mean of the eight combs.
    float diffused = static_cast<float>(sum * 0.125);
    for (Allpass& allpass : allpasses_) {
        diffused = allpass.process(diffused);
    }
    return mix(input, diffused);
}

float Reverb::mix(float input, float diffused) const {
    const float y = static_cast<float>(static_cast<double>(diffused) * values[kWet] +
                                       static_cast<double>(values[kDry]) * input);
    if (y < -1.0f) {
        return -1.0f;
    }
    if (y > 1.0f) {
        return 1.0f;
    }
    return y;
}

// The combs' loops run frame by frame (each frame needs the last one's state); each allpass
// then takes the whole block, whose frames are independent (see Allpass::processBlock), and
// the mix reads each frame's input. All of it in the lanes the processor runs widest.
void Reverb::processBlock(float* samples, std::uint32_t count) {
    if (atRest(samples, count)) {
        skipRest(samples, count);
        return;
    }
    Lanes::dispatch([&](auto lanes) { processBlockIn<decltype(lanes)>(samples, count); });
}

template <typename L>
void Reverb::processBlockIn(float* samples, std::uint32_t count) {
    Reverb* const reverbs[] = {this};
    float* const blocks[] = {samples};
    processTogether<L, 1>(reverbs, blocks, count);
}

// Reverbs resting through a silent block skip it as processBlock does; the others go in pairs,
// whose combs run in one loop: each comb waits on its own state from frame to frame, and two
// reverbs' chains side by side keep the processor busier than one's.
void Reverb::processSideBySide(std::span<Effect* const> effects, std::span<float* const> blocks,
                               std::uint32_t count) {
    Reverb* pair[2] = {};
    float* pairBlocks[2] = {};
    std::size_t size = 0;
    for (std::size_t k = 0; k < effects.size(); ++k) {
        auto& reverb = *static_cast<Reverb*>(effects[k]);
        if (reverb.atRest(blocks[k], count)) {
            reverb.skipRest(blocks[k], count);
            continue;
        }
        pair[size] = &reverb;
        pairBlocks[size] = blocks[k];
        if (++size == 2) {
            Lanes::dispatch(
                [&](auto lanes) { processTogether<decltype(lanes), 2>(pair, pairBlocks, count); });
            size = 0;
        }
    }
    if (size == 1) {
        Lanes::dispatch(
            [&](auto lanes) { pair[0]->processBlockIn<decltype(lanes)>(pairBlocks[0], count); });
    }
}

// kReverbs reverbs' blocks: their combs in one loop, then each one's allpasses and mix.
template <typename L, std::size_t kReverbs>
void Reverb::processTogether(Reverb* const* reverbs, float* const* blocks, std::uint32_t count) {
    float diffused[kReverbs][kMaxBlockFrames];
    bool quiet[kReverbs];
    combsBlocks<L, kReverbs>(reverbs, blocks, diffused, quiet, count);
    for (std::size_t r = 0; r < kReverbs; ++r) {
        Reverb& reverb = *reverbs[r];
        for (Allpass& allpass : reverb.allpasses_) {
            quiet[r] = allpass.processBlockIn<L>(diffused[r], count) && quiet[r];
        }
        reverb.mixBlock<L>(blocks[r], diffused[r], count);
        reverb.quietFrames_ =
            quiet[r] ? std::min(reverb.quietFrames_ + count, kLongestLineSamples) : 0;
    }
}

// At rest every cell of every line is +0 (each has been written +0 since its last other value),
// every comb's filter state is +0 and the input is +0 or -0. With a finite room size above 0
// and a finite damping not below 0, a comb then computes state (feedback - damp) * +0 + +0 *
// damp = +0 (one of the two terms is +0) and writes +0 * feedback + input = +0; the mean of
// +0s is +0, and an allpass fed +0 over +0 cells writes +0 * 0.5 + 0 = +0 and gives
// +0 - 0.5 * +0 = +0. So nothing changes but the positions, and the output is mix(input, +0).
bool Reverb::atRest(const float* samples, std::uint32_t count) const {
    const float feedback = values[kRoomSize];
    const float damp = values[kDamping];
    if (quietFrames_ < kLongestLineSamples || !(feedback > 0.0f) || !std::isfinite(feedback) ||
        !(damp >= 0.0f) || !std::isfinite(damp)) {
        return false;
    }
    for (const Comb& comb : combs_) {
        if (std::bit_cast<std::uint32_t>(comb.filterState_) != 0) {
            return false;
        }
    }
    return allZero(samples, count);
}

void Reverb::skipRest(float* samples, std::uint32_t count) {
    const auto steps = static_cast<std::int32_t>(count);
    // count calls of nextPosition from a position inside the line; the cells they would flush
    // hold +0 already.
    for (Comb& comb : combs_) {
        comb.position_ = (comb.position_ + steps) % comb.length_;
    }
    for (Allpass& allpass : allpasses_) {
        allpass.position_ = (allpass.position_ + steps) % allpass.length_;
    }
    static constexpr std::array<float, kMaxBlockFrames> kSilence = {};
    mixBlock<Lanes::Base>(samples, kSilence.data(), count);
}

// The eight combs side by side in lanes, frame after frame through the block: each lane does
// Comb::process's double operations. Every read comes from before the block (the combs are far
// longer than a block), so for each group of kFloatLanes combs, kFloatLanes frames are read at a
// time, transposed into comb lanes, flushed as process flushes a cell before reading it, and
// their outputs transposed back and written over them; a comb whose block wraps around its
// line's end is staged in a buffer of its own (see stageCombs). The cell the next call reads is
// then flushed, as process leaves it. The mean is formed per frame in comb order, each addition
// rounded, as process forms it. quiet[r] tells whether every value written into reverb r's comb
// lines was +0. Several reverbs' combs run in the same loop, frame by frame, each with its own
// settings.
template <typename L, std::size_t kReverbs>
void Reverb::combsBlocks(Reverb* const* reverbs, const float* const* inputs,
                         float (*diffused)[kMaxBlockFrames], bool* quiet, std::uint32_t count) {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    // Combs per group, and frames read at a time; a reverb's groups come one after another.
    constexpr std::uint32_t kWidth = L::kFloatLanes;
    constexpr std::uint32_t kHalf = L::kDoubleLanes;
    constexpr std::uint32_t kGroups = kCombCount / kWidth;
    constexpr std::uint32_t kAllGroups = kGroups * kReverbs;
    static_assert(kGroups * kWidth == kCombCount && 2 * kHalf == kWidth);
    Doubles feedback[kReverbs];
    Doubles damp[kReverbs];
    Doubles delayedGain[kReverbs];
    for (std::size_t r = 0; r < kReverbs; ++r) {
        feedback[r] = splatAs<Doubles>(static_cast<double>(reverbs[r]->values[kRoomSize]));
        damp[r] = splatAs<Doubles>(static_cast<double>(reverbs[r]->values[kDamping]));
        delayedGain[r] = feedback[r] - damp[r];
        reverbs[r]->stageCombs(count);
    }
    // The groups' loops are independent. The states are floats, kept widened to doubles
    // (exactly) in the group's two halves, as both their uses read them.
    Doubles state[kAllGroups][2];
    const auto combOf = [&](std::uint32_t g, std::uint32_t k) -> Comb& {
        return reverbs[g / kGroups]->combs_[kWidth * (g % kGroups) + k];
    };
    // Where each group's combs read and write the block.
    const float* in[kAllGroups][kWidth];
    float* out[kAllGroups][kWidth];
    for (std::uint32_t g = 0; g < kAllGroups; ++g) {
        for (std::uint32_t k = 0; k < kWidth; ++k) {
            in[g][k] = reverbs[g / kGroups]->combIn_[kWidth * (g % kGroups) + k];
            out[g][k] = reverbs[g / kGroups]->combOut_[kWidth * (g % kGroups) + k];
        }
    }
    for (std::uint32_t g = 0; g < kAllGroups; ++g) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            for (std::uint32_t l = 0; l < kHalf; ++l) {
                state[g][p][l] = combOf(g, kHalf * p + l).filterState_;
            }
        }
    }

    // One frame of a group: the damped loop with its state rounded to a float, then the output.
    const auto step = [&](std::uint32_t g, Floats delayed, float x) {
        const std::uint32_t r = g / kGroups;
        Doubles* pair = state[g];
        const Floats d = flushBelow(delayed, kFlushThreshold);
        pair[0] = roundToFloat(delayedGain[r] * widenLow(d) + pair[0] * damp[r]);
        pair[1] = roundToFloat(delayedGain[r] * widenHigh(d) + pair[1] * damp[r]);
        const Doubles input = splatAs<Doubles>(static_cast<double>(x));
        return narrow(pair[0] * feedback[r] + input, pair[1] * feedback[r] + input);
    };

    // The loops over groups, combs and frames are short and fixed: written out in full, the rows
    // stay in registers and nothing but the arithmetic runs between the steps. Measured: the
    // reverbs' share of the whole song's render fell from 5.37 to 3.48 billion instructions
    // (callgrind of vorn -q -o).
    std::uint32_t i = 0;
    for (; i + kWidth <= count; i += kWidth) {
        Floats rows[kAllGroups][kWidth];
#pragma GCC unroll 16
        for (std::uint32_t g = 0; g < kAllGroups; ++g) {
#pragma GCC unroll 16
            for (std::uint32_t k = 0; k < kWidth; ++k) {
                rows[g][k] = loadAs<Floats>(in[g][k] + i);
            }
            transpose(rows[g]);
        }
        // Frame by frame, every group's step, so that their chains run side by side.
#pragma GCC unroll 16
        for (std::uint32_t j = 0; j < kWidth; ++j) {
#pragma GCC unroll 16
            for (std::uint32_t g = 0; g < kAllGroups; ++g) {
                rows[g][j] = step(g, rows[g][j], inputs[g / kGroups][i + j]);
            }
        }
#pragma GCC unroll 16
        for (std::uint32_t g = 0; g < kAllGroups; ++g) {
            transpose(rows[g]);
#pragma GCC unroll 16
            for (std::uint32_t k = 0; k < kWidth; ++k) {
                storeFrom(out[g][k] + i, rows[g][k]);
            }
        }
    }
    for (; i < count; ++i) {
        for (std::uint32_t g = 0; g < kAllGroups; ++g) {
            Floats delayed{};
            for (std::uint32_t k = 0; k < kWidth; ++k) {
                delayed[k] = in[g][k][i];
            }
            const Floats y = step(g, delayed, inputs[g / kGroups][i]);
            for (std::uint32_t k = 0; k < kWidth; ++k) {
                out[g][k][i] = y[k];
            }
        }
    }

    for (std::uint32_t g = 0; g < kAllGroups; ++g) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            for (std::uint32_t l = 0; l < kHalf; ++l) {
                // Narrowing loses nothing: the states hold floats widened.
                combOf(g, kHalf * p + l).filterState_ = static_cast<float>(state[g][p][l]);
            }
        }
    }
    for (std::size_t r = 0; r < kReverbs; ++r) {
        quiet[r] = reverbs[r]->sumCombOutputs<L>(diffused[r], count);
        reverbs[r]->unstageCombs(count);
    }
}

// Where each comb reads and writes the block: its own line from its position on, or, when the
// block runs past the line's end, a copy of those cells in combCells_ with the outputs going
// to combOutputs_ (see unstageCombs).
void Reverb::stageCombs(std::uint32_t count) {
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        Comb& comb = combs_[k];
        float* line = &comb.buffer_[comb.position_];
        const auto first =
            std::min(count, static_cast<std::uint32_t>(comb.length_ - comb.position_));
        if (first == count) {
            combIn_[k] = line;
            combOut_[k] = line;
            continue;
        }
        float* cells = combCells_[k].data();
        std::copy(line, line + first, cells);
        std::copy(&comb.buffer_[0], &comb.buffer_[0] + (count - first), cells + first);
        combIn_[k] = cells;
        combOut_[k] = combOutputs_[k].data();
    }
}

// The staged combs' outputs into their lines where their cells came from; every position
// moves on, and the cell the next call reads is flushed.
void Reverb::unstageCombs(std::uint32_t count) {
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        Comb& comb = combs_[k];
        const auto first =
            std::min(count, static_cast<std::uint32_t>(comb.length_ - comb.position_));
        if (first < count) {
            const float* outputs = combOutputs_[k].data();
            std::copy(outputs, outputs + first, &comb.buffer_[comb.position_]);
            std::copy(outputs + first, outputs + count, &comb.buffer_[0]);
            comb.position_ = static_cast<std::int32_t>(count - first);
        } else {
            comb.position_ += static_cast<std::int32_t>(count);
        }
        if (comb.position_ == comb.length_) {
            comb.position_ = 0;
        }
        comb.buffer_[comb.position_] = flushToZero(comb.buffer_[comb.position_]);
    }
}

// mix over a block, kFloatLanes frames at a time in lanes with the same double operations; the
// clamp keeps a NaN, as mix does.
template <typename L>
void Reverb::mixBlock(float* samples, const float* diffused, std::uint32_t count) const {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    const Doubles wet = splatAs<Doubles>(static_cast<double>(values[kWet]));
    const Doubles dry = splatAs<Doubles>(static_cast<double>(values[kDry]));
    std::uint32_t i = 0;
    for (; i + L::kFloatLanes <= count; i += L::kFloatLanes) {
        const Floats d = loadAs<Floats>(diffused + i);
        const Floats x = loadAs<Floats>(samples + i);
        const Floats y =
            narrow(widenLow(d) * wet + dry * widenLow(x), widenHigh(d) * wet + dry * widenHigh(x));
        storeFrom(samples + i, clamp(y, -1.0f, 1.0f));
    }
    for (; i < count; ++i) {
        samples[i] = mix(samples[i], diffused[i]);
    }
}

// The mean of the eight comb outputs per frame, summed in comb order, kFloatLanes frames at a
// time in lanes. A float sum formed in double and rounded back is the float sum (a double holds
// more than twice a float's digits, so the double rounding never shows), and scaling by 1/8 is
// exact either way: single-precision adds and multiplies give the same bits.
template <typename L>
bool Reverb::sumCombOutputs(float* diffused, std::uint32_t count) const {
    using namespace Lanes;
    using Floats = typename L::Floats;
    typename L::FloatBits written{};
    std::uint32_t i = 0;
    for (; i + L::kFloatLanes <= count; i += L::kFloatLanes) {
        Floats sum{};
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < kCombCount; ++k) {
            const Floats c = loadAs<Floats>(combOut_[k] + i);
            sum = c + sum;
            written |= bitsOf(c);
        }
        storeFrom(diffused + i, sum * 0.125f);
    }
    std::uint32_t writtenBits = 0;
    for (; i < count; ++i) {
        float sum = 0.0f;
        for (std::uint32_t k = 0; k < kCombCount; ++k) {
            const float out = combOut_[k][i];
            sum = static_cast<float>(static_cast<double>(out) + sum);
            writtenBits |= std::bit_cast<std::uint32_t>(out);
        }
        diffused[i] = static_cast<float>(sum * 0.125);
    }
    return writtenBits == 0 && allZero(written);
}

bool Allpass::processBlock(float* samples, std::uint32_t count) {
    return Lanes::dispatch(
        [&](auto lanes) { return processBlockIn<decltype(lanes)>(samples, count); });
}

// Frame i reads the cell that process would have flushed when it left frame i - 1: flushing
// at the read gives the same value, and the cell is overwritten right after. The cell the
// next call reads is flushed at the end, as process leaves it.
template <typename L>
bool Allpass::processBlockIn(float* samples, std::uint32_t count) {
    using namespace Lanes;
    using Doubles = typename L::Doubles;
    using Floats = typename L::Floats;
    const double feedback = feedback_;
    const Doubles g = splatAs<Doubles>(feedback);
    typename L::FloatBits writtenLanes{};
    std::uint32_t written = 0;
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t run =
            std::min(count - done, static_cast<std::uint32_t>(length_ - position_));
        float* cells = &buffer_[position_];
        float* io = samples + done;
        std::uint32_t i = 0;
        // kFloatLanes frames at a time in lanes, the same operations as the scalar loop below.
        for (; i + L::kFloatLanes <= run; i += L::kFloatLanes) {
            const Floats delayed = flushBelow(loadAs<Floats>(cells + i), kFlushThreshold);
            const Floats x = loadAs<Floats>(io + i);
            const Doubles dLow = widenLow(delayed);
            const Doubles dHigh = widenHigh(delayed);
            const Floats w = narrow(dLow * g + widenLow(x), dHigh * g + widenHigh(x));
            storeFrom(io + i, narrow(dLow - g * widenLow(w), dHigh - g * widenHigh(w)));
            storeFrom(cells + i, w);
            writtenLanes |= bitsOf(w);
        }
        for (; i < run; ++i) {
            const double delayed = flushToZero(cells[i]);
            const float w = static_cast<float>(delayed * feedback + io[i]);
            io[i] = static_cast<float>(delayed - feedback * w);
            cells[i] = w;
            written |= std::bit_cast<std::uint32_t>(w);
        }
        position_ += static_cast<std::int32_t>(run);
        if (position_ == length_) {
            position_ = 0;
        }
        done += run;
    }
    buffer_[position_] = flushToZero(buffer_[position_]);
    return written == 0 && allZero(writtenLanes);
}

}  // namespace Vorn::Effects
