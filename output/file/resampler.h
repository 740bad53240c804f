// A rate converter from the song's 44,100 Hz to 48,000 Hz, for formats that take no other rate
// (Opus): 160 output frames for every 147 input frames, each a windowed sinc of 32 input frames
// around its place, cut off a little below the input's Nyquist frequency.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/constants.h"

namespace Vorn {

class Resampler {
public:
    static constexpr std::uint32_t kInputRate = kSampleRate;
    static constexpr std::uint32_t kOutputRate = 48'000;
    // 44,100 / 48,000 = 147 / 160 in lowest terms.
    static constexpr std::uint32_t kInputStep = 147;
    static constexpr std::uint32_t kPhases = 160;
    static_assert(kInputRate * kPhases == kOutputRate * kInputStep);
    // Taps per output frame: 16 input frames on each side keep the passband flat to 20 kHz.
    static constexpr std::uint32_t kTaps = 32;
    static constexpr std::uint32_t kChannels = 2;

    Resampler();

    // Interleaved stereo in; the output frames that the input completes are appended to out.
    void process(std::span<const float> input, std::vector<float>& out);
    // The input has ended: the output frames still owed, up to the length the input asks for
    // (its frames times 160 / 147, rounded up), are appended to out.
    void finish(std::vector<float>& out);

private:
    // The output frame next due, if the input reaches far enough; false otherwise.
    bool emit(std::vector<float>& out);

    std::vector<float> kernel;     // kPhases rows of kTaps weights
    std::vector<float> history;    // interleaved input frames from firstFrame on
    std::uint64_t firstFrame = 0;  // input frame number of history's first frame
    std::uint64_t inputFrames = 0;
    std::uint64_t outputFrames = 0;
};

}  // namespace Vorn
