#include "output/device/portaudio_device.h"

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

// A request plays what is ready and silence only for the rest: silence is never held back
// while frames wait, and a frame is never skipped.
TEST_F(FillTest, PlaysWhatIsReadyAndSilenceForTheRest) {
    EXPECT_EQ(play(3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(device.framesPlayed(), 0u);
    progress.framesReady = 2;
    EXPECT_EQ(play(3), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(device.framesPlayed(), 2u);
    progress.framesReady = 7;
    EXPECT_EQ(play(3), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(play(3), (std::vector<float>{6, 7, 0}));
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
    EXPECT_EQ(device.framesPlayed(), 7u);
    progress.framesReady = 8;
    EXPECT_EQ(play(1), (std::vector<float>{8}));
    EXPECT_EQ(device.framesPlayed(), 8u);
}

TEST_F(FillTest, PlaysSilencePastTheBufferAndAfterRelease) {
    progress.framesReady = kFrames + 5;  // never beyond the buffer, whatever is published
    EXPECT_EQ(play(6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(play(6), (std::vector<float>{7, 8, 0, 0, 0, 0}));
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
    EXPECT_EQ(device.framesPlayed(), kFrames);
    device.release();
    EXPECT_EQ(play(2), (std::vector<float>{0, 0}));
}

TEST_F(FillTest, ReportsAStreamThatEndsUnasked) {
    EXPECT_EQ(device.failure(), std::nullopt);
    device.streamEnded();
    ASSERT_TRUE(device.failure().has_value());
    EXPECT_EQ(device.failure()->rfind("the audio stream stopped", 0), 0u);
    device.stop();  // no stream: nothing to abort, and an end from here on is asked for
    EXPECT_EQ(device.failure(), std::nullopt);
}

}  // namespace
}  // namespace Vorn
