#include "base/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Vorn {
namespace {

// Many pieces in a row, as a build hands them over: each runs once, the first elsewhere and the
// second here, and each run returns only once both are done, including after the helper has gone
// to sleep between two of them.
TEST(SideBySideHelperTest, RunsEveryPairToTheEnd) {
    const SideBySideHelper helper;
    ASSERT_EQ(SideBySideHelper::current(), &helper);
    const std::thread::id here = std::this_thread::get_id();
    const bool twoCores = std::thread::hardware_concurrency() >= 2;
    std::vector<int> firsts(2000, 0);
    std::vector<int> seconds(2000, 0);
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        std::thread::id firstRanOn;
        runSideBySide(
            [&] {
                firstRanOn = std::this_thread::get_id();
                firsts[i] += static_cast<int>(i);
            },
            [&] { seconds[i] += static_cast<int>(i); });
        ASSERT_EQ(firsts[i], static_cast<int>(i)) << "pair " << i;
        ASSERT_EQ(seconds[i], static_cast<int>(i)) << "pair " << i;
        EXPECT_EQ(firstRanOn != here, twoCores) << "pair " << i;
        if (i == firsts.size() / 2) {
            // Long enough for the helper to stop looking and sleep.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// A helper made while another lives takes over until it goes; then the first is current again.
TEST(SideBySideHelperTest, InnerHelperGivesWayToTheOuterOne) {
    EXPECT_EQ(SideBySideHelper::current(), nullptr);
    const SideBySideHelper outer;
    {
        const SideBySideHelper inner;
        EXPECT_EQ(SideBySideHelper::current(), &inner);
        int sum = 0;
        runSideBySide([&] { sum += 1; }, [&] { sum += 2; });
        EXPECT_EQ(sum, 3);
    }
    EXPECT_EQ(SideBySideHelper::current(), &outer);
    std::thread other([] { EXPECT_EQ(SideBySideHelper::current(), nullptr); });
    other.join();
}

// When the second piece fails, the first, which may use what the failure unwinds, has finished
// before the failure leaves.
TEST(SideBySideHelperTest, AFailingSecondPieceWaitsForTheFirst) {
    const SideBySideHelper helper;
    std::atomic<bool> firstFinished{false};
    EXPECT_THROW(runSideBySide(
                     [&] {
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                         firstFinished = true;
                     },
                     [] { throw std::runtime_error("second failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(firstFinished);
}

}  // namespace
}  // namespace Vorn
