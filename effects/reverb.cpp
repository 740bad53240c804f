// Schroeder reverberator: eight damped feedback combs in parallel, their mean through four
// allpasses in series, mixed with the dry input and clamped to [-1, 1].
#include "effects/reverb.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/constants.h"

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

}  // namespace Vorn::Effects

namespace Vorn::Effects {

// The eight combs side by side, two per SSE2 register of doubles: each lane does exactly the
// double operations of Comb::process (IEEE add, multiply and conversions are the same in a
// lane as in a scalar), and the comb outputs are then summed one by one in comb order.
float Reverb::combsFast(float input) {
    alignas(16) float delayed[kCombCount];
    alignas(16) float state[kCombCount];
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        delayed[k] = combs_[k].buffer_[combs_[k].position_];
        state[k] = combs_[k].filterState_;
    }
    // Inside a reverb every comb's coefficients are the room size and the damping.
    const __m128d feedback = _mm_set1_pd(values[kRoomSize]);
    const __m128d damp = _mm_set1_pd(values[kDamping]);
    const __m128d delayedGain = _mm_sub_pd(feedback, damp);
    const __m128d in = _mm_set1_pd(input);
    alignas(16) float out[kCombCount];
    for (std::uint32_t k = 0; k < kCombCount; k += 4) {
        const __m128 d = _mm_load_ps(delayed + k);
        const __m128 s = _mm_load_ps(state + k);
        const auto step = [&](__m128d d2, __m128d s2) {
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(delayedGain, d2), _mm_mul_pd(s2, damp)));
        };
        const __m128 newState = _mm_movelh_ps(
            step(_mm_cvtps_pd(d), _mm_cvtps_pd(s)),
            step(_mm_cvtps_pd(_mm_movehl_ps(d, d)), _mm_cvtps_pd(_mm_movehl_ps(s, s))));
        const auto output = [&](__m128d s2) {
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(s2, feedback), in));
        };
        _mm_store_ps(state + k, newState);
        _mm_store_ps(out + k,
                     _mm_movelh_ps(output(_mm_cvtps_pd(newState)),
                                   output(_mm_cvtps_pd(_mm_movehl_ps(newState, newState)))));
    }
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        Comb& comb = combs_[k];
        comb.filterState_ = state[k];
        comb.buffer_[comb.position_] = out[k];
        comb.position_ = Detail::nextPosition(comb.position_, comb.length_);
        comb.buffer_[comb.position_] = flushToZero(comb.buffer_[comb.position_]);
        sum = static_cast<float>(static_cast<double>(out[k]) + sum);
    }
    return static_cast<float>(sum * 0.125);
}

float Reverb::processFast(float input) {
    quietFrames_ = 0;  // this path does not watch its writes
    float diffused = combsFast(input);
    for (Allpass& allpass : allpasses_) {
        diffused = allpass.process(diffused);
    }
    return mix(input, diffused);
}

// The combs' loops run frame by frame (each frame needs the last one's state); each allpass
// then takes the whole block, whose frames are independent (see Allpass::processBlock), and
// the mix reads each frame's input.
void Reverb::processBlock(float* samples, std::uint32_t count) {
    if (!positionsAsLeft()) {
        quietFrames_ = 0;  // process ran in between, unwatched
    }
    if (atRest(samples, count)) {
        skipRest(samples, count);
        rememberPositions();
        return;
    }
    float diffused[kMaxBlockFrames];
    bool quiet = combsBlock(samples, diffused, count);
    for (Allpass& allpass : allpasses_) {
        quiet = allpass.processBlock(diffused, count) && quiet;
    }
    mixBlock(samples, diffused, count);
    quietFrames_ = quiet ? std::min(quietFrames_ + count, kLongestLineSamples) : 0;
    rememberPositions();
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
    std::uint32_t magnitudes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        magnitudes |= std::bit_cast<std::uint32_t>(samples[i]) & 0x7fffffffu;
    }
    return magnitudes == 0;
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

// Calls of process or processFast in between would move every position by their number, which
// leaves all twelve as they were only after a multiple of every line's length, a common multiple
// far beyond any song; processFast also clears the count itself.
bool Reverb::positionsAsLeft() const {
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        if (combs_[k].position_ != leftPositions_[k]) {
            return false;
        }
    }
    for (std::uint32_t k = 0; k < kAllpassCount; ++k) {
        if (allpasses_[k].position_ != leftPositions_[kCombCount + k]) {
            return false;
        }
    }
    return true;
}

void Reverb::rememberPositions() {
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        leftPositions_[k] = combs_[k].position_;
    }
    for (std::uint32_t k = 0; k < kAllpassCount; ++k) {
        leftPositions_[kCombCount + k] = allpasses_[k].position_;
    }
}

// The eight combs side by side in SSE2 lanes, frame after frame through the block: each lane
// does Comb::process's double operations. Every read comes from before the block (the combs
// are far longer than a block), so four frames of four combs are read at a time, transposed
// into comb lanes, flushed as process flushes a cell before reading it, and their outputs
// transposed back and written over them; a comb whose block wraps around its line's end is
// staged in a buffer of its own (see stageCombs). The cell the next call reads is then
// flushed, as process leaves it. The mean is formed per frame in comb order, each addition
// rounded, as process forms it. Returns whether every value written into a comb line was +0.
bool Reverb::combsBlock(const float* input, float* diffused, std::uint32_t count) {
    const __m128d feedback = _mm_set1_pd(values[kRoomSize]);
    const __m128d damp = _mm_set1_pd(values[kDamping]);
    const __m128d delayedGain = _mm_sub_pd(feedback, damp);
    // Combs 0 to 3 and 4 to 7: two independent loops per frame. The states are floats, kept
    // widened to doubles (exactly) in pairs, as both their uses read them.
    __m128d state[2][2];
    for (std::uint32_t h = 0; h < 2; ++h) {
        state[h][0] = _mm_setr_pd(combs_[4 * h].filterState_, combs_[4 * h + 1].filterState_);
        state[h][1] = _mm_setr_pd(combs_[4 * h + 2].filterState_, combs_[4 * h + 3].filterState_);
    }
    stageCombs(count);

    const __m128 threshold = _mm_set1_ps(kFlushThreshold);
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // A magnitude below the threshold becomes +0; a NaN compares false and stays.
    const auto flush = [&](__m128 d) {
        return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(d, magnitudeBits), threshold), d);
    };
    // One frame of four combs: the damped loop with its state rounded to a float, then the
    // output.
    const auto step = [&](__m128d* pair, __m128 delayed, float x) {
        const auto loop = [&](__m128d d, __m128d s) {
            return _mm_cvtps_pd(
                _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(delayedGain, d), _mm_mul_pd(s, damp))));
        };
        const __m128 d = flush(delayed);
        pair[0] = loop(_mm_cvtps_pd(d), pair[0]);
        pair[1] = loop(_mm_cvtps_pd(_mm_movehl_ps(d, d)), pair[1]);
        const __m128d in = _mm_set1_pd(x);
        const auto output = [&](__m128d s) {
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(s, feedback), in));
        };
        return _mm_movelh_ps(output(pair[0]), output(pair[1]));
    };

    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::uint32_t h = 0; h < 2; ++h) {
            float* const* in = &combIn_[4 * h];
            __m128 d0 = _mm_loadu_ps(in[0] + i);
            __m128 d1 = _mm_loadu_ps(in[1] + i);
            __m128 d2 = _mm_loadu_ps(in[2] + i);
            __m128 d3 = _mm_loadu_ps(in[3] + i);
            _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
            __m128 y0 = step(state[h], d0, input[i]);
            __m128 y1 = step(state[h], d1, input[i + 1]);
            __m128 y2 = step(state[h], d2, input[i + 2]);
            __m128 y3 = step(state[h], d3, input[i + 3]);
            _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
            float* const* out = &combOut_[4 * h];
            _mm_storeu_ps(out[0] + i, y0);
            _mm_storeu_ps(out[1] + i, y1);
            _mm_storeu_ps(out[2] + i, y2);
            _mm_storeu_ps(out[3] + i, y3);
        }
    }
    for (; i < count; ++i) {
        for (std::uint32_t h = 0; h < 2; ++h) {
            float* const* in = &combIn_[4 * h];
            alignas(16) float y[4];
            _mm_store_ps(
                y, step(state[h], _mm_setr_ps(in[0][i], in[1][i], in[2][i], in[3][i]), input[i]));
            for (std::uint32_t k = 0; k < 4; ++k) {
                combOut_[4 * h + k][i] = y[k];
            }
        }
    }

    alignas(16) double states[kCombCount];
    for (std::uint32_t h = 0; h < 2; ++h) {
        _mm_store_pd(states + 4 * h, state[h][0]);
        _mm_store_pd(states + 4 * h + 2, state[h][1]);
    }
    for (std::uint32_t k = 0; k < kCombCount; ++k) {
        combs_[k].filterState_ = static_cast<float>(states[k]);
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

// mix over a block, two frames at a time in SSE2 lanes with the same double operations; the
// clamp keeps a NaN, as mix does.
void Reverb::mixBlock(float* samples, const float* diffused, std::uint32_t count) const {
    const __m128d wet = _mm_set1_pd(values[kWet]);
    const __m128d dry = _mm_set1_pd(values[kDry]);
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 d = _mm_loadu_ps(diffused + i);
        const __m128 x = _mm_loadu_ps(samples + i);
        const auto pair = [&](__m128d dPair, __m128d xPair) {
            return _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dPair, wet), _mm_mul_pd(dry, xPair)));
        };
        __m128 y = _mm_movelh_ps(
            pair(_mm_cvtps_pd(d), _mm_cvtps_pd(x)),
            pair(_mm_cvtps_pd(_mm_movehl_ps(d, d)), _mm_cvtps_pd(_mm_movehl_ps(x, x))));
        const __m128 below = _mm_cmplt_ps(y, low);
        y = _mm_or_ps(_mm_and_ps(below, low), _mm_andnot_ps(below, y));
        const __m128 above = _mm_cmpgt_ps(y, high);
        y = _mm_or_ps(_mm_and_ps(above, high), _mm_andnot_ps(above, y));
        _mm_storeu_ps(samples + i, y);
    }
    for (; i < count; ++i) {
        samples[i] = mix(samples[i], diffused[i]);
    }
}

// The mean of the eight comb outputs per frame, summed in comb order, four frames at a time in
// SSE2 lanes. A float sum formed in double and rounded back is the float sum (a double holds
// more than twice a float's digits, so the double rounding never shows), and scaling by 1/8
// is exact either way: single-precision adds and multiplies give the same bits.
bool Reverb::sumCombOutputs(float* diffused, std::uint32_t count) const {
    __m128 written = _mm_setzero_ps();
    const __m128 eighth = _mm_set1_ps(0.125f);
    std::uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (std::uint32_t k = 0; k < kCombCount; ++k) {
            const __m128 c = _mm_loadu_ps(combOut_[k] + i);
            sum = _mm_add_ps(c, sum);
            written = _mm_or_ps(written, c);
        }
        _mm_storeu_ps(diffused + i, _mm_mul_ps(sum, eighth));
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
    return writtenBits == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(written),
                                                                 _mm_setzero_si128())) == 0xffff;
}

// Frame i reads the cell that process would have flushed when it left frame i - 1: flushing
// at the read gives the same value, and the cell is overwritten right after. The cell the
// next call reads is flushed at the end, as process leaves it.
bool Allpass::processBlock(float* samples, std::uint32_t count) {
    const double feedback = feedback_;
    __m128 writtenLanes = _mm_setzero_ps();
    std::uint32_t written = 0;
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t run =
            std::min(count - done, static_cast<std::uint32_t>(length_ - position_));
        float* cells = &buffer_[position_];
        float* io = samples + done;
        std::uint32_t i = 0;
        // Four frames at a time in SSE2 lanes, the same operations as the scalar loop below.
        const __m128d g = _mm_set1_pd(feedback);
        const __m128 threshold = _mm_set1_ps(kFlushThreshold);
        const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; i + 4 <= run; i += 4) {
            __m128 delayed = _mm_loadu_ps(cells + i);
            const __m128 tiny = _mm_cmplt_ps(_mm_and_ps(delayed, magnitudeBits), threshold);
            delayed = _mm_andnot_ps(tiny, delayed);
            const __m128 x = _mm_loadu_ps(io + i);
            const __m128d dLow = _mm_cvtps_pd(delayed);
            const __m128d dHigh = _mm_cvtps_pd(_mm_movehl_ps(delayed, delayed));
            const __m128 w = _mm_movelh_ps(
                _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dLow, g), _mm_cvtps_pd(x))),
                _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(dHigh, g), _mm_cvtps_pd(_mm_movehl_ps(x, x)))));
            const __m128 y = _mm_movelh_ps(
                _mm_cvtpd_ps(_mm_sub_pd(dLow, _mm_mul_pd(g, _mm_cvtps_pd(w)))),
                _mm_cvtpd_ps(_mm_sub_pd(dHigh, _mm_mul_pd(g, _mm_cvtps_pd(_mm_movehl_ps(w, w))))));
            _mm_storeu_ps(io + i, y);
            _mm_storeu_ps(cells + i, w);
            writtenLanes = _mm_or_ps(writtenLanes, w);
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
    return written == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(writtenLanes),
                                                             _mm_setzero_si128())) == 0xffff;
}

}  // namespace Vorn::Effects
