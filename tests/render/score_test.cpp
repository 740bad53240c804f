/*
 * Checks that samplesPerTick gives whole frames per tick, truncated, at four tempos from 1 to
 * 27,562.
 */
#include "render/score.h"

#include <gtest/gtest.h>

namespace Vorn {
namespace {

TEST(ScoreTest, FramesPerTickAreTruncated) {
    struct Case {
        std::int32_t tempo;
        std::uint32_t frames;
    };
    for (const Case c : {Case{140, 196}, Case{120, 229}, Case{1, 27'562}, Case{27'562, 1}}) {
        EXPECT_EQ(samplesPerTick(c.tempo), c.frames) << c.tempo;
    }
}

}  // namespace
}  // namespace Vorn
