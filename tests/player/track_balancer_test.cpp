#include "player/track_balancer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace Vorn {
namespace {

// Records the same cost for every track often enough that the averages settle on it.
void settle(TrackBalancer& balancer, const std::array<std::int64_t, kTrackCount>& costs) {
    for (int round = 0; round < 200; ++round) {
        for (std::uint32_t t = 0; t < kTrackCount; ++t) {
            balancer.record(t, costs[t]);
        }
    }
}

TEST(TrackBalancerTest, TracksAlternateBeforeAnyCostIsKnown) {
    TrackBalancer balancer;
    std::array<std::uint32_t, kTrackCount> tracks{};
    ASSERT_EQ(balancer.tracksOf(0, tracks), kTrackCount / 2);
    EXPECT_EQ(tracks[0], 0u);
    EXPECT_EQ(tracks[1], 2u);
    ASSERT_EQ(balancer.tracksOf(1, tracks), kTrackCount / 2);
    EXPECT_EQ(tracks[0], 1u);
}

TEST(TrackBalancerTest, MovesOneTrackAtATimeUntilTheLoadsAreEven) {
    TrackBalancer balancer;
    // Thread 0 holds the even tracks: 8000 against 800.
    std::array<std::int64_t, kTrackCount> costs{};
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        costs[t] = t % 2 == 0 ? 1000 : 100;
    }
    settle(balancer, costs);
    std::int64_t gap = balancer.load(0) - balancer.load(1);
    std::uint32_t moves = 0;
    for (int round = 0; round < 20; ++round) {
        std::array<std::uint32_t, kTrackCount> tracks{};
        const std::uint32_t before = balancer.tracksOf(0, tracks);
        balancer.rebalance();
        const std::uint32_t after = balancer.tracksOf(0, tracks);
        const std::int64_t newGap = std::llabs(balancer.load(0) - balancer.load(1));
        // Every track here costs the same on its side: one move changes each count by one.
        EXPECT_LE(after > before ? after - before : before - after, 1u);
        EXPECT_LE(newGap, std::llabs(gap));
        moves += after != before ? 1 : 0;
        gap = newGap;
    }
    EXPECT_GE(moves, 3u);
    // Within what one more move could win: no further move is worth it.
    EXPECT_LE(gap, 1000);
}

TEST(TrackBalancerTest, SmallGainsMoveNothing) {
    TrackBalancer balancer;
    std::array<std::int64_t, kTrackCount> costs{};
    costs.fill(1000);
    costs[0] = 1040;  // thread 0 is heavier by 40 of 16040, less than a 32nd
    settle(balancer, costs);
    balancer.rebalance();
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        EXPECT_EQ(balancer.threadOf(t), t % 2) << "track " << t;
    }
}

}  // namespace
}  // namespace Vorn
