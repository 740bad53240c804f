#include "player/portaudio_device.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorn {
namespace {

// The callback's copying, driven directly: no stream is opened.
class FillTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            buffer[i] = static_cast<float>(i + 1);
        }
        device.prepare(buffer.data(), kFrames, progress);
    }

    // Frame numbers (1-based left values) of what one callback of n frames plays; 0 is silence.
    std::vector<float> play(std::uint32_t n) {
        std::vector<float> out(2 * n, -1.0f);
        device.fill(out.data(), n);
        std::vector<float> frames;
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[2 * i] == 0.0f, out[2 * i + 1] == 0.0f);
            frames.push_back(out[2 * i] == 0.0f ? 0.0f : (out[2 * i] + 1.0f) / 2.0f);
        }
        return frames;
    }

    static constexpr std::uint32_t kFrames = 8;
    std::vector<float> buffer = std::vector<float>(2 * kFrames);
    PlaybackProgress progress;
    PortAudioDevice device;
};

TEST_F(FillTest, PlaysWholeRequestsOrSilenceUntilRenderingEnds) {
    EXPECT_EQ(play(3), (std::vector<float>{0, 0, 0}));
    progress.framesReady = 2;
    EXPECT_EQ(play(3), (std::vector<float>{0, 0, 0}));  // too few: held back, not split
    progress.framesReady = 5;
    EXPECT_EQ(play(3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(play(3), (std::vector<float>{0, 0, 0}));
    progress.finished = true;  // the last frames go out even in a partial request
    EXPECT_EQ(play(3), (std::vector<float>{4, 5, 0}));
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
}

TEST_F(FillTest, PlaysSilencePastTheBufferAndAfterRelease) {
    progress.framesReady = kFrames;
    progress.finished = true;
    EXPECT_EQ(play(6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(play(6), (std::vector<float>{7, 8, 0, 0, 0, 0}));
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
    device.release();
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
}

}  // namespace
}  // namespace Vorn
