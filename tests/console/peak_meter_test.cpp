#include "console/peak_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Vorn {
namespace {

constexpr double kHalfDb = -6.020599913279624;  // 20 log10(0.5)

TEST(PeakMeterTest, ShowsThePeakThenFallsBack) {
    struct Step {
        std::vector<float> heard;
        std::uint32_t elapsedMilliseconds;
        double levelDb;
    };
    // Each reading after the one before; 24 dB per second of fall.
    const Step steps[] = {
        {{}, 0, PeakMeter::kFloorDb},          // silence shows nothing
        {{0.1f, -0.5f, 0.25f}, 100, kHalfDb},  // the largest magnitude, either sign
        {{}, 500, kHalfDb - 12.0},             // falls back between peaks
        {{0.5f}, 100, kHalfDb},                // a new peak above the fallen level
        {{0.01f}, 100, kHalfDb - 2.4},         // a quiet one does not pull it down
        {{}, 5000, PeakMeter::kFloorDb},       // and never below the floor
        {{4.0f}, 100, PeakMeter::kCeilingDb},  // beyond full scale shows full scale
        {{std::numeric_limits<float>::quiet_NaN()}, 1000, PeakMeter::kCeilingDb - 24.0},
    };
    PeakMeter meter;
    for (const Step& step : steps) {
        for (const float sample : step.heard) {
            meter.hear(sample);
        }
        EXPECT_NEAR(meter.read(step.elapsedMilliseconds), step.levelDb, 1e-9)
            << step.elapsedMilliseconds;
    }
}

TEST(PeakMeterTest, StereoFramesGoToTheirChannels) {
    StereoPeakMeter meter;
    meter.hear(std::vector<float>{0.5f, 0.0f, -0.25f, 0.125f, 1.0f});  // a trailing half frame
    EXPECT_NEAR(meter.left.read(0), kHalfDb, 1e-9);
    EXPECT_NEAR(meter.right.read(0), 3 * kHalfDb, 1e-9);
}

}  // namespace
}  // namespace Vorn
