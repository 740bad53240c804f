// Schroeder reverberator: eight damped feedback combs in parallel, their mean through four
// allpasses in series, mixed with the dry input and clamped to [-1, 1]. Comb and allpass
// lengths are the classic tunings for 44100 Hz.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/constants.h"
#include "effects/effect.h"

namespace Vorn::Effects {

namespace Detail {
// (position + 1) mod length for a position inside the line, without a division per sample.
inline std::int32_t nextPosition(std::int32_t position, std::int32_t length) {
    ++position;
    return position == length ? 0 : position;
}
}  // namespace Detail

// Feedback comb with a one-pole low-pass in its loop:
// s[n] = (feedback - damp) y[n - L] + damp s[n - 1], y[n] = x[n] + feedback s[n].
class Comb {
public:
    explicit Comb(std::int32_t lengthSamples);

    // Returns the value just written into the line, not the delayed one.
    float process(float input);

    float feedback = 0.0f;  // loop gain, copied from the reverb's room size
    float damp = 0.0f;      // one-pole coefficient, copied from the reverb's damping

    std::int32_t length() const { return length_; }
    std::int32_t position() const { return position_; }
    float filterState() const { return filterState_; }

private:
    friend class Reverb;  // its block path runs the eight combs side by side

    std::int32_t length_ = 1;
    std::int32_t position_ = 0;  // the cell read and then overwritten by the next call
    float filterState_ = 0.0f;
    std::unique_ptr<float[]> buffer_;
};

// Schroeder allpass: w[n] = x[n] + g w[n - L], y[n] = w[n - L] - g w[n].
class Allpass {
public:
    Allpass(std::int32_t lengthSamples, float feedback);

    float process(float input);

    std::int32_t position() const { return position_; }
    std::int32_t length() const { return length_; }
    float feedback() const { return feedback_; }

    // process over count samples in place, count at most the line's length: the same bits and
    // state. Every read comes from before the block, so the samples are independent. Returns
    // whether every value written into the line was +0.
    bool processBlock(float* samples, std::uint32_t count);

private:
    friend class Reverb;  // its block path runs processBlockIn; its rest skip moves the position

    // processBlock in lanes L (see base/lanes.h).
    template <typename L>
    bool processBlockIn(float* samples, std::uint32_t count);

    std::int32_t position_ = 0;  // the cell read and then overwritten by the next call
    std::int32_t length_ = 1;
    float feedback_ = 0.0f;
    std::unique_ptr<float[]> buffer_;
};

class Reverb : public Effect {
public:
    static constexpr std::uint32_t kDry = 0;       // weight of the input
    static constexpr std::uint32_t kWet = 1;       // weight of the reverberated signal
    static constexpr std::uint32_t kRoomSize = 2;  // feedback of every comb
    static constexpr std::uint32_t kDamping = 3;   // damping coefficient of every comb
    static constexpr std::uint32_t kParameterCount = 4;

    static constexpr std::uint32_t kCombCount = 8;
    static constexpr std::uint32_t kAllpassCount = 4;
    // Line lengths in samples, in processing order: the classic tunings, which are for 44100 Hz.
    // The spread of the comb lengths keeps their echoes from coinciding.
    static constexpr std::array<std::int32_t, kCombCount> kCombLengths = {1557, 1617, 1491, 1422,
                                                                          1277, 1356, 1188, 1116};
    static constexpr std::array<std::int32_t, kAllpassCount> kAllpassLengths = {225, 556, 441, 341};
    // Feedback 0.5: the usual allpass diffusion coefficient.
    static constexpr float kAllpassFeedback = 0.5f;
    static_assert(kSampleRate == 44100, "the line lengths are tuned for 44100 Hz");

    Reverb();

    void onParametersChanged() override;
    float process(float input) override;
    void processBlock(float* samples, std::uint32_t count) override;
    // Reverbs of several tracks, their combs two by two in one loop (see reverb.cpp). Every
    // effect given is a Reverb.
    SideBySide sideBySide() const override { return &processSideBySide; }
    static void processSideBySide(std::span<Effect* const> effects, std::span<float* const> blocks,
                                  std::uint32_t count);

    const Comb& comb(std::uint32_t index) const { return combs_[index]; }
    const Allpass& allpass(std::uint32_t index) const { return allpasses_[index]; }

private:
    // The longest comb or allpass line: after this many frames of +0 writes every cell is +0.
    static constexpr auto kLongestLineSamples = static_cast<std::uint32_t>(std::max(
        *std::ranges::max_element(kCombLengths), *std::ranges::max_element(kAllpassLengths)));
    static_assert(kLongestLineSamples == 1617);
    // A block reads only cells written before it: no line is shorter than a block.
    static_assert(static_cast<std::int32_t>(kMaxBlockFrames) <=
                  std::min(*std::ranges::min_element(kCombLengths),
                           *std::ranges::min_element(kAllpassLengths)));

    // processBlock's work in lanes L (see base/lanes.h), and its parts.
    template <typename L>
    void processBlockIn(float* samples, std::uint32_t count);
    // The dry and wet mix of the input with the allpasses' output, clamped.
    float mix(float input, float diffused) const;
    // samples[i] = mix(samples[i], diffused[i]) for count frames.
    template <typename L>
    void mixBlock(float* samples, const float* diffused, std::uint32_t count) const;
    // processBlock's work for kReverbs reverbs at once, and its first part: the combs' means
    // for count frames of input (count at most kMaxBlockFrames), each reverb's into its row of
    // diffused, and whether every value written into its comb lines was +0.
    template <typename L, std::size_t kReverbs>
    static void processTogether(Reverb* const* reverbs, float* const* blocks, std::uint32_t count);
    template <typename L, std::size_t kReverbs>
    static void combsBlocks(Reverb* const* reverbs, const float* const* inputs,
                            float (*diffused)[kMaxBlockFrames], bool* quiet, std::uint32_t count);
    // The combs' mean per frame from their outputs; whether every output was +0.
    template <typename L>
    bool sumCombOutputs(float* diffused, std::uint32_t count) const;
    // Where the combs read and write a block, and the staged outputs back into the lines
    // (see combsBlocks).
    void stageCombs(std::uint32_t count);
    void unstageCombs(std::uint32_t count);
    // Whether count frames of this input leave the reverb as it is but for its positions.
    bool atRest(const float* samples, std::uint32_t count) const;
    // What count calls of process give and leave at rest (see atRest). Measured: without the
    // skip the whole song's render takes 13.5% more instructions (16.83 against 14.83 billion,
    // one thread, callgrind).
    void skipRest(float* samples, std::uint32_t count);

    std::array<Comb, kCombCount> combs_ = {
        Comb(kCombLengths[0]), Comb(kCombLengths[1]), Comb(kCombLengths[2]), Comb(kCombLengths[3]),
        Comb(kCombLengths[4]), Comb(kCombLengths[5]), Comb(kCombLengths[6]), Comb(kCombLengths[7])};
    std::array<Allpass, kAllpassCount> allpasses_ = {Allpass(kAllpassLengths[0], kAllpassFeedback),
                                                     Allpass(kAllpassLengths[1], kAllpassFeedback),
                                                     Allpass(kAllpassLengths[2], kAllpassFeedback),
                                                     Allpass(kAllpassLengths[3], kAllpassFeedback)};

    // Frames since the last write of anything but +0 into any line (new lines hold +0), counted
    // up to kLongestLineSamples by processBlock; process, which does not watch its writes,
    // clears it.
    std::uint32_t quietFrames_ = kLongestLineSamples;
    // combsBlocks' staging for combs whose block wraps around the line's end: their
    // delayed cells for the block in progress and their outputs; and where each comb reads
    // and writes the block, in its line or here.
    std::array<std::array<float, kMaxBlockFrames>, kCombCount> combCells_ = {};
    std::array<std::array<float, kMaxBlockFrames>, kCombCount> combOutputs_ = {};
    std::array<float*, kCombCount> combIn_ = {};
    std::array<float*, kCombCount> combOut_ = {};
};

// Inline: a reverb runs eight combs and four allpasses per sample.
inline float Comb::process(float input) {
    const float delayed = buffer_[position_];
    // The low-pass is weighted by feedback - damp, not 1 - damp: its gain at 0 Hz is
    // (feedback - damp) / (1 - damp).
    filterState_ = static_cast<float>((static_cast<double>(feedback) - damp) * delayed +
                                      static_cast<double>(filterState_) * damp);
    const float y = static_cast<float>(static_cast<double>(filterState_) * feedback + input);
    buffer_[position_] = y;
    position_ = Detail::nextPosition(position_, length_);
    // Flushed just before it is read, so the loop only ever sees exact zeros in a dying tail.
    buffer_[position_] = flushToZero(buffer_[position_]);
    return y;
}

inline float Allpass::process(float input) {
    const double delayed = buffer_[position_];
    const float w = static_cast<float>(delayed * feedback_ + input);
    const float y = static_cast<float>(delayed - static_cast<double>(feedback_) * w);
    buffer_[position_] = w;
    position_ = Detail::nextPosition(position_, length_);
    buffer_[position_] = flushToZero(buffer_[position_]);
    return y;
}

}  // namespace Vorn::Effects
