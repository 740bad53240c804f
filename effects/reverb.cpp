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
// the mix reads each frame's input.
void Reverb::processBlock(float* samples, std::uint32_t count) {
    if (atRest(samples, count)) {
        skipRest(samples, count);
        return;
    }
    float diffused[kMaxBlockFrames];
    bool quiet = combsBlock(samples, diffused, count);
    for (Allpass& allpass : allpasses_) {
        quiet = allpass.processBlock(diffused, count) && quiet;
    }
    mixBlock(samples, diffused, count);
    quietFrames_ = quiet ? std::min(quietFrames_ + count, kLongestLineSamples) : 0;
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
    for (std::uint32_t i = 0; i < count; ++i) {
        samples[i] = mix(samples[i], 0.0f);
    }
}

// The eight combs side by side in lanes, frame after frame through the block: each lane does
// Comb::process's double operations. Every read comes from before the block (the combs are far
// longer than a block), so four frames of four combs are read at a time, transposed into comb
// lanes, flushed as process flushes a cell before reading it, and their outputs transposed back
// and written over them; a comb whose block wraps around its line's end is staged in a buffer of
// its own (see stageCombs). The cell the next call reads is then flushed, as process leaves it.
// The mean is formed per frame in comb order, each addition rounded, as process forms it.
// Returns whether every value written into a comb line was +0.
bool Reverb::combsBlock(const float* input, float* diffused, std::uint32_t count) {
    using namespace Lanes;
    const Doubles feedback = splat(static_cast<double>(values[kRoomSize]));
    const Doubles damp = splat(static_cast<double>(values[kDamping]));
    const Doubles delayedGain = feedback - damp;
    // Combs 0 to 3 and 4 to 7: two independent loops per frame. The states are floats, kept
    // widened to doubles (exactly) in pairs, as both their uses read them.
    Doubles state[2][2];
    for (std::uint32_t h = 0; h < 2; ++h) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            state[h][p] =
                Doubles{combs_[4 * h + 2 * p].filterState_, combs_[4 * h + 2 * p + 1].filterState_};
        }
    }
    stageCombs(count);

    // One frame of four combs: the damped loop with its state rounded to a float, then the
    // output.
    const auto step = [&](Doubles* pair, Floats delayed, float x) {
        const Floats d = flushBelow(delayed, kFlushThreshold);
        pair[0] = roundToFloat(delayedGain * widenLow(d) + pair[0] * damp);
        pair[1] = roundToFloat(delayedGain * widenHigh(d) + pair[1] * damp);
        const Doubles in = splat(static_cast<double>(x));
        return narrow(pair[0] * feedback + in, pair[1] * feedback + in);
    };

    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::uint32_t h = 0; h < 2; ++h) {
            float* const* in = &combIn_[4 * h];
            Floats d0 = load(in[0] + i);
            Floats d1 = load(in[1] + i);
            Floats d2 = load(in[2] + i);
            Floats d3 = load(in[3] + i);
            transpose(d0, d1, d2, d3);
            Floats y0 = step(state[h], d0, input[i]);
            Floats y1 = step(state[h], d1, input[i + 1]);
            Floats y2 = step(state[h], d2, input[i + 2]);
            Floats y3 = step(state[h], d3, input[i + 3]);
            transpose(y0, y1, y2, y3);
            float* const* out = &combOut_[4 * h];
            store(out[0] + i, y0);
            store(out[1] + i, y1);
            store(out[2] + i, y2);
            store(out[3] + i, y3);
        }
    }
    for (; i < count; ++i) {
        for (std::uint32_t h = 0; h < 2; ++h) {
            float* const* in = &combIn_[4 * h];
            const Floats y =
                step(state[h], Floats{in[0][i], in[1][i], in[2][i], in[3][i]}, input[i]);
            for (std::uint32_t k = 0; k < 4; ++k) {
                combOut_[4 * h + k][i] = y[k];
            }
        }
    }

    for (std::uint32_t h = 0; h < 2; ++h) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            // Narrowing loses nothing: the states hold floats widened.
            combs_[4 * h + 2 * p].filterState_ = static_cast<float>(state[h][p][0]);
            combs_[4 * h + 2 * p + 1].filterState_ = static_cast<float>(state[h][p][1]);
        }
    }
    const bool quiet = sumCombOutputs(diffused, count);
    unstageCombs(count);
    return quiet;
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

// mix over a block, four frames at a time in lanes with the same double operations; the clamp
// keeps a NaN, as mix does.
void Reverb::mixBlock(float* samples, const float* diffused, std::uint32_t count) const {
    using namespace Lanes;
    const Doubles wet = splat(static_cast<double>(values[kWet]));
    const Doubles dry = splat(static_cast<double>(values[kDry]));
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const Floats d = load(diffused + i);
        const Floats x = load(samples + i);
        const Floats y =
            narrow(widenLow(d) * wet + dry * widenLow(x), widenHigh(d) * wet + dry * widenHigh(x));
        store(samples + i, clamp(y, -1.0f, 1.0f));
    }
    for (; i < count; ++i) {
        samples[i] = mix(samples[i], diffused[i]);
    }
}

// The mean of the eight comb outputs per frame, summed in comb order, four frames at a time in
// lanes. A float sum formed in double and rounded back is the float sum (a double holds more
// than twice a float's digits, so the double rounding never shows), and scaling by 1/8 is exact
// either way: single-precision adds and multiplies give the same bits.
bool Reverb::sumCombOutputs(float* diffused, std::uint32_t count) const {
    using namespace Lanes;
    FloatBits written{};
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Floats sum{};
        for (std::uint32_t k = 0; k < kCombCount; ++k) {
            const Floats c = load(combOut_[k] + i);
            sum = c + sum;
            written |= bitsOf(c);
        }
        store(diffused + i, sum * 0.125f);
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

// Frame i reads the cell that process would have flushed when it left frame i - 1: flushing
// at the read gives the same value, and the cell is overwritten right after. The cell the
// next call reads is flushed at the end, as process leaves it.
bool Allpass::processBlock(float* samples, std::uint32_t count) {
    using namespace Lanes;
    const double feedback = feedback_;
    const Doubles g = splat(feedback);
    FloatBits writtenLanes{};
    std::uint32_t written = 0;
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t run =
            std::min(count - done, static_cast<std::uint32_t>(length_ - position_));
        float* cells = &buffer_[position_];
        float* io = samples + done;
        std::uint32_t i = 0;
        // Four frames at a time in lanes, the same operations as the scalar loop below.
        for (; i + 4 <= run; i += 4) {
            const Floats delayed = flushBelow(load(cells + i), kFlushThreshold);
            const Floats x = load(io + i);
            const Doubles dLow = widenLow(delayed);
            const Doubles dHigh = widenHigh(delayed);
            const Floats w = narrow(dLow * g + widenLow(x), dHigh * g + widenHigh(x));
            store(io + i, narrow(dLow - g * widenLow(w), dHigh - g * widenHigh(w)));
            store(cells + i, w);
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
