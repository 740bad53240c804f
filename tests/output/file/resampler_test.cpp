#include "output/file/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Vorn {
namespace {

constexpr double kTwoPi = 6.283185307179586;

std::vector<float> resample(const std::vector<float>& input, std::size_t blockFrames) {
    Resampler resampler;
    std::vector<float> out;
    for (std::size_t at = 0; at < input.size(); at += 2 * blockFrames) {
        const std::size_t end = std::min(input.size(), at + 2 * blockFrames);
        resampler.process(std::span<const float>(input).subspan(at, end - at), out);
    }
    resampler.finish(out);
    return out;
}

// A tone keeps its pitch, level and place at the new rate; the length is the input's in time.
TEST(ResamplerTest, ToneKeepsPitchLevelAndTime) {
    const std::size_t frames = 44'100;
    std::vector<float> input;
    for (std::size_t f = 0; f < frames; ++f) {
        const double s = 0.5 * std::sin(kTwoPi * 1000.0 * static_cast<double>(f) / 44'100.0);
        input.push_back(static_cast<float>(s));
        input.push_back(static_cast<float>(-s));
    }
    // Blocks of a tick, and of odd sizes, give the same frames.
    const std::vector<float> out = resample(input, 196);
    EXPECT_EQ(resample(input, 37), out);
    ASSERT_EQ(out.size(), 2u * 48'000);
    double worst = 0.0;
    // Away from the ends, each frame is the tone at its own time at 48 kHz.
    for (std::size_t f = 100; f + 100 < 48'000; ++f) {
        const double want = 0.5 * std::sin(kTwoPi * 1000.0 * static_cast<double>(f) / 48'000.0);
        worst = std::max(worst, std::abs(out[2 * f] - want));
        ASSERT_EQ(out[2 * f + 1], -out[2 * f]);
    }
    EXPECT_LT(worst, 0.002);  // -48 dB below the tone: the window's ripple
}

TEST(ResamplerTest, LengthsFollowTheRatio) {
    for (const std::size_t frames : {0u, 1u, 146u, 147u, 148u, 1000u}) {
        const std::vector<float> out = resample(std::vector<float>(2 * frames, 0.25f), 64);
        EXPECT_EQ(out.size() / 2, (frames * 160 + 146) / 147) << frames;
    }
}

}  // namespace
}  // namespace Vorn
