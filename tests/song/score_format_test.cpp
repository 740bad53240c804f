/*
 * Checks loadScore on scores made by ScoreBuilder: events come out per track in file order, with
 * each delta added onto a running absolute tick. Every cut-short input and every impossible count
 * or tempo throws std::invalid_argument, and scoreByteCount reports the bytes read rather than the
 * input's length.
 */
#include "song/score_format.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "song/score_data.h"
#include "tests/fakes.h"

namespace Vorn {
namespace {

using Testing::ScoreBuilder;

ScoreBuilder threeTracks() {
    ScoreBuilder b(3, 140);
    // Deltas 10, 96, 5 and 0 give ticks 10, 106, 111 and 111; the count passed to track matches
    // the events chained after it.
    b.track(4).noteOn(10, 60, 100).noteOff(96, 60).record(7, 5, 61).noteOn(0, 62, 127);
    b.track(0);
    b.track(2).noteOn(65535, 19, 1).noteOff(65535, 19);
    return b;
}

TEST(ScoreTest, ReadsTracksInOrderWithAbsoluteTicks) {
    const Score score = loadScore(threeTracks().bytes);
    EXPECT_EQ(score.tempo, 140);
    ASSERT_EQ(score.tracks.size(), 3u);

    const auto& t0 = score.tracks[0];
    ASSERT_EQ(t0.size(), 4u);
    EXPECT_EQ(t0[0].type, ScoreEvent::kNoteOn);
    EXPECT_EQ(t0[0].tick, 10u);
    EXPECT_EQ(t0[0].note, 60);
    EXPECT_EQ(t0[0].velocity, 100);
    EXPECT_EQ(t0[1].type, ScoreEvent::kNoteOff);
    EXPECT_EQ(t0[1].tick, 106u);
    EXPECT_EQ(t0[1].note, 60);
    // A record of another type is 4 bytes and is kept, with its delta counted.
    EXPECT_EQ(t0[2].type, 7);
    EXPECT_EQ(t0[2].tick, 111u);
    EXPECT_EQ(t0[2].note, 61);
    EXPECT_EQ(t0[3].type, ScoreEvent::kNoteOn);
    EXPECT_EQ(t0[3].tick, 111u);
    EXPECT_EQ(t0[3].velocity, 127);

    EXPECT_TRUE(score.tracks[1].empty());
    // Deltas add up past 16 bits.
    ASSERT_EQ(score.tracks[2].size(), 2u);
    EXPECT_EQ(score.tracks[2][0].tick, 65535u);
    EXPECT_EQ(score.tracks[2][1].tick, 131070u);
}

TEST(ScoreTest, RejectsEveryTruncation) {
    const auto bytes = threeTracks().bytes;
    // Every proper prefix, the empty one included, must throw, so no part of the encoding may be
    // left off, down to the final byte of the last event.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_THROW(loadScore(std::span(bytes.data(), length)), std::invalid_argument)
            << "length " << length;
    }
}

TEST(ScoreTest, RejectsImpossibleCountsAndTempos) {
    EXPECT_THROW(loadScore(ScoreBuilder(-1, 140).bytes), std::invalid_argument);
    EXPECT_THROW(loadScore(ScoreBuilder(1, 140).track(-3).bytes), std::invalid_argument);
    // An event count far beyond what the bytes can hold must be rejected rather than read.
    EXPECT_THROW(loadScore(ScoreBuilder(1, 140).track(1'000'000'000).bytes), std::invalid_argument);
    // 27'562 is the highest tempo accepted and 27'563 the lowest rejected above it; zero and
    // negative tempos are rejected too.
    for (std::int32_t tempo : {0, -140, 27'563, 134'217'728}) {
        EXPECT_THROW(loadScore(ScoreBuilder(0, tempo).bytes), std::invalid_argument) << tempo;
    }
    EXPECT_EQ(loadScore(ScoreBuilder(0, 27'562).bytes).tempo, 27'562);
}

TEST(ScoreTest, CountsTheBytesItReads) {
    const auto bytes = threeTracks().bytes;
    EXPECT_EQ(scoreByteCount(loadScore(bytes)), bytes.size());
    // Bytes after the last track are not part of the score.
    auto longer = bytes;
    longer.push_back(9);
    EXPECT_EQ(scoreByteCount(loadScore(longer)), bytes.size());
}

TEST(ScoreTest, BuiltInScoreLoads) {
    const Score score = loadScore(builtInScore());
    EXPECT_GT(score.tempo, 0);
    EXPECT_FALSE(score.tracks.empty());
}

}  // namespace
}  // namespace Vorn
