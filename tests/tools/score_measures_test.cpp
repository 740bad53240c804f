#include "tools/score_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Vorn {
namespace {

ScoreEvent on(std::uint32_t tick, std::uint8_t note, std::uint8_t velocity) {
    return ScoreEvent{ScoreEvent::kNoteOn, tick, note, velocity};
}
ScoreEvent off(std::uint32_t tick, std::uint8_t note) {
    return ScoreEvent{ScoreEvent::kNoteOff, tick, note, 0};
}

Score smallScore() {
    Score score;
    score.tempo = 140;
    score.tracks = {
        // A passage at 0 and its repeat at 100 with other velocities and lengths.
        {on(0, 60, 90), off(10, 60), on(20, 64, 90), off(30, 64), on(100, 60, 50), off(105, 60),
         on(120, 64, 127), off(140, 64)},
        // The repeat moves a note by a tick; then a note an octave up.
        {on(0, 60, 90), off(10, 60), on(101, 60, 90), off(110, 60), on(200, 72, 90), off(250, 72)},
        {},
    };
    return score;
}

TEST(ScoreMeasuresTest, MediansEndsAndRepeats) {
    const Score score = smallScore();
    EXPECT_DOUBLE_EQ(medianNote(score, 0, 0, 1000), 62.0);  // 60 60 64 64
    EXPECT_DOUBLE_EQ(medianNote(score, 1, 0, 1000), 60.0);  // 60 60 72
    EXPECT_DOUBLE_EQ(medianNote(score, 1, 200, 201), 72.0);
    EXPECT_TRUE(std::isnan(medianNote(score, 2, 0, 1000)));
    EXPECT_EQ(lastNoteEnd(score, 0), 140u);
    EXPECT_EQ(lastNoteEnd(score, 1), 250u);
    EXPECT_EQ(lastNoteEnd(score, 2), 0u);
    EXPECT_TRUE(playsTheSameNotes(score, 0, 0, 100, 100));
    EXPECT_FALSE(playsTheSameNotes(score, 1, 0, 100, 100));
    EXPECT_FALSE(playsTheSameNotes(score, 0, 0, 20, 10));   // 60 against 64
    EXPECT_TRUE(playsTheSameNotes(score, 2, 0, 100, 100));  // nothing in either
}

// Bars of 16 ticks here: a sixteenth is one tick.
constexpr std::uint32_t kBar = 16;

// A line bounced between a note and its octave is one held note; a new pitch class, or the
// same one after a silence, starts a new note; a lower note struck with the line's is not heard
// as the line.
TEST(ScoreMeasuresTest, MelodyHoldsOctaveBouncesAndRepeats) {
    Score score;
    score.tracks = {{on(0, 62, 80), on(0, 55, 80), off(3, 62), off(3, 55), on(2, 74, 80),
                     off(5, 74), on(4, 62, 80), off(8, 62), on(8, 67, 80), off(10, 67),
                     on(12, 67, 80), off(14, 67)}};
    // The events must be in tick order, as a score's are.
    std::stable_sort(score.tracks[0].begin(), score.tracks[0].end(),
                     [](const ScoreEvent& a, const ScoreEvent& b) { return a.tick < b.tick; });
    const std::vector<StruckNote> line = melodyOf(score, 0);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].tick, 0u);
    EXPECT_EQ(line[0].note, 62);
    EXPECT_EQ(line[0].endTick, 8u);
    EXPECT_EQ(line[1].tick, 8u);
    EXPECT_EQ(line[1].endTick, 10u);
    EXPECT_EQ(line[2].tick, 12u);  // the same G after a rest
    // As struck, the higher note first within a tick: 62 55 74 62 67 67; of the five intervals
    // (7, 19, 12, 5, 0) one is a whole number of octaves.
    EXPECT_DOUBLE_EQ(octaveLeapShare(score, 0, 0, 100), 1.0 / 5.0);
    EXPECT_TRUE(std::isnan(octaveLeapShare(score, 0, 12, 100)));
    EXPECT_DOUBLE_EQ(velocitySpread(score, 0, 0, 100), 0.0);
}

TEST(ScoreMeasuresTest, OpeningsBreathsAndMotifs) {
    // Bar 1 and 2 open on sixteenths 0 and 3, bar 3 on 0 and 2, bar 4 has nothing in its first
    // half. The longest hold: bar 1's last note (8 to 16), then bar 2's closing silence.
    Score score;
    score.tracks = {{on(0, 60, 90), off(3, 60), on(3, 62, 90), off(8, 62), on(8, 64, 90),
                     off(16, 64), on(16, 67, 90), off(19, 67), on(19, 65, 90), off(21, 65),
                     on(32, 60, 90), off(34, 60), on(34, 72, 90), off(36, 72), on(60, 55, 90),
                     off(63, 55)}};
    const Openings openings = sameOpeningShare(score, 0, 1, 4, kBar);
    EXPECT_EQ(openings.bars, 2);
    EXPECT_DOUBLE_EQ(openings.share, 0.5);
    // Holds: 60 (3), 62 (5), 64 (8), 67 (3), 65 (2), silence 21-32 (11), 60 (2), 72 (2),
    // silence 36-60 (24), 55 (3), then silence to the end of bar 4 (1).
    EXPECT_EQ(shortestLongestHold(score, 0, 1, 4, 4, kBar), 24u);
    EXPECT_EQ(shortestLongestHold(score, 0, 1, 4, 1, kBar), 3u);  // bar 4: the last note
    const std::vector<MotifNote> motif = motifInBar(score, 0, 1, kBar);
    ASSERT_EQ(motif.size(), 3u);
    EXPECT_EQ(motif[1], (MotifNote{3, 2}));  // D on the fourth sixteenth
    EXPECT_NE(motifInBar(score, 0, 2, kBar), motif);
    EXPECT_TRUE(motifInBar(score, 0, 5, kBar).empty());
}

TEST(ScoreMeasuresTest, VelocitiesPerBar) {
    Score score;
    score.tracks = {{on(0, 69, 60), off(1, 69), on(4, 69, 80), off(5, 69), on(8, 69, 100),
                     off(9, 69), on(16, 69, 70), off(17, 69), on(20, 69, 70), off(21, 69)}};
    const BarVelocities v = barVelocities(score, 0, 1, 3, kBar);
    EXPECT_EQ(v.bars, 2);
    EXPECT_EQ(v.fewestDistinct, 1);
    EXPECT_DOUBLE_EQ(v.smallestSpread, 0.0);
    const BarVelocities first = barVelocities(score, 0, 1, 1, kBar);
    EXPECT_EQ(first.fewestDistinct, 3);
    EXPECT_NEAR(first.smallestSpread, 16.33, 0.01);  // 60 80 100
}

// An echo 5 sixteenths later: a D echoed over an Eb clashes, over a G it does not; a note's
// sounding time cuts its echo short.
TEST(ScoreMeasuresTest, EchoesASemitoneFromWhatSounds) {
    Score score;
    score.tracks = {
        // The echoing track: D for one sixteenth, its echo lands in sixteenth 5.
        {on(0, 62, 90), off(1, 62)},
        // Held underneath: G in sixteenths 0-7, then Eb from 8.
        {on(0, 67, 90), off(8, 67), on(8, 63, 90), off(16, 63)},
    };
    const std::vector<PitchedTrack> tracks = {{0, 0, 0, {0}, true}, {1, 0, 0, {0}, false}};
    EXPECT_DOUBLE_EQ(echoClashShare(score, tracks, 5.0, 0, 16, 1), 0.0);
    EXPECT_DOUBLE_EQ(echoClashShare(score, tracks, 8.0, 0, 16, 1), 1.0 / 16.0);
    // Lands across two sixteenths when it falls between them.
    EXPECT_DOUBLE_EQ(echoClashShare(score, tracks, 8.5, 0, 16, 1), 2.0 / 16.0);
    // Transposed into a power chord a semitone away: C# and G# against G: G# clashes.
    const std::vector<PitchedTrack> chord = {{0, 0, -1, {0, 7}, true}, {1, 0, 0, {0}, false}};
    EXPECT_DOUBLE_EQ(echoClashShare(score, chord, 5.0, 0, 16, 1), 1.0 / 16.0);
}

}  // namespace
}  // namespace Vorn
