// Soloing a track: the other tracks' note-ons go silent but stay in the score, so every track
// renders in the solo what it renders in the whole mix.
#include "render/solo_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "render/offline_song.h"
#include "song/song.h"
#include "tests/fakes.h"

namespace Vorn {
namespace {

TEST(SoloScoreTest, SilencesOnlyTheOtherTracksNoteOns) {
    Score score;
    score.tempo = 140;
    score.tracks = {
        {{ScoreEvent::kNoteOn, 0, 60, 100}, {ScoreEvent::kNoteOff, 10, 60, 0}},
        {{ScoreEvent::kNoteOn, 5, 43, 127}, {7, 6, 43, 9}, {ScoreEvent::kNoteOff, 20, 43, 0}},
        {},
    };
    for (std::size_t solo = 0; solo < score.tracks.size(); ++solo) {
        const Score result = soloScore(score, solo);
        EXPECT_EQ(result.tempo, score.tempo);
        ASSERT_EQ(result.tracks.size(), score.tracks.size());
        for (std::size_t t = 0; t < score.tracks.size(); ++t) {
            ASSERT_EQ(result.tracks[t].size(), score.tracks[t].size());
            for (std::size_t e = 0; e < score.tracks[t].size(); ++e) {
                const ScoreEvent& in = score.tracks[t][e];
                const ScoreEvent& out = result.tracks[t][e];
                EXPECT_EQ(out.type, in.type);
                EXPECT_EQ(out.tick, in.tick);
                EXPECT_EQ(out.note, in.note);
                // Note-offs and skipped records keep whatever they held; they never sound.
                const bool muted = t != solo && in.type == ScoreEvent::kNoteOn;
                EXPECT_EQ(out.velocity, muted ? 0 : in.velocity) << solo << ' ' << t << ' ' << e;
            }
        }
    }
    EXPECT_THROW(soloScore(score, 3), std::out_of_range);
}

// Every track of the song plays overlapping notes within the first second, some of them on the
// same tick, so voices are stolen and effect tails ring.
std::vector<std::uint8_t> busyScore() {
    Testing::ScoreBuilder score(13, 140);
    for (std::int32_t t = 0; t < 13; ++t) {
        score.track(8);
        const auto note = static_cast<std::uint8_t>(43 + 2 * t);
        score.noteOn(static_cast<std::uint16_t>(3 * t), note, 110)
            .noteOn(0, static_cast<std::uint8_t>(note + 7), 70)
            .noteOn(40, static_cast<std::uint8_t>(note + 12), 127)
            .noteOff(30, note)
            .noteOff(0, static_cast<std::uint8_t>(note + 7))
            .noteOn(10, note, 90)
            .noteOff(50, static_cast<std::uint8_t>(note + 12))
            .noteOff(24, note);
    }
    return score.bytes;
}

// The first ticks of the busy score with the song's instruments, chains and automation, the
// automation as it stands 60 s into the song, where every track sounds.
std::vector<float> render(std::optional<std::uint32_t> solo, std::uint32_t ticks) {
    constexpr std::uint32_t kShiftFrames = 60 * 44100;
    const std::vector<std::uint8_t> bytes = busyScore();
    SongHooks song = SongHooks::builtIn();
    song.scoreBytes = [&bytes] { return std::span<const std::uint8_t>(bytes); };
    song.automation = std::make_shared<Testing::ShiftedAutomation>(kShiftFrames);
    OfflineSong offline(RenderPath::Block, 1, song, solo);
    std::vector<float> out;
    std::vector<float> block(std::size_t{offline.loop().framesPerTick()} * 2);
    for (std::uint32_t tick = 0; tick < ticks && offline.loop().renderTick(block.data()); ++tick) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(SoloScoreTest, TheSolosOfAllTracksAddUpToTheMix) {
    constexpr std::uint32_t kTicks = 500;  // 2.2 s: the notes and the start of their tails
    const std::vector<float> mix = render(std::nullopt, kTicks);
    ASSERT_EQ(mix.size(), std::size_t{kTicks} * 196 * 2);
    std::vector<double> sum(mix.size(), 0.0);
    for (std::uint32_t t = 0; t < 13; ++t) {
        const std::vector<float> solo = render(t, kTicks);
        ASSERT_EQ(solo.size(), mix.size());
        double soloPower = 0.0;
        double difference = 0.0;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            sum[i] += solo[i];
            soloPower += double{solo[i]} * solo[i];
            difference += std::fabs(double{solo[i]} - mix[i]);
        }
        EXPECT_GT(soloPower, 0.0) << "track " << t << " is silent alone";
        EXPECT_GT(difference, 1.0) << "track " << t << " alone sounds like the mix";
    }
    // The running sums round in another order than the mix's, so they differ in the last bits.
    double worst = 0.0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        worst = std::max(worst, std::fabs(sum[i] - mix[i]));
    }
    EXPECT_LE(worst, 1e-6);
}

}  // namespace
}  // namespace Vorn
