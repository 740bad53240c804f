/*
 * Keeps smoothed per-track and per-thread timings and picks the boundary between the worker's
 * tracks and the caller's. Each chunk's measurements are recorded first, then rebalance predicts
 * the loads at every boundary.
 */
#include "render/track_split.h"

#include <algorithm>

namespace Vorn {

namespace {

std::int64_t smoothed(std::int64_t average, std::int64_t sample, std::int64_t smoothing) {
    // Integer division truncates toward zero: from 0, a sample of 1000 with smoothing 4 gives 250.
    // A difference smaller than the smoothing leaves the average unchanged.
    return average + (sample - average) / smoothing;
}

}  // namespace

void TrackSplit::recordTrack(std::uint32_t t, std::int64_t nanoseconds) {
    cost[t] = smoothed(cost[t], nanoseconds, kSmoothing);
}

void TrackSplit::recordLoads(std::int64_t worker, std::int64_t caller) {
    workerLoad_ = smoothed(workerLoad_, worker, kSmoothing);
    callerLoad_ = smoothed(callerLoad_, caller, kSmoothing);
}

void TrackSplit::rebalance() {
    // Moving the boundary from b to k hands the tracks between them to the other thread.
    std::int64_t bestWorker = workerLoad_;
    std::int64_t bestCaller = callerLoad_;
    // The search starts from the current boundary, and the strict comparison keeps it on ties.
    std::uint32_t best = boundary_;
    for (std::uint32_t k = 0; k <= kTrackCount; ++k) {
        std::int64_t moved = 0;  // what moves to the worker; negative: to the caller
        for (std::uint32_t t = std::min(k, boundary_); t < std::max(k, boundary_); ++t) {
            moved += k > boundary_ ? cost[t] : -cost[t];
        }
        const std::int64_t worker = workerLoad_ + moved;
        const std::int64_t caller = callerLoad_ - moved;
        if (std::max(worker, caller) < std::max(bestWorker, bestCaller)) {
            bestWorker = worker;
            bestCaller = caller;
            best = k;
        }
    }
    const std::int64_t gain = std::max(workerLoad_, callerLoad_) - std::max(bestWorker, bestCaller);
    // With loads 600 and 400, a 500/500 split gains 100, and 100 * 32 > 1000, so the boundary
    // moves.
    if (gain * kMinimumGainDivisor > workerLoad_ + callerLoad_) {
        boundary_ = best;
        workerLoad_ = bestWorker;
        callerLoad_ = bestCaller;
    }
}

}  // namespace Vorn
