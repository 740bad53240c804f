#include "output/device/play_cursor.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vorn {
namespace {

// Frame f of the buffer holds (f + 1, -(f + 1)).
class PlayCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::uint32_t f = 0; f < kFrames; ++f) {
            buffer[2 * f] = static_cast<float>(f + 1);
            buffer[2 * f + 1] = -static_cast<float>(f + 1);
        }
        cursor.reset(buffer.data(), kFrames, 2, progress);
    }

    // The frame numbers a request of n frames takes.
    std::vector<float> take(std::uint32_t n) {
        std::vector<float> frames;
        const std::span<const float> taken = cursor.take(n);
        for (std::size_t i = 0; i < taken.size(); i += 2) {
            frames.push_back(taken[i]);
        }
        return frames;
    }

    static constexpr std::uint32_t kFrames = 8;
    std::vector<float> buffer = std::vector<float>(2 * kFrames);
    PlaybackProgress progress;
    PlayCursor cursor;
};

// A request that finds the song's frames not ready before its end is a gap of the frames it
// lacked; after the last frame silence is the end, not a gap.
TEST_F(PlayCursorTest, TakesReadyFramesAndCountsTheLateOnesBeforeTheEnd) {
    EXPECT_EQ(take(3), (std::vector<float>{}));
    EXPECT_EQ(cursor.framesLate(), 3u);  // the device started before the pre-roll: late too
    EXPECT_FALSE(cursor.midSong());
    progress.framesReady = 2;
    EXPECT_EQ(take(3), (std::vector<float>{1, 2}));
    EXPECT_EQ(cursor.framesLate(), 4u);
    EXPECT_TRUE(cursor.midSong());
    progress.framesReady = 7;
    EXPECT_EQ(take(3), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(take(3), (std::vector<float>{6, 7}));
    EXPECT_EQ(cursor.framesLate(), 5u);
    EXPECT_EQ(cursor.framesPlayed(), 7u);
    progress.framesReady = kFrames + 3;  // never beyond the buffer, whatever is published
    EXPECT_EQ(take(4), (std::vector<float>{8}));
    EXPECT_FALSE(cursor.midSong());
    EXPECT_EQ(take(4), (std::vector<float>{}));
    EXPECT_EQ(cursor.framesLate(), 5u);
    EXPECT_EQ(cursor.framesPlayed(), kFrames);
}

// Where the frames to play end for now (a pause, the song's end before the buffer's), silence is
// meant; once the end moves on, missing frames are gaps again.
TEST_F(PlayCursorTest, SilenceAtTheEndForNowIsNoGap) {
    progress.framesEnd = 3;
    progress.framesReady = 3;
    EXPECT_EQ(take(4), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(take(4), (std::vector<float>{}));
    EXPECT_FALSE(cursor.midSong());
    EXPECT_EQ(cursor.framesLate(), 0u);
    progress.framesReady = 5;
    progress.framesEnd = PlaybackProgress::kNoEnd;
    EXPECT_EQ(take(4), (std::vector<float>{4, 5}));
    EXPECT_TRUE(cursor.midSong());
    EXPECT_EQ(cursor.framesLate(), 2u);
}

// The sound system running dry is a gap only while the song plays: not as the stream starts,
// nor where the frames end for now.
TEST_F(PlayCursorTest, CountsTheSoundSystemRunningDryOnlyMidSong) {
    cursor.noteRanDry();
    EXPECT_EQ(cursor.underflows(), 0u);
    progress.framesReady = 4;
    progress.framesEnd = 4;
    EXPECT_EQ(take(2), (std::vector<float>{1, 2}));
    cursor.noteRanDry();
    EXPECT_EQ(cursor.underflows(), 1u);
    EXPECT_EQ(take(2), (std::vector<float>{3, 4}));
    cursor.noteRanDry();
    EXPECT_EQ(cursor.underflows(), 1u);
    cursor.reset(buffer.data(), kFrames, 2, progress);
    EXPECT_EQ(cursor.underflows(), 0u);
}

TEST_F(PlayCursorTest, ForgetsTheBufferButNotWhatWasPlayed) {
    progress.framesReady = 4;
    EXPECT_EQ(take(2), (std::vector<float>{1, 2}));
    cursor.forget();
    EXPECT_EQ(take(2), (std::vector<float>{}));
    EXPECT_EQ(cursor.framesPlayed(), 2u);
    EXPECT_EQ(cursor.framesLate(), 0u);
    cursor.reset(buffer.data(), kFrames, 2, progress);
    EXPECT_EQ(cursor.framesPlayed(), 0u);
    EXPECT_EQ(take(1), (std::vector<float>{1}));
}

}  // namespace
}  // namespace Vorn
