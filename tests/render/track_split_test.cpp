#include "render/track_split.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace Vorn {
namespace {

// Records the same timings often enough that the averages settle on them (to within the
// rounding of the integer averages, a few nanoseconds per value).
void settle(TrackSplit& split, const std::array<std::int64_t, kTrackCount>& costs,
            std::int64_t worker, std::int64_t caller) {
    for (int chunk = 0; chunk < 200; ++chunk) {
        for (std::uint32_t t = 0; t < kTrackCount; ++t) {
            split.recordTrack(t, costs[t]);
        }
        split.recordLoads(worker, caller);
    }
}

TEST(TrackSplitTest, StartsHalfwayAndStaysWhileNothingIsMeasured) {
    TrackSplit split;
    EXPECT_EQ(split.boundary(), kTrackCount / 2);
    split.rebalance();
    EXPECT_EQ(split.boundary(), kTrackCount / 2);
}

struct Case {
    const char* name;
    std::int64_t worker;  // measured loads, with the boundary at 8 and every track at 100000
    std::int64_t caller;
    std::uint32_t boundary;  // where the loads are most even
};

TEST(TrackSplitTest, MovesTheBoundaryWhereTheLoadsComeOutEven) {
    const Case cases[] = {
        // The worker's 800000 of tracks and 400000 more: four tracks go to the caller.
        {"worker heavier", 1'200'000, 400'000, 4},
        // The caller's tracks and its output stage: three tracks go to the worker.
        {"caller heavier", 800'000, 1'400'000, 11},
        // Uneven by one track's cost: moving it would only swap the sides.
        {"one track apart", 850'000, 750'000, 8},
        {"even", 800'000, 800'000, 8},
    };
    for (const Case& c : cases) {
        TrackSplit split;
        std::array<std::int64_t, kTrackCount> costs{};
        costs.fill(100'000);
        settle(split, costs, c.worker, c.caller);
        split.rebalance();
        EXPECT_EQ(split.boundary(), c.boundary) << c.name;
        // Until new timings come in, the loads are the predicted ones: the split stays put.
        const std::int64_t moved = (std::int64_t{c.boundary} - 8) * 100'000;
        EXPECT_NEAR(split.workerLoad(), c.worker + moved, 50) << c.name;
        EXPECT_NEAR(split.callerLoad(), c.caller - moved, 50) << c.name;
        split.rebalance();
        EXPECT_EQ(split.boundary(), c.boundary) << c.name;
    }
}

TEST(TrackSplitTest, SmallGainsMoveNothing) {
    TrackSplit split;
    std::array<std::int64_t, kTrackCount> costs{};
    costs.fill(100'000);
    costs[7] = 20'000;  // the worker's last track
    // Moving track 7 would win 20000 of 1760000, less than a 32nd.
    settle(split, costs, 900'000, 860'000);
    split.rebalance();
    EXPECT_EQ(split.boundary(), 8u);
    // A wider gap is worth moving tracks 7 and 6: 880000 on either side.
    settle(split, costs, 1'000'000, 760'000);
    split.rebalance();
    EXPECT_EQ(split.boundary(), 6u);
}

}  // namespace
}  // namespace Vorn
