/*
 * Decodes the built-in score and checks its header, byte size, event counts per kind and per
 * track, note, velocity and tick ranges, playing rules, and length in frames. Each test gets a
 * fresh fixture that decodes the bytes again. Event type 1 is counted as a note on, type 0 as a
 * note off, and any larger type as something else.
 */
#include "song/score_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "song/score_format.h"

namespace Vorn {
namespace {

class BuiltInScoreTest : public ::testing::Test {
protected:
    std::span<const std::uint8_t> bytes = builtInScore();
    // `bytes` is declared before `score`, so it is initialised first. The decode would read an
    // empty span if the order were swapped.
    Score score = loadScore(bytes);
};

TEST_F(BuiltInScoreTest, HeaderAndSize) {
    EXPECT_EQ(bytes.size(), 34440u);
    EXPECT_EQ(score.tracks.size(), 13u);
    EXPECT_EQ(score.tempo, 140);
    EXPECT_EQ(scoreByteCount(score), bytes.size());  // the last record ends on the last byte
}

TEST_F(BuiltInScoreTest, EventCountsPerKindAndTrack) {
    int ons = 0;
    int offs = 0;
    int others = 0;
    std::vector<std::size_t> perTrack;
    for (const auto& track : score.tracks) {
        perTrack.push_back(track.size());
        for (const ScoreEvent& e : track) {
            ons += e.type == 1 ? 1 : 0;
            offs += e.type == 0 ? 1 : 0;
            // The test requires as many ons as offs and no events of any other type.
            others += e.type > 1 ? 1 : 0;
        }
    }
    EXPECT_EQ(ons, 3820);
    EXPECT_EQ(offs, 3820);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(*std::min_element(perTrack.begin(), perTrack.end()), 2u);
    EXPECT_EQ(*std::max_element(perTrack.begin(), perTrack.end()), 2306u);
    // The shortest track has 2 events and the longest 2306, and exactly one track has each of
    // these counts.
    EXPECT_EQ(std::count(perTrack.begin(), perTrack.end(), 2u), 1);
    EXPECT_EQ(std::count(perTrack.begin(), perTrack.end(), 2306u), 1);
}

TEST_F(BuiltInScoreTest, RangesAndTheirExtremes) {
    // The extremes start at the opposite ends of the range, so the first event replaces them.
    // Velocities are taken only from note ons.
    int lowestNote = 255;
    int highestNote = 0;
    int lowestVelocity = 255;
    int highestVelocity = 0;
    std::uint32_t lastTick = 0;
    for (const auto& track : score.tracks) {
        for (const ScoreEvent& e : track) {
            lowestNote = std::min<int>(lowestNote, e.note);
            highestNote = std::max<int>(highestNote, e.note);
            lastTick = std::max(lastTick, e.tick);
            if (e.type == 1) {
                lowestVelocity = std::min<int>(lowestVelocity, e.velocity);
                highestVelocity = std::max<int>(highestVelocity, e.velocity);
            }
        }
    }
    EXPECT_EQ(lowestNote, 19);
    EXPECT_EQ(highestNote, 86);
    EXPECT_EQ(lowestVelocity, 1);
    EXPECT_EQ(highestVelocity, 127);
    EXPECT_EQ(lastTick, 31176u);
}

// Every note ends, none is struck while it sounds, a tick's offs precede its ons, and no
// track has more than three notes sounding: the rules the voices and envelopes are sized for.
TEST_F(BuiltInScoreTest, PlayingRulesOnEveryTrack) {
    int mostSounding = 0;
    for (std::size_t t = 0; t < score.tracks.size(); ++t) {
        // There is one flag for each note value from 0 to 255.
        std::array<bool, 256> sounding{};
        int now = 0;
        std::uint32_t previousTick = 0;
        bool onSeenThisTick = false;
        for (const ScoreEvent& e : score.tracks[t]) {
            // Ticks must never go backwards within a track. `onSeenThisTick` is reset only when
            // the tick moves on, so a note off that follows a note on at the same tick fails.
            ASSERT_GE(e.tick, previousTick) << "track " << t;
            if (e.tick != previousTick) {
                onSeenThisTick = false;
            }
            if (e.type == 1) {
                EXPECT_FALSE(sounding[e.note])
                    << "track " << t << " strikes " << int{e.note} << " again at tick " << e.tick;
                sounding[e.note] = true;
                ++now;
                onSeenThisTick = true;
            } else {
                EXPECT_TRUE(sounding[e.note])
                    << "track " << t << " ends " << int{e.note} << " unstruck at tick " << e.tick;
                EXPECT_FALSE(onSeenThisTick) << "track " << t << " tick " << e.tick;
                sounding[e.note] = false;
                --now;
            }
            mostSounding = std::max(mostSounding, now);
            previousTick = e.tick;
        }
        // Every track must end with its count back at zero.
        EXPECT_EQ(now, 0) << "track " << t << " leaves notes sounding";
    }
    EXPECT_EQ(mostSounding, 3);
}

// With 196 frames per tick the player renders ticks 0 to the last event plus a 1024-tick tail.
TEST_F(BuiltInScoreTest, SongLengthInFrames) {
    // Only each track's last event is read, which relies on the tick order checked above.
    std::uint32_t lastTick = 0;
    for (const auto& track : score.tracks) {
        if (!track.empty()) {
            lastTick = std::max(lastTick, track.back().tick);
        }
    }
    // 2646000 / (140 * 96) = 196.875, which truncates to 196.
    const std::uint32_t samplesPerTick = 2646000u / (static_cast<std::uint32_t>(score.tempo) * 96u);
    EXPECT_EQ(samplesPerTick, 196u);
    // (31176 + 1 + 1024) * 196 = 32201 * 196 = 6311396.
    EXPECT_EQ((lastTick + 1 + 1024) * samplesPerTick, 6311396u);
}

}  // namespace
}  // namespace Vorn
