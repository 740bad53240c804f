#include "console/peak_meter.h"

#include <algorithm>
#include <cmath>

namespace Vorn {

void PeakMeter::hear(float sample) {
    // A NaN compares false and leaves the peak as it was.
    const float magnitude = std::fabs(sample);
    if (magnitude > peak) {
        peak = magnitude;
    }
}

double PeakMeter::read(std::uint32_t elapsedMilliseconds) {
    const double fallen = levelDb - kFallDbPerSecond * elapsedMilliseconds / 1000.0;
    const double heard = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : kFloorDb;
    levelDb = std::clamp(std::max(heard, fallen), kFloorDb, kCeilingDb);
    peak = 0.0f;
    return levelDb;
}

}  // namespace Vorn
