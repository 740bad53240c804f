/*
 * Keeps a smoothed cost and an owning thread for each track. record folds each new timing into
 * that track's cost, load sums the costs of one thread's tracks, and rebalance compares the two
 * loads to hand at most one track from the heavier thread to the lighter one. tracksOf then lists
 * a thread's current share in track order.
 */
#include "player/track_balancer.h"

#include <cstdlib>

namespace Vorn {

TrackBalancer::TrackBalancer() {
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        // With kThreads at 2, even tracks start on thread 0 and odd ones on thread 1.
        owner[t] = static_cast<std::uint8_t>(t % kThreads);
    }
}

void TrackBalancer::record(std::uint32_t t, std::int64_t nanoseconds) {
    // A moving average in integers: a cost of 800 and a new timing of 1200 give 800 + 400 / 4 =
    // 900. Differences smaller than kSmoothing divide to 0 and leave the cost as it was.
    cost[t] += (nanoseconds - cost[t]) / kSmoothing;
}

std::int64_t TrackBalancer::load(std::uint32_t thread) const {
    std::int64_t sum = 0;
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        if (owner[t] == thread) {
            sum += cost[t];
        }
    }
    return sum;
}

void TrackBalancer::rebalance() {
    const std::int64_t load0 = load(0);
    const std::int64_t load1 = load(1);
    // On equal loads, thread 0 counts as the heavy one.
    const std::uint32_t heavy = load0 >= load1 ? 0 : 1;
    const std::int64_t gap = std::llabs(load0 - load1);
    // Loads of 3000 and 1000 give a threshold of 4000 / 32 = 125.
    const std::int64_t minimumGain = (load0 + load1) / kMinimumGainDivisor;

    // Moving track t from the heavier thread leaves a gap of |gap - 2 cost[t]|.
    std::int64_t bestGap = gap;
    std::uint32_t best = kTrackCount;
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        if (owner[t] == heavy) {
            // With a gap of 2000, a track costing 900 leaves |2000 - 1800| = 200.
            const std::int64_t newGap = std::llabs(gap - 2 * cost[t]);
            if (newGap < bestGap) {
                bestGap = newGap;
                best = t;
            }
        }
    }
    // best stays kTrackCount when no move narrows the gap. In the example the gain is 1800, above
    // 125, so the track moves.
    if (best < kTrackCount && gap - bestGap > minimumGain) {
        // With two threads, 1 - heavy is the other one.
        owner[best] = static_cast<std::uint8_t>(1 - heavy);
    }
}

std::uint32_t TrackBalancer::tracksOf(std::uint32_t thread,
                                      std::array<std::uint32_t, kTrackCount>& out) const {
    std::uint32_t count = 0;
    for (std::uint32_t t = 0; t < kTrackCount; ++t) {
        if (owner[t] == thread) {
            // out must hold kTrackCount entries, and it is filled in ascending track order.
            out[count++] = t;
        }
    }
    return count;
}

}  // namespace Vorn
