// Three-tap chorus: three copies read from a short line, each tap's delay swept by its own sine
// (at half, once and twice the rate, a quarter cycle apart), averaged and mixed with the input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/constants.h"
#include "effects/effect.h"

namespace Vorn::Effects {

namespace Detail {
// The block path's read offsets. approximateSines: sin(angle) within 1e-12 for each of count
// angles up to a little beyond pi (NaN further out). tapOffsets: for each of count phases, the
// offset static_cast<int32_t>(sine * depth + tapOffset) that process computes from the float sine
// of the phase's angle, found from that approximation of the sine in the widest lanes.
void approximateSines(const float* angles, double* sines, std::uint32_t count);
void tapOffsets(const float* phases, std::int32_t* offsets, std::uint32_t count, double depth,
                double tapOffset);
}  // namespace Detail

// Sweeps (a block's read offsets) handed from one thread to another. A chorus's sweep depends only
// on its phases, their steps, its depth, its tap offsets and the block's length, and the song's
// choruses sweep alike, so where two threads render the same ticks' choruses one after the other
// the first can leave its sweeps here for the second, instead of both computing them. The
// hand-over from the writing thread to the reading one must order the writes before the reads,
// and the next clear after the reads (the two-thread renderer's chunk counters do both).
class ChorusSweepShelf {
public:
    ChorusSweepShelf();
    ~ChorusSweepShelf();
    ChorusSweepShelf(const ChorusSweepShelf&) = delete;
    ChorusSweepShelf& operator=(const ChorusSweepShelf&) = delete;

    // Empties the shelf for a new writer.
    void clear();

    // While one lives, this thread's choruses put the sweeps they compute on shelf (as long as it
    // has room) when writing, or else look there before computing one.
    class Use {
    public:
        Use(ChorusSweepShelf& shelf, bool writing);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    struct Stock;  // the sweeps and their keys, with the chorus

private:
    std::unique_ptr<Stock> stock;
};

class Chorus : public Effect {
public:
    static constexpr std::uint32_t kDelayTime = 0;  // line length in ms, at most 30
    static constexpr std::uint32_t kDepth = 1;      // sweep of each tap in ms, to either side
    static constexpr std::uint32_t kRate = 2;       // oscillator rate of the middle tap in Hz
    static constexpr std::uint32_t kDry = 3;
    static constexpr std::uint32_t kWet = 4;
    static constexpr std::uint32_t kParameterCount = 5;

    static constexpr std::uint32_t kTapCount = 3;
    // 30 ms: the longest delay time.
    static constexpr std::int32_t kLineSamples = 30 * kSampleRate / 1000;
    static_assert(kLineSamples == 1323);

    Chorus();

    void onParametersChanged() override;
    float process(float input) override;
    void processBlock(float* samples, std::uint32_t count) override;

    std::int32_t length() const { return length_; }
    float depthSamples() const { return depthSamples_; }
    std::int32_t writeIndex() const { return writeIndex_; }
    float tapOffset(std::uint32_t tap) const { return tapOffset_[tap]; }
    float phase(std::uint32_t tap) const { return phase_[tap]; }
    float tapRate(std::uint32_t tap) const { return tapRate_[tap]; }

private:
    // processBlock's mix of each frame from its taps' sum, in lanes L (see base/lanes.h).
    template <typename L>
    void mixBlock(float* samples, const double* tapSums, std::uint32_t count) const;

    std::unique_ptr<float[]> buffer_ = std::make_unique<float[]>(kLineSamples);
    std::int32_t length_ = 1;  // samples of the line in use
    float depthSamples_ = 0.0f;
    std::int32_t writeIndex_ = 0;  // the cell that receives the next input sample
    // A quarter, a half and three quarters of the length ahead of writeIndex.
    std::array<float, kTapCount> tapOffset_ = {0.0f, 0.0f, 0.0f};
    // A full cycle is 2 and the range is [-1, 1): tap 1 starts at the bottom of its sweep,
    // tap 2 at the centre, tap 3 at the top.
    std::array<float, kTapCount> phase_ = {-0.5f, 0.0f, 0.5f};
    std::array<float, kTapCount> tapRate_ = {0.0f, 0.0f, 0.0f};  // Hz
    // tapRate_ / 22050 as process computes it each sample: the block path's phase increments.
    std::array<double, kTapCount> phaseStep_ = {0.0, 0.0, 0.0};
};

}  // namespace Vorn::Effects
